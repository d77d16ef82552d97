// LinearPath, CircularPath and Path: the Cartesian paths a PathFollowingMotion follows.
#include "bindings/common/common.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/planning/motion_docs.hpp"
#include "bindings/planning/path_argument.hpp"
#include "bindings/planning/planning.hpp"
#include "kestro/motion/path.hpp"

namespace {

using kestro::CircularPath;
using kestro::Frame;
using kestro::LinearPath;
using kestro::Path;
using kestro::bindings::PathArgument;
using Vector3 = std::array<double, 3>;

// The segments of a path, handed to Python one by one as objects of their own class.
struct SegmentList {
    std::vector<std::shared_ptr<kestro::PathSegment>> segments;
};

}  // namespace

namespace pybind11::detail {

// Each segment becomes the Python object that already wraps it, or a new one of the class
// registered for its dynamic type. PathSegment itself has no class on purpose: a segment of a
// type without a class (or an empty one) fails with the binding layer's own "Unregistered type"
// TypeError, unwrapped, rather than the generic "Unable to convert function return value".
template <>
struct type_caster<SegmentList> {
    using segment_caster = make_caster<std::shared_ptr<kestro::PathSegment>>;

public:
    PYBIND11_TYPE_CASTER(SegmentList, const_name("list[") + segment_caster::name + const_name("]"));

    bool load(handle, bool) { return false; }

    static handle cast(const SegmentList& source, return_value_policy, handle) {
        list result(source.segments.size());
        ssize_t index = 0;
        for (const auto& segment : source.segments) {
            auto item = reinterpret_steal<object>(segment_caster::cast(segment, return_value_policy::automatic, {}));
            if (!item) throw error_already_set();
            PyList_SET_ITEM(result.ptr(), index++, item.release().ptr());
        }
        return result.release();
    }
};

}  // namespace pybind11::detail

void kestro::bindings::init_linear_path_bindings(py::module_& module) {
    namespace doc = docs::path;
    py::class_<LinearPath, std::shared_ptr<LinearPath>>(module, "LinearPath", "")
        .def(py::init<const Frame&, const Frame&>(), py::arg("start"), py::arg("goal"), doc::linear_init)
        // Views into the segment.
        .def_readwrite("start", &LinearPath::start, doc::linear_start)
        .def_readwrite("goal", &LinearPath::goal, doc::linear_goal);
}

void kestro::bindings::init_circular_path_bindings(py::module_& module) {
    namespace doc = docs::path;
    py::class_<CircularPath, std::shared_ptr<CircularPath>>(module, "CircularPath", "")
        .def(py::init<const Frame&, double, const Vector3&, const Vector3&, bool>(), py::arg("start"), py::arg("theta"),
             py::arg("center"), py::arg("normal"), py::arg("keep_tool_to_surface_orientation") = true)
        .def(py::init<const Frame&, const Frame&, const Vector3&, bool>(), py::arg("start"), py::arg("goal"),
             py::arg("center"), py::arg("keep_tool_to_surface_orientation") = true)
        .def_readwrite("start", &CircularPath::start, doc::circular_start)
        .def_readwrite("theta", &CircularPath::theta, doc::circular_theta)
        // Three numbers: a new list on every read.
        .def_readwrite("center", &CircularPath::center, doc::circular_center)
        .def_readwrite("normal", &CircularPath::normal, doc::circular_normal)
        .def_readwrite("keep_tool_to_surface_orientation", &CircularPath::keep_tool_to_surface_orientation,
                       doc::circular_keep);
}

void kestro::bindings::init_path_bindings(py::module_& module) {
    namespace doc = docs::path;
    py::class_<Path, std::shared_ptr<Path>> cls(module, "Path", doc::cls);
    // A segment is handed over shared, never copied; None is no segment.
    cls.def(py::init<>(), doc::init_default)
        .def(py::init<std::shared_ptr<LinearPath>>(), py::arg().none(false))
        .def(py::init<std::shared_ptr<CircularPath>>(), py::arg().none(false))
        .def_static("from_waypoints", &Path::from_waypoints, py::arg("waypoints"), py::arg("blend_radius") = py::none(),
                    py::arg("keep_tool_to_surface_orientation") = true, doc::from_waypoints)
        // Operators: a right operand that is no path gives NotImplemented. `+=` extends this
        // object and hands it back.
        .def(
            "__add__", [](const Path& left, const PathArgument& right) { return left + right.path(); },
            py::is_operator())
        .def(
            "__iadd__", [](Path& left, const PathArgument& right) -> Path& { return left += right.path(); },
            py::is_operator())
        .def_property_readonly(
            "segments", [](const Path& path) { return SegmentList{path.segments}; }, doc::segments)
        .def_readonly("length", &Path::length, doc::length)
        .def("position", &Path::position, py::arg("s"), doc::position)
        .def("sample_positions", &Path::sample_positions, py::arg("velocity"), py::arg("delta_time"),
             doc::sample_positions);
    py::implicitly_convertible<LinearPath, Path>();
    py::implicitly_convertible<CircularPath, Path>();
}
