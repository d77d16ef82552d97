// Custom robots: kinematics derived from plain fields at each use, and the URDF reader.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>

#include <urdf_parser/urdf_parser.h>
#include <nlohmann/json.hpp>

#include "core/fail.hpp"
#include "core/text.hpp"
#include "io/read_file.hpp"
#include "io/urdf_screen.hpp"
#include "io/xml_screen.hpp"
#include "kestro/core/error.hpp"
#include "kestro/core/log.hpp"
#include "kestro/robots/robots.hpp"
#include "kinematics/chain_motion.hpp"
#include "robots/describe.hpp"
#include "scene/coordinate_range.hpp"

namespace kestro::robots {

namespace {

// Raises faults under the "robot" heading. set_child, children and kinematic_chain each pass their
// own operation name.
constexpr Failures robot_fail{"robot"};
// Only fail_urdf calls this, so every URDF fault is reported against load_from_urdf_file,
// including those raised through load_from_urdf_file_checked.
constexpr Failures urdf_fail{"urdf"};

// Every fault of a URDF file comes from the one operation that reads it.
[[noreturn]] void fail_urdf(const std::string& message) { urdf_fail("load_from_urdf_file", message); }

// Limits of a joint whose maker gave none (see platform/README.md). Acceleration and jerk follow
// from the velocity as in the catalogue, where makers publish none either.
constexpr double default_range_rad = std::numbers::pi;                 // revolute: [-pi, pi]
// A continuous joint keeps this range even when its file gives limits, because only non-continuous
// joints take the file's lower and upper values.
constexpr double default_continuous_range_rad = 2 * std::numbers::pi;  // one turn each way past zero
constexpr double default_range_m = 1.0;                                // prismatic: [-1, 1] m
constexpr double default_velocity_rad = 1.0;                           // rad/s
constexpr double default_velocity_m = 0.5;                             // m/s
// With the default 1 rad/s these give 4 rad/s^2 and 40 rad/s^3; a file's 2 rad/s gives 8 and 80.
constexpr double acceleration_per_velocity = 4.0;                      // 1/s
constexpr double jerk_per_velocity = 40.0;                             // 1/s^2

// Continuous and prismatic joints count as degrees of freedom just as revolute ones do; only fixed
// joints are left out of the configuration.
bool moves(JointType type) { return type != JointType::Fixed; }

struct JointLimits {
    double min;
    double max;
    double velocity;
};

// Revolute joints, and any type not named here, get the ±pi default. Callers use this only for
// moving joints, so fixed joints never take it.
JointLimits default_limits(JointType type) {
    switch (type) {
        case JointType::Prismatic: return {-default_range_m, default_range_m, default_velocity_m};
        case JointType::Continuous:
            return {-default_continuous_range_rad, default_continuous_range_rad, default_velocity_rad};
        default: return {-default_range_rad, default_range_rad, default_velocity_rad};
    }
}

// Zero takes the plural: count_text(0, "joint", "joints") reads "0 joints".
std::string count_text(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A pose the way it reads in a URDF file's `origin`.
Frame frame_of(const urdf::Pose& pose) {
    const urdf::Rotation& r = pose.rotation;
    return Frame::from_quaternion(pose.position.x, pose.position.y, pose.position.z, r.w, r.x, r.y, r.z);
}

// Why an `origin`'s xyz lies beyond the extent of a scene (coordinate_range.hpp), or nothing.
std::optional<std::string> offset_fault(const urdf::Vector3& xyz, const char* relative_to) {
    if (within_coordinate_limit(xyz.x, xyz.y, xyz.z)) {
        return std::nullopt;
    }
    return "the origin xyz " + text::triple_within(xyz.x, xyz.y, xyz.z, coordinate_limit) + ", not within " + text::number(coordinate_limit) +
           " m of " + relative_to + " on every axis";
}

// A joint's origin places its child link: within the extent of a scene of its parent.
void check_joint_origin(const urdf::Joint& joint, const std::filesystem::path& file) {
    // Called for every chain joint and for every joint the collision reader follows off the chain,
    // so no child link of either is placed past the scene's extent.
    if (const auto fault = offset_fault(joint.parent_to_joint_origin_transform.position, "its parent link")) {
        fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() + "' places link '" +
                  joint.child_link_name + "' at " + *fault);
    }
}

// On the chain, floating and planar joints are refused here. Off the chain, the collision reader
// holds them at their origin instead.
JointType joint_type_of(const urdf::Joint& joint, const std::filesystem::path& file) {
    switch (joint.type) {
        case urdf::Joint::REVOLUTE: return JointType::Revolute;
        case urdf::Joint::CONTINUOUS: return JointType::Continuous;
        case urdf::Joint::PRISMATIC: return JointType::Prismatic;
        case urdf::Joint::FIXED: return JointType::Fixed;
        default:
            fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() +
                      "' is neither revolute, continuous, prismatic nor fixed");
    }
}

std::string read_urdf_file(const std::filesystem::path& file) {
    // read_file is bounded by detail::max_urdf_bytes. Whatever its error text is, it is appended
    // to the fault.
    auto text = detail::read_file(file, detail::max_urdf_bytes);
    if (!text) {
        fail_urdf("cannot read URDF file '" + file.string() + "': " + text.error());
    }
    // The XML parser below recurses per level and would overflow the stack.
    if (const auto fault = detail::xml_nesting_fault(*text, detail::max_urdf_depth)) {
        fail_urdf("URDF file '" + file.string() + "' is refused: " + *fault);
    }
    return std::move(*text);
}

namespace fs = std::filesystem;

// Where a URDF's mesh name points: package://NAME/rest in the nearest folder named NAME above the
// file, else in ROS_PACKAGE_PATH (an entry named NAME, or one holding NAME); other names, file://
// ones included, as absolute paths or relative to the file's folder.
fs::path mesh_path(const std::string& name, const fs::path& file, const std::string& link) {
    const auto failed = [&](const std::string& why) {
        fail_urdf("link '" + link + "' of URDF file '" + file.string() + "': collision mesh '" + name + "' " + why);
    };
    std::error_code error;
    // std::filesystem::absolute returns an empty path when it fails. The folder is then empty, the
    // upward walk tries nothing, and relative names stay relative.
    const fs::path folder = fs::absolute(file, error).parent_path();
    constexpr std::string_view package = "package://", local = "file://";
    if (name.starts_with(package)) {
        const std::string rest = name.substr(package.size());
        const std::size_t slash = rest.find('/');
        const std::string package_name = rest.substr(0, slash);
        const fs::path inside = slash == std::string::npos ? fs::path() : fs::path(rest.substr(slash + 1));
        if (package_name.empty() || package_name == "." || package_name == "..") failed("names no package");
        // The parent_path of a root is the root itself, so the equality test stops the walk there
        // instead of looping.
        for (fs::path dir = folder; !dir.empty(); dir = dir.parent_path()) {
            if (dir.filename() == package_name) return dir / inside;
            if (dir == dir.parent_path()) break;
        }
        // Entries are split on ':'. Empty ones, from "a::b" or a trailing colon, are skipped;
        // otherwise an empty root would test a relative folder named after the package.
        if (const char* paths = std::getenv("ROS_PACKAGE_PATH")) {
            std::stringstream entries(paths);
            for (std::string entry; std::getline(entries, entry, ':');) {
                if (entry.empty()) continue;
                const fs::path root = fs::path(entry).lexically_normal();
                // An entry with a trailing slash, such as /opt/ws/arm/, has no filename after
                // lexically_normal, so its parent_path /opt/ws/arm is compared instead.
                const fs::path root_name = root.has_filename() ? root : root.parent_path();
                // An entry may be the package folder itself, or failing that a folder holding it.
                // The first entry to match, in ROS_PACKAGE_PATH order, wins.
                if (root_name.filename() == package_name && fs::is_directory(root_name, error))
                    return root_name / inside;
                if (fs::is_directory(root / package_name, error)) return root / package_name / inside;
            }
        }
        failed("lies in package '" + package_name +
               "', which is neither a folder above the file nor on ROS_PACKAGE_PATH");
    }
    const bool local_name = name.starts_with(local);
    if (!local_name && name.find("://") != std::string::npos) failed("has a scheme other than package:// and file://");
    const fs::path path(local_name ? name.substr(local.size()) : name);
    if (path.empty()) failed("names no file");
    // Relative names are taken from the URDF file's folder, not from the working directory.
    return path.is_absolute() ? path : folder / path;
}

// Where a joint off the chain is held: its zero, moved into its limits. [rad or m]
double held_position(const urdf::Joint& joint, const fs::path& file) {
    // Continuous, fixed, floating and planar joints, and joints without a <limit>, are held at 0.
    // For a finger limited to [0.01, 0.04] m, zero lies below the range and clamps to 0.01.
    if ((joint.type != urdf::Joint::REVOLUTE && joint.type != urdf::Joint::PRISMATIC) || !joint.limits) return 0.0;
    // The test is written negated so that a NaN limit fails too; std::clamp also requires lower <=
    // upper.
    if (!(joint.limits->lower <= joint.limits->upper)) {
        fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() +
                  "' has a lower limit above its upper limit");
    }
    return std::clamp(0.0, joint.limits->lower, joint.limits->upper);
}

