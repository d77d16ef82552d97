// The collision model's distance of two shapes, and plain FCL's, for the sweep of bench/collision.py
// that compares both with coal, and their cost per query. Poses are 4x4 matrices, column by column.
// Shapes: "sphere" (radius), "capsule" and "cylinder" (radius, length), "box" (sides), "convex"
// (its vertices, flat) and "mesh" (its vertices, flat, with triangles as vertex indices).
#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBB.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/distance.h>

#include "environment/collision_model.hpp"

namespace {

using Pose = std::array<double, 16>;
using Triangles = std::vector<std::array<int, 3>>;

// A mesh is a tree of oriented boxes, as the collision model builds it, except for FCL's own
// distance (`for_fcl`), which needs FCL's combined boxes.
std::shared_ptr<fcl::CollisionGeometryd> shape(const std::string& kind, const std::vector<double>& size,
                                               const Triangles& triangles, bool for_fcl = false) {
    // Each primitive kind is accepted only with its exact count of sizes. A sphere given two
    // numbers, for example, falls through to the "unknown shape" error at the end and is not built
    // from part of the list.
    if (kind == "sphere" && size.size() == 1) return std::make_shared<fcl::Sphered>(size[0]);
    if (kind == "capsule" && size.size() == 2) return std::make_shared<fcl::Capsuled>(size[0], size[1]);
    if (kind == "cylinder" && size.size() == 2) return std::make_shared<fcl::Cylinderd>(size[0], size[1]);
    if (kind == "box" && size.size() == 3) return std::make_shared<fcl::Boxd>(size[0], size[1], size[2]);
    // Convex and mesh take their vertices as a flat list of x, y, z triples, so the list's length
    // must be a nonzero multiple of three. For example, 12 numbers give four vertices, numbered 0
    // to 3 for the triangles.
    if ((kind == "convex" || kind == "mesh") && size.size() % 3 == 0 && !size.empty()) {
        std::vector<Eigen::Vector3d> vertices;
        for (std::size_t i = 0; i < size.size(); i += 3) vertices.emplace_back(size[i], size[i + 1], size[i + 2]);
        // Every index is checked against the vertex count before any geometry is built. With four
        // vertices, a triangle naming vertex 4 (or -1) throws here and never reaches FCL.
        for (const auto& t : triangles) {
            for (int v : t) {
                if (v < 0 || std::size_t(v) >= vertices.size())
                    throw std::invalid_argument("a triangle's vertex is missing");
            }
        }
        if (kind == "convex") {
            auto faces = std::make_shared<std::vector<int>>();
            // FCL's convex face list is flat: each face is its vertex count followed by its
            // indices, so every triangle adds four ints, e.g. {3, 0, 1, 2}. A convex with no
            // triangles passes through with zero faces.
            for (const auto& t : triangles) faces->insert(faces->end(), {3, t[0], t[1], t[2]});
            return std::make_shared<fcl::Convexd>(std::make_shared<std::vector<Eigen::Vector3d>>(vertices),
                                                  static_cast<int>(triangles.size()), faces, false);
        }
        // Only the mesh is refused without triangles, since its tree is built from faces alone.
        if (triangles.empty()) throw std::invalid_argument("a mesh needs triangles");
        std::vector<fcl::Triangle> faces;
        for (const auto& t : triangles) faces.emplace_back(t[0], t[1], t[2]);
        // The lambda is generic, so the same begin, add, end sequence builds either
        // bounding-volume type. endModel comes after the submodel is added, and the tree is built
        // from what was added before it.
        const auto build = [&](auto model) {
            model->beginModel(static_cast<int>(faces.size()), static_cast<int>(vertices.size()));
            model->addSubModel(vertices, faces);
            model->endModel();
            return std::shared_ptr<fcl::CollisionGeometryd>(model);
        };
        if (for_fcl) return build(std::make_shared<fcl::BVHModel<fcl::OBBRSSd>>());
        return build(std::make_shared<fcl::BVHModel<fcl::OBBd>>());
    }
    throw std::invalid_argument("unknown shape " + kind);
}

// The pose's 16 doubles are column by column, which is also Eigen's default Matrix4d layout, so
// the map reads the array as it is: elements 12, 13 and 14 become the translation. The whole
// matrix is copied, bottom row included.
Eigen::Isometry3d isometry(const Pose& pose) {
    Eigen::Isometry3d t;
    t.matrix() = Eigen::Map<const Eigen::Matrix4d>(pose.data());
    return t;
}

double fcl_distance(const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b, const std::string& solver) {
    fcl::DistanceRequestd request;
    // "indep" switches FCL to its independent GJK solver with a tolerance of 1e-12. "libccd" keeps
    // the request's defaults, and any other name throws before a query is made.
    if (solver == "indep") {
        request.gjk_solver_type = fcl::GST_INDEP;
        request.distance_tolerance = 1e-12;
    } else if (solver != "libccd") {
        throw std::invalid_argument("unknown solver " + solver);
    }
    fcl::DistanceResultd result;
    fcl::distance(&a, &b, request, result);
    return result.min_distance;
}

// One query of a kind: "ours" (the collision model's distance), "verdict" (its contact verdict at
// no margin), "libccd" and "indep" (FCL's distance with either solver).
double query(const std::string& method, const fcl::CollisionObjectd& a, const fcl::CollisionObjectd& b) {
    // "verdict" turns the contact test at zero margin into 1 for too close and 0 otherwise, so it
    // can be timed through the same double-returning path as the distances. Any other method name
    // goes to fcl_distance, which throws unless it is libccd or indep.
    if (method == "ours") return kestro::collision::distance_between(&a, &b);
    if (method == "verdict") return kestro::collision::too_close(&a, &b, 0.0) ? 1.0 : 0.0;
    return fcl_distance(a, b, method);
}

}  // namespace