// The collision geometry of a URDF file's chain. Every link hanging from a chain link off the
// chain counts as part of it: through fixed joints (a camera, a hand) and through moving joints
// that the robot does not drive (a gripper's fingers), which are held still.
class CollisionReader {
public:
    // The reader keeps references to the model, the file path, the screen result and the mesh
    // check, so each must outlive it; it lives only within one load. Only the chain's link names
    // are copied.
    CollisionReader(const urdf::ModelInterface& model, const fs::path& file,
                    const std::map<std::string, detail::LinkCollisions>& screened, std::vector<std::string> chain,
                    const CustomRobot::MeshPathCheck& check)
        : model_(model), file_(file), screened_(screened), chain_(std::move(chain)), check_(check) {}

    // The pieces of chain link `link` and of the links hanging from it, in its frame.
    std::vector<Obstacle> pieces(const urdf::Link& link) {
        std::vector<Obstacle> out;
        // The walk starts from the identity because the pieces are wanted in the chain link's own
        // frame. Each hop off the chain composes one more joint onto that frame.
        collect(link, Frame::Identity(), out, 0);
        return out;
    }

    // The moving joints off the chain that hold geometry, each with where it is held:
    // "'finger' at 0.01 m".
    const std::vector<std::string>& held_joints() const { return held_; }

private:
    [[noreturn]] void fail_in(const std::string& link, const std::string& what) const {
        fail_urdf("link '" + link + "' of URDF file '" + file_.string() + "'" + what);
    }

    void collect(const urdf::Link& link, const Frame& mount, std::vector<Obstacle>& out, std::size_t depth) {
        // A tree can be no deeper than its number of links, so a greater depth means the links
        // loop; without this check the walk would recurse without end.
        if (depth > model_.links_.size()) fail_urdf("URDF file '" + file_.string() + "' has links that loop");
        std::vector<const urdf::Collision*> elements;
        // Null entries are skipped, and the single `collision` member serves only when the array
        // yields none.
        for (const auto& element : link.collision_array) {
            if (element) elements.push_back(element.get());
        }
        if (elements.empty() && link.collision) elements.push_back(link.collision.get());
        // urdfdom drops an element it cannot read with a line on standard error: the screen of the
        // text names it, and the count catches any it does not foresee.
        const auto screened = screened_.find(link.name);
        if (screened != screened_.end() && screened->second.fault) fail_in(link.name, ": " + *screened->second.fault);
        // A link the screen did not list counts as having none written, so any element the parser
        // did read for it fails the comparison. For example, three <collision> elements written
        // and two read gives "has 3 <collision> elements, of which the URDF parser read 2".
        const std::size_t written = screened == screened_.end() ? 0 : screened->second.elements;
        if (elements.size() != written) {
            fail_in(link.name, " has " + std::to_string(written) +
                                   " <collision> elements, of which the URDF parser read " +
                                   std::to_string(elements.size()));
        }
        for (const urdf::Collision* element : elements) out.push_back(obstacle(*element, mount, link.name));
        for (const auto& joint : link.child_joints) {
            // Children that are chain links themselves are skipped, because their geometry goes to
            // their own link's obstacle and not to this one.
            if (!joint || std::find(chain_.begin(), chain_.end(), joint->child_link_name) != chain_.end()) continue;
            const auto child = model_.getLink(joint->child_link_name);
            // A joint that names a link the model lacks adds nothing.
            if (!child) continue;
            check_joint_origin(*joint, file_);
            // `before` is taken ahead of the recursion, so a joint is listed as held when anything
            // below it, at any depth, added pieces.
            const std::size_t before = out.size();
            const double position = held_position(*joint, file_);
            collect(*child, hold(*joint, mount, position), out, depth + 1);
            // Fixed joints are never listed, and neither are moving joints whose subtree holds no
            // geometry.
            if (joint->type != urdf::Joint::FIXED && out.size() > before) {
                // Revolute and continuous joints print in rad; a continuous joint is always held
                // at 0.
                const char* unit = joint->type == urdf::Joint::PRISMATIC ? " m" : " rad";
                held_.push_back("'" + joint->name + "' at " + text::number(position) +
                                (joint->type == urdf::Joint::FLOATING || joint->type == urdf::Joint::PLANAR
                                     ? " (its origin)"
                                     : unit));
            }
        }
    }

    // The frame of `joint`'s child link, the joint held at `position`, in the chain link's frame.
    Frame hold(const urdf::Joint& joint, const Frame& mount, double position) const {
        // Floating, planar and continuous joints always arrive with position 0 and stay fixed at
        // their origin. Only a revolute or prismatic joint clamped away from zero is moved, and
        // only such a joint needs an axis.
        ChainJoint moved;
        moved.origin = frame_of(joint.parent_to_joint_origin_transform);
        moved.type = JointType::Fixed;  // floating and planar joints are held at their origin
        if (position != 0.0) {
            // An axis with no direction, such as 0 0 0, is refused only when the joint is held
            // away from zero.
            const auto axis = detail::unit_direction({joint.axis.x, joint.axis.y, joint.axis.z});
            if (!axis) {
                fail_urdf("joint '" + joint.name + "' of URDF file '" + file_.string() +
                          "' has no axis direction to hold it at " + text::number(position));
            }
            moved.axis = *axis;
            moved.type = joint.type == urdf::Joint::PRISMATIC ? JointType::Prismatic : JointType::Revolute;
        }
        // The joint's origin and motion are applied on top of `mount`, so each hop composes onto
        // the frames above it.
        Frame::Transform pose = mount;
        detail::apply_joint(pose, moved, position);
        return pose;
    }