PYBIND11_MODULE(kestro_distance_probe, m) {
    namespace py = pybind11;
    m.def(
        "distance",
        [](const std::string& kind_a, const std::vector<double>& size_a, const Pose& pose_a, const std::string& kind_b,
           const std::vector<double>& size_b, const Pose& pose_b, const Triangles& triangles_a,
           const Triangles& triangles_b) {
            // Both shapes go through prepared before they are wrapped with their pose. Meshes here
            // get oriented-box trees, the same as the collision model.
            const fcl::CollisionObjectd a(kestro::collision::prepared(shape(kind_a, size_a, triangles_a)),
                                          isometry(pose_a));
            const fcl::CollisionObjectd b(kestro::collision::prepared(shape(kind_b, size_b, triangles_b)),
                                          isometry(pose_b));
            return kestro::collision::distance_between(&a, &b);
        },
        py::arg("kind_a"), py::arg("size_a"), py::arg("pose_a"), py::arg("kind_b"), py::arg("size_b"),
        py::arg("pose_b"), py::arg("triangles_a") = Triangles{}, py::arg("triangles_b") = Triangles{});
    m.def(
        "fcl_distance",
        [](const std::string& kind_a, const std::vector<double>& size_a, const Pose& pose_a, const std::string& kind_b,
           const std::vector<double>& size_b, const Pose& pose_b, const Triangles& triangles_a,
           const Triangles& triangles_b, const std::string& solver) {
            // Passing true builds meshes with OBBRSS trees for this FCL baseline. The shapes still
            // go through prepared, the same as in distance.
            const fcl::CollisionObjectd a(kestro::collision::prepared(shape(kind_a, size_a, triangles_a, true)),
                                          isometry(pose_a));
            const fcl::CollisionObjectd b(kestro::collision::prepared(shape(kind_b, size_b, triangles_b, true)),
                                          isometry(pose_b));
            return fcl_distance(a, b, solver);
        },
        py::arg("kind_a"), py::arg("size_a"), py::arg("pose_a"), py::arg("kind_b"), py::arg("size_b"),
        py::arg("pose_b"), py::arg("triangles_a") = Triangles{}, py::arg("triangles_b") = Triangles{},
        py::arg("solver") = "libccd");
    // The best over rounds of the mean time of one query (s), over the given pairs of shapes (one
    // size and pose of each shape per pair; triangles alike for all).
    m.def(
        "time_per_query",
        [](const std::string& method, const std::string& kind_a, const std::vector<std::vector<double>>& sizes_a,
           const std::vector<Pose>& poses_a, const std::string& kind_b, const std::vector<std::vector<double>>& sizes_b,
           const std::vector<Pose>& poses_b, const Triangles& triangles_a, const Triangles& triangles_b) {
            // Sizes and poses are paired by index, so all four lists must have the same nonzero
            // length. The triangles are shared by every pair.
            const std::size_t n = poses_a.size();
            if (n == 0 || poses_b.size() != n || sizes_a.size() != n || sizes_b.size() != n) {
                throw std::invalid_argument("unpaired shapes");
            }
            std::vector<fcl::CollisionObjectd> as, bs;
            // The two FCL methods get OBBRSS meshes, while "ours" and "verdict" get OBB trees, so
            // each method is timed on the geometry the matching distance function above gives it.
            const bool for_fcl = method != "ours" && method != "verdict";
            // All objects are built before any clock starts, so the rounds below time the queries
            // alone.
            for (std::size_t i = 0; i < n; ++i) {
                as.emplace_back(kestro::collision::prepared(shape(kind_a, sizes_a[i], triangles_a, for_fcl)),
                                isometry(poses_a[i]));
                bs.emplace_back(kestro::collision::prepared(shape(kind_b, sizes_b[i], triangles_b, for_fcl)),
                                isometry(poses_b[i]));
            }
            // The result of every query is added into sink so that it is used. Each round divides
            // its wall time by n: for example, 2 ms over 1000 pairs gives 2 us per query, and the
            // smallest of the five rounds is kept.
            double best = std::numeric_limits<double>::infinity(), sink = 0.0;
            for (int round = 0; round < 5; ++round) {
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t i = 0; i < n; ++i) sink += query(method, as[i], bs[i]);
                const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
                best = std::min(best, spent.count() / double(n));
            }
            if (sink == std::numeric_limits<double>::max()) best = -best;  // keeps the queries from being dropped
            return best;
        },
        py::arg("method"), py::arg("kind_a"), py::arg("sizes_a"), py::arg("poses_a"), py::arg("kind_b"),
        py::arg("sizes_b"), py::arg("poses_b"), py::arg("triangles_a") = Triangles{},
        py::arg("triangles_b") = Triangles{});
}