    // One `<collision>` element as a link obstacle, posed by `mount` in the chain link's frame.
    Obstacle obstacle(const urdf::Collision& element, const Frame& mount, const std::string& link) {
        // Composed as mount * origin: the element's origin is given in its own link's frame, and
        // `mount` places that link in the chain link's frame.
        const Frame origin(mount * frame_of(element.origin));
        // The piece is named "link/element", or just the link's name for an unnamed element.
        const std::string name = link + (element.name.empty() ? "" : "/" + element.name);
        const urdf::Geometry* geometry = element.geometry.get();
        const auto in_link = [&](const std::string& why) { fail_in(link, " has a collision " + why); };
        if (geometry == nullptr) in_link("element without geometry");
        const std::string label = element.name.empty() ? "element" : "element '" + element.name + "'";
        if (const auto fault = offset_fault(element.origin.position, "the link")) in_link(label + " at " + *fault);
        // Checked as written: a size past the range of a float would be stored as infinite.
        const auto size = [&](double value, const char* what) {
            // A NaN fails value >= 0.0 just as a negative value does. A radius of -0.1 is reported
            // against 0, and one past the limit against coordinate_limit. Only a value that passes
            // is cast to float.
            if (!(value >= 0.0) || !within_coordinate_limit(value)) {
                in_link(std::string(what) + " " + text::number_beside(value, value < 0.0 ? 0.0 : coordinate_limit) +
                        ", not between 0 and " +
                        text::number(coordinate_limit) + " m");
            }
            return static_cast<float>(value);
        };
        // A geometry type outside these four leaves the switch and is refused below.
        switch (geometry->type) {
            case urdf::Geometry::SPHERE:
                return Obstacle(name, Sphere{size(static_cast<const urdf::Sphere&>(*geometry).radius, "sphere radius")},
                                origin);
            case urdf::Geometry::BOX: {
                const auto& d = static_cast<const urdf::Box&>(*geometry).dim;
                return Obstacle(name, Box{size(d.x, "box size"), size(d.y, "box size"), size(d.z, "box size")}, origin);
            }
            case urdf::Geometry::CYLINDER: {
                const auto& c = static_cast<const urdf::Cylinder&>(*geometry);
                return Obstacle(name, Cylinder{size(c.radius, "cylinder radius"), size(c.length, "cylinder length")},
                                origin);
            }
            case urdf::Geometry::MESH:
                return Obstacle(name, mesh(static_cast<const urdf::Mesh&>(*geometry), link), origin);
        }
        fail_in(link, " has a collision of an unknown kind");
    }

    // A mesh as a link's geometry. Each file is read once per scale, however many elements name it.
    MeshFile mesh(const urdf::Mesh& mesh, const std::string& link) {
        const urdf::Vector3& k = mesh.scale;
        // A scale of 0.001 0.001 0.001 passes; 1 1 2 does not, and neither does a NaN or infinite
        // x. y and z are only compared for equality with x.
        if (!(k.x > 0.0) || !std::isfinite(k.x) || k.y != k.x || k.z != k.x) {
            fail_in(link, " has a collision mesh '" + mesh.filename + "' with the scale " + std::to_string(k.x) + " " +
                              std::to_string(k.y) + " " + std::to_string(k.z) +
                              "; only one positive scale for all three axes is supported");
        }
        fs::path path = mesh_path(mesh.filename, file_, link);
        // A scale of 1 is stored as no scale, and both cases key on 1.0f, so a mesh named with and
        // without scale="1 1 1" shares one entry.
        const std::optional<float> scale = k.x == 1.0 ? std::nullopt : std::optional<float>(static_cast<float>(k.x));
        try {
            // check_ may refuse or rewrite the path. It runs before the cache lookup, so the key
            // is built from the path it returned.
            if (check_) path = check_(path);
            std::error_code error;
            // weakly_canonical turns two spellings of one file, such as meshes/../meshes/a.stl and
            // meshes/a.stl, into one key. If it fails, the path is used as given.
            const fs::path same = fs::weakly_canonical(path, error);
            const auto key = std::make_pair(error ? path : same, scale.value_or(1.0f));
            if (const auto read = meshes_.find(key); read != meshes_.end()) return read->second;
            return meshes_.emplace(key, MeshFile(path, scale)).first->second;
        } catch (const KestroError& error) {
            // A KestroError from the check or from building the MeshFile becomes a URDF fault that
            // names the link and the mesh as the file wrote it.
            fail_in(link, ": collision mesh '" + mesh.filename + "' cannot be read: " + error.message);
        }
    }

    const urdf::ModelInterface& model_;
    const fs::path& file_;
    const std::map<std::string, detail::LinkCollisions>& screened_;
    const std::vector<std::string> chain_;
    const CustomRobot::MeshPathCheck& check_;
    // Meshes by resolved path and scale. The cache lives as long as the reader, so it is shared
    // across every chain link of one load.
    std::map<std::pair<fs::path, float>, MeshFile> meshes_;
    // Filled by collect, in the order the joints are met.
    std::vector<std::string> held_;
};

// Limits that the planner could not compute with: not finite, or finite but making the range or
// the derived acceleration and jerk infinite.
void check_joint_limits(const urdf::JointLimits& given, JointType type, const std::string& joint,
                        const std::filesystem::path& file) {
    const auto refuse = [&](const std::string& what) {
        fail_urdf("joint '" + joint + "' of URDF file '" + file.string() + "' " + what);
    };
    // The classic locale keeps the decimal point a '.' whatever the global locale is.
    const auto text = [](double value) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        return out.str();
    };
    // Position limits are checked only for non-continuous joints, the only ones whose file limits
    // are used. Lower -1e308 and upper 1e308 are each finite, but their difference overflows to
    // infinity and is refused.
    if (type != JointType::Continuous) {
        if (!std::isfinite(given.lower) || !std::isfinite(given.upper)) {
            refuse("has a position limit that is not finite (lower " + text(given.lower) + ", upper " +
                   text(given.upper) + ")");
        }
        if (!std::isfinite(given.upper - given.lower)) {
            refuse("has a position range too wide to compute with (lower " + text(given.lower) + ", upper " +
                   text(given.upper) + ")");
        }
    }
    if (!std::isfinite(given.velocity))
        refuse("has a velocity limit that is not finite (" + text(given.velocity) + ")");
    // A velocity of 1e308 passes the check above, but 4 * 1e308 exceeds the largest double and
    // becomes infinite, so it is refused here.
    if (!std::isfinite(acceleration_per_velocity * given.velocity) ||
        !std::isfinite(jerk_per_velocity * given.velocity)) {
        refuse("has a velocity limit of " + text(given.velocity) +
               ", which makes the acceleration and jerk limits derived from it infinite");
    }
}

}  // namespace

// Builds a chain of the given joint types with the names joint_1, joint_2, ... and default limits.
// For {Revolute, Fixed, Prismatic}, map_joints_to_dofs is {0, -1, 1} and map_dofs_to_joints is {0,
// 2}. Dof 0 gets ±pi at 1 rad/s, and dof 1 gets ±1 m at 0.5 m/s.
CustomRobot::CustomRobot(const std::vector<JointType>& types) : RobotArm("CustomRobot", types) {
    const std::size_t joints = joint_types.size();
    // One frame per joint, then the flange, all identity: every joint sits at its parent's origin
    // until link_translations is set.
    link_translations.assign(joints + 1, Frame::Identity());
    // Every axis starts as local z, fixed joints included.
    joint_axes.assign(joints, {0.0, 0.0, 1.0});
    for (std::size_t j = 0; j < joints; ++j) {
        joint_names.push_back("joint_" + std::to_string(j + 1));
        if (!moves(joint_types[j])) {
            map_joints_to_dofs.push_back(-1);
            continue;
        }
        // A moving joint's degree of freedom is the number of moving joints before it.
        map_joints_to_dofs.push_back(static_cast<std::int32_t>(map_dofs_to_joints.size()));
        map_dofs_to_joints.push_back(static_cast<std::int32_t>(j));
        config_joint_names.push_back(joint_names.back());
        const JointLimits limits = default_limits(joint_types[j]);
        min_position.push_back(limits.min);
        max_position.push_back(limits.max);
        max_velocity.push_back(limits.velocity);
        max_acceleration.push_back(acceleration_per_velocity * limits.velocity);
        max_jerk.push_back(jerk_per_velocity * limits.velocity);
        // Zero clamped into the limits. Every default range straddles zero, so this is 0.
        default_position.push_back(std::clamp(0.0, limits.min, limits.max));
    }
    link_frames = link_translations;
    // The model limits and the scaled_ snapshots all start equal to the limits. set_speed compares
    // the limits with the snapshots to notice edits made since.
    model_max_velocity = scaled_velocity_ = max_velocity;
    model_max_acceleration = scaled_acceleration_ = max_acceleration;
    model_max_jerk = scaled_jerk_ = max_jerk;
}

// --- Children ------------------------------------------------------------------------------------

void CustomRobot::set_child(std::shared_ptr<RobotArm> new_child) {
    // Walk the new child's own children: meeting this arm, or any arm twice, is a loop of owners.
    std::vector<const RobotArm*> seen{this};
    // The walk follows only CustomRobot children; an arm of any other type has no child to follow
    // and ends it. A.set_child(B), where B's child is already A, meets A and is refused.
    for (std::shared_ptr<RobotArm> next = new_child; next;) {
        if (std::find(seen.begin(), seen.end(), next.get()) != seen.end()) {
            robot_fail("set_child", describe(*this) +
                                        " cannot carry this child: the chain of children would loop back to " +
                                        describe(*next) + ", and a robot that carries itself is never freed");
        }
        seen.push_back(next.get());
        const auto* custom = dynamic_cast<const CustomRobot*>(next.get());
        next = custom != nullptr ? custom->child : nullptr;
    }
    // The child is replaced only after the walk passes, so a refused call leaves the old child in
    // place.
    child = std::move(new_child);
}

// Returns the children nearest first, without this arm, and refuses a loop instead of walking it
// forever.
std::vector<std::shared_ptr<RobotArm>> CustomRobot::children() const {
    std::vector<std::shared_ptr<RobotArm>> chain;
    for (std::shared_ptr<RobotArm> next = child; next;) {
        const bool again = next.get() == this || std::find(chain.begin(), chain.end(), next) != chain.end();
        if (again) {
            robot_fail("children", "the chain of children of " + describe(*this) + " loops back to " + describe(*next));
        }
        chain.push_back(next);
        const auto* custom = dynamic_cast<const CustomRobot*>(next.get());
        next = custom != nullptr ? custom->child : nullptr;
    }
    return chain;
}

void CustomRobot::to_json(nlohmann::json& description) const {
    children();  // a loop would recurse below without end
    RobotArm::to_json(description);
    if (child) {
        // Each child writes itself under "child" of its parent's description, so a chain of arms
        // nests one level per arm.
        child->to_json(description["child"]);
    }
}

// --- Kinematics ----------------------------------------------------------------------------------

const KinematicChain& CustomRobot::kinematic_chain(KinematicChain& scratch) const {
    // The chain is rebuilt from the plain fields on every call, into the caller's scratch, so
    // edits to those fields take effect at the next use. Each size is checked first so that the
    // loop below indexes nothing out of range.
    const std::size_t joints = joint_types.size();
    const std::size_t dof = static_cast<std::size_t>(std::count_if(joint_types.begin(), joint_types.end(), moves));
    if (number_joints != joints || degrees_of_freedom != dof) {
        robot_fail("kinematic_chain",
                   "the custom robot counts " + count_text(number_joints, "joint", "joints") + " and " +
                       count_text(degrees_of_freedom, "degree of freedom", "degrees of freedom") +
                       ", its joint types " + std::to_string(joints) + " and " + std::to_string(dof));
    }
    if (link_translations.size() != joints + 1) {
        robot_fail("kinematic_chain", "link_translations has " +
                                          count_text(link_translations.size(), "frame", "frames") + "; a robot of " +
                                          count_text(joints, "joint", "joints") + " needs " +
                                          std::to_string(joints + 1) + " (one per joint, then the flange)");
    }
    if (joint_axes.size() != joints) {
        robot_fail("kinematic_chain", "joint_axes has " + count_text(joint_axes.size(), "axis", "axes") +
                                          "; the robot has " + count_text(joints, "joint", "joints"));
    }
    if (map_joints_to_dofs.size() != joints) {
        robot_fail("kinematic_chain", "map_joints_to_dofs has " +
                                          count_text(map_joints_to_dofs.size(), "entry", "entries") +
                                          "; the robot has " + count_text(joints, "joint", "joints"));
    }
    if (map_dofs_to_joints.size() != dof) {
        robot_fail("kinematic_chain",
                   "map_dofs_to_joints has " + count_text(map_dofs_to_joints.size(), "entry", "entries") +
                       "; the robot has " + count_text(dof, "degree of freedom", "degrees of freedom"));
    }
    scratch.joints.clear();
    scratch.joints.reserve(joints);
    // next_dof counts the moving joints met so far. For {Revolute, Fixed, Prismatic} the loop
    // expects map_joints_to_dofs {0, -1, 1} and checks that map_dofs_to_joints[0] is 0 and [1] is
    // 2.
    std::int32_t next_dof = 0;
    for (std::size_t j = 0; j < joints; ++j) {
        const JointType type = joint_types[j];
        const std::int32_t expected = moves(type) ? next_dof : -1;
        if (map_joints_to_dofs[j] != expected) {
            robot_fail("kinematic_chain",
                       "map_joints_to_dofs[" + std::to_string(j) + "] is " + std::to_string(map_joints_to_dofs[j]) +
                           ", expected " + std::to_string(expected) +
                           " (degrees of freedom follow the moving joints in chain order, -1 marks a fixed joint)");
        }
        ChainJoint joint;
        joint.origin = link_translations[j];
        joint.type = type;
        if (moves(type)) {
            // next_dof stays below dof here: it counts moving joints, of which there are dof, and
            // map_dofs_to_joints was checked to hold dof entries.
            if (map_dofs_to_joints[next_dof] != static_cast<std::int32_t>(j)) {
                robot_fail("kinematic_chain", "map_dofs_to_joints[" + std::to_string(next_dof) + "] is " +
                                                  std::to_string(map_dofs_to_joints[next_dof]) + ", expected " +
                                                  std::to_string(j));
            }
            const auto& a = joint_axes[j];
            // Only moving joints need a direction; a fixed joint's axis is stored but never
            // checked or used.
            const auto axis = detail::unit_direction({a[0], a[1], a[2]});
            if (!axis) {
                const std::string name = j < joint_names.size() ? " (joint '" + joint_names[j] + "')" : "";
                robot_fail("kinematic_chain", "joint_axes[" + std::to_string(j) + "]" + name + " is " +
                                                  text::triple(a[0], a[1], a[2]) + ", which has no direction");
            }
            joint.axis = *axis;
            ++next_dof;
        }
        scratch.joints.push_back(joint);
    }
    // The frame after the last joint is the flange.
    scratch.flange = link_translations[joints];
    // The result refers to the caller's scratch and is valid only as long as that scratch is.
    return scratch;
}

void CustomRobot::set_speed(double speed) {
    // A NaN fails this test, just as 0 or 1.5 does.
    if (!(speed > 0.0 && speed <= 1.0)) {
        RobotArm::set_speed(speed);  // refuses it
    }
    // Limits that differ from what the last call left were edited since then, and the edited
    // values become the model limits before RobotArm::set_speed runs.
    if (max_velocity != scaled_velocity_ || max_acceleration != scaled_acceleration_ || max_jerk != scaled_jerk_) {
        model_max_velocity = max_velocity;
        model_max_acceleration = max_acceleration;
        model_max_jerk = max_jerk;
    }
    RobotArm::set_speed(speed);
    // Records what the base left in the limits, so the next call can tell its own scaling from an
    // edit.
    scaled_velocity_ = max_velocity;
    scaled_acceleration_ = max_acceleration;
    scaled_jerk_ = max_jerk;
}

// --- URDF ----------------------------------------------------------------------------------------

std::shared_ptr<CustomRobot> CustomRobot::load_from_urdf_file(const std::filesystem::path& file,
                                                              const std::string& base_link,
                                                              const std::string& end_link) {
    // The same load with no mesh path check.
    return load_from_urdf_file_checked(file, base_link, end_link, nullptr);
}

std::shared_ptr<CustomRobot> CustomRobot::load_from_urdf_file_checked(const std::filesystem::path& file,
                                                                      const std::string& base_link,
                                                                      const std::string& end_link,
                                                                      const MeshPathCheck& check) {
    const std::string text = read_urdf_file(file);
    // The screen runs on the text before urdfdom parses it. It counts each link's <collision>
    // elements and names faults the parser would only drop.
    const auto screened = detail::screen_urdf_collisions(text);
    if (!screened) {
        fail_urdf("URDF file '" + file.string() + "' is not a valid robot description: " + screened.error());
    }
    urdf::ModelInterfaceSharedPtr model;
    try {
        model = urdf::parseURDF(text);
    } catch (const std::exception& error) {
        fail_urdf("URDF file '" + file.string() + "' is not a valid robot description: " + error.what());
    }
    if (!model) {
        // urdfdom refuses a whole file for one joint it cannot read; name that joint where it is one.
        if (const auto joint = detail::urdf_joint_fault(text)) {
            fail_urdf("joint '" + joint->joint + "' of URDF file '" + file.string() + "': " + joint->fault);
        }
        fail_urdf("URDF file '" + file.string() + "' is not a valid robot description");
    }
    // Both named links must exist. With 25 links, the message lists the first 20 names in the
    // model's order and ends with "and 5 more".
    for (const std::string* link : {&base_link, &end_link}) {
        if (!model->getLink(*link)) {
            // Name what the file does offer (the first 20, by name): the usual cause is a misspelt link.
            std::string known;
            std::size_t listed = 0;
            for (const auto& [name, _] : model->links_) {
                if (listed == 20) break;
                known += (listed++ == 0 ? "'" : ", '") + name + "'";
            }
            if (model->links_.size() > listed)
                known += " and " + std::to_string(model->links_.size() - listed) + " more";
            fail_urdf("URDF file '" + file.string() + "' has no link '" + *link + "'; its links are " + known);
        }
    }

    // From the end link up towards the root; the base link must lie on the way.
    std::vector<urdf::JointConstSharedPtr> path;
    // When base_link equals end_link, the walk ends at once and the robot has no joints. A link
    // without a parent joint means base_link is not above end_link, and a path longer than the
    // number of links means a loop.
    for (urdf::LinkConstSharedPtr link = model->getLink(end_link); link->name != base_link;) {
        if (!link->parent_joint || path.size() > model->links_.size()) {
            fail_urdf("URDF file '" + file.string() + "' has no chain from link '" + base_link + "' to link '" +
                      end_link + "'");
        }
        path.push_back(link->parent_joint);
        link = model->getLink(link->parent_joint->parent_link_name);
        if (!link) {
            fail_urdf("URDF file '" + file.string() + "' names a missing link '" + path.back()->parent_link_name + "'");
        }
    }
    // Reversed to run from the base towards the end link, the order the robot's joints take.
    std::reverse(path.begin(), path.end());

    std::vector<JointType> types;
    for (const auto& joint : path) {
        types.push_back(joint_type_of(*joint, file));
    }
    // The constructor sizes every list for the joint types. Names and position and velocity limits
    // are cleared and rebuilt from the file. Acceleration, jerk and default position keep their
    // sizes and are overwritten by index below.
    auto robot = std::make_shared<CustomRobot>(types);
    robot->model = model->getName();
    robot->joint_names.clear();
    robot->config_joint_names.clear();
    robot->min_position.clear();
    robot->max_position.clear();
    robot->max_velocity.clear();
    for (std::size_t j = 0; j < path.size(); ++j) {
        const urdf::Joint& joint = *path[j];
        check_joint_origin(joint, file);
        // link_translations[j] places joint j in its parent link. The last entry stays identity,
        // so the flange is the end link's origin.
        robot->link_translations[j] = frame_of(joint.parent_to_joint_origin_transform);
        // Fixed joints keep the file's axis too, though kinematic_chain never reads it.
        robot->joint_axes[j] = {joint.axis.x, joint.axis.y, joint.axis.z};
        robot->joint_names.push_back(joint.name);
        if (!moves(types[j])) {
            continue;
        }
        if (!detail::unit_direction({joint.axis.x, joint.axis.y, joint.axis.z})) {
            fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() + "' has the axis " +
                      text::triple(joint.axis.x, joint.axis.y, joint.axis.z) + ", which has no direction");
        }
        robot->config_joint_names.push_back(joint.name);
        JointLimits limits = default_limits(types[j]);
        // Without a <limit> the defaults stand. With one, a continuous joint still keeps ±2 pi and
        // takes only its velocity from the file.
        if (joint.limits) {
            check_joint_limits(*joint.limits, types[j], joint.name, file);
            if (types[j] != JointType::Continuous) {
                limits.min = joint.limits->lower;
                limits.max = joint.limits->upper;
                if (!(limits.min <= limits.max) || !std::isfinite(limits.min) || !std::isfinite(limits.max)) {
                    fail_urdf("joint '" + joint.name + "' of URDF file '" + file.string() +
                              "' has a lower limit above its upper limit");
                }
            }
            // A zero or negative velocity keeps the default: a file's velocity of 0 gives 1 rad/s,
            // or 0.5 m/s for a prismatic joint.
            if (joint.limits->velocity > 0.0 && std::isfinite(joint.limits->velocity)) {
                limits.velocity = joint.limits->velocity;
            }
        }
        robot->min_position.push_back(limits.min);
        robot->max_position.push_back(limits.max);
        robot->max_velocity.push_back(limits.velocity);
    }
    robot->link_frames = robot->link_translations;
    const std::size_t dof = robot->degrees_of_freedom;
    // Acceleration and jerk follow the final velocities: 2 rad/s gives 8 rad/s^2 and 80 rad/s^3.
    // The default position is zero clamped into the range, so limits of [0.2, 1.5] give 0.2.
    for (std::size_t i = 0; i < dof; ++i) {
        robot->max_acceleration[i] = acceleration_per_velocity * robot->max_velocity[i];
        robot->max_jerk[i] = jerk_per_velocity * robot->max_velocity[i];
        robot->default_position[i] = std::clamp(0.0, robot->min_position[i], robot->max_position[i]);
    }
    // As in the constructor, the model limits and set_speed's snapshots start equal.
    robot->model_max_velocity = robot->scaled_velocity_ = robot->max_velocity;
    robot->model_max_acceleration = robot->scaled_acceleration_ = robot->max_acceleration;
    robot->model_max_jerk = robot->scaled_jerk_ = robot->max_jerk;
    KinematicChain scratch;
    robot->kinematic_chain(scratch);  // checks what the file gave: a zero axis, for one

    // Link 0 is the base link, link j + 1 the child of joint j.
    std::vector<std::string> chain{base_link};
    for (const auto& joint : path) chain.push_back(joint->child_link_name);
    // Every chain link gets a slot, holding an empty Obstacle where the link has no geometry, so
    // link_obstacles lines up index for index with the chain.
    robot->link_obstacles.assign(chain.size(), Obstacle());
    CollisionReader reader(*model, file, *screened, chain, check);
    std::size_t pieces = 0;
    for (std::size_t link = 0; link < chain.size(); ++link) {
        // Every chain link exists: base_link and end_link were checked, and the others were met on
        // the walk.
        std::vector<Obstacle> found = reader.pieces(*model->getLink(chain[link]));
        pieces += found.size();
        // A link's first piece fills its slot; the rest go to extra_link_obstacles along with the
        // link's index.
        for (std::size_t k = 0; k < found.size(); ++k) {
            if (k == 0) robot->link_obstacles[link] = std::move(found[k]);
            else robot->extra_link_obstacles.emplace_back(link, std::move(found[k]));
        }
    }
    // A robot without geometry still loads; the missing geometry only raises a warning.
    if (pieces == 0) {
        log_warning("urdf", "URDF file '" + file.string() + "' has no <collision> geometry between links '" +
                                base_link + "' and '" + end_link + "': the robot collides with nothing");
    }
    if (const auto& held = reader.held_joints(); !held.empty()) {
        std::string joints;
        // One warning lists every held joint as the reader wrote it, such as 'finger' at 0.01 m,
        // separated by commas.
        for (const std::string& joint : held) joints += (joints.empty() ? "" : ", ") + joint;
        log_warning("urdf", "URDF file '" + file.string() + "': joints off the chain from '" + base_link + "' to '" +
                                end_link +
                                "' that the robot does not drive are held still, each at its zero moved "
                                "into its limits, and the links they move collide there: " +
                                joints);
    }
    return robot;
}

}  // namespace kestro::robots
