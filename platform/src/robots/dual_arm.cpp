/*
 * DualArm joins two RobotArm objects into one robot whose joint values, joint types and limits are
 * the left arm's followed by the right arm's. The constructors demand two non-null, distinct arms
 * and keep each arm's base at that moment as its mount. set_base later places both arms at the
 * dual arm's origin composed with those mounts. next_sub_robot hands out the left arm, then the
 * right, then null. The YuMi model builds both of its arms from catalogue rows and takes each
 * arm's mount from the catalogue.
 */
#include <nlohmann/json.hpp>

#include "core/fail.hpp"
#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace kestro::robots {

namespace {

constexpr Failures fail{"robot"};

// Throws through fail, naming the side, when the arm is null. Otherwise it returns the pointer
// unchanged, so it can sit inside a member initializer.
std::shared_ptr<RobotArm> require_arm(std::shared_ptr<RobotArm> arm, const char* side) {
    if (!arm) {
        fail("dual_arm", std::string("a dual arm needs its ") + side + " arm");
    }
    return arm;
}

// The left arm's values followed by the right arm's.
template <typename T>
std::vector<T> joined(const std::vector<T>& left, const std::vector<T>& right) {
    // A copy of left with right appended: {a1, a2} and {b1} give {a1, a2, b1}. The index of a
    // right-arm joint is therefore shifted by the left arm's count.
    std::vector<T> values(left);
    values.insert(values.end(), right.begin(), right.end());
    return values;
}

}  // namespace

DualArm::DualArm(std::shared_ptr<RobotArm> left, std::shared_ptr<RobotArm> right)
    : DualArm("DualArm", std::move(left), std::move(right)) {}

DualArm::DualArm(std::string model, std::shared_ptr<RobotArm> left, std::shared_ptr<RobotArm> right)
    : Robot(std::move(model)),
      left(require_arm(std::move(left), "left")),
      right(require_arm(std::move(right), "right")) {
    // One arm cannot stand at two joint positions, and the walk over the arms (left, then
    // right) would never end.
    if (this->left == this->right) {
        fail("dual_arm", "a dual arm needs two distinct arms; the same arm was given as left and right");
    }
    // Each arm's base as it stands now becomes its offset from the dual arm. An arm built with its
    // origin at a catalogue mount, as the YuMi arms are, keeps that offset through every later
    // set_base.
    left_mount_ = this->left->base();
    right_mount_ = this->right->base();
}

// null gives the left arm and the left arm gives the right. Anything else, including the right
// arm, gives null, which ends the walk.
std::shared_ptr<Robot> DualArm::next_sub_robot(const std::shared_ptr<Robot>& previous) {
    if (!previous) {
        return left;
    }
    if (previous == left) {
        return right;
    }
    return nullptr;
}

std::optional<double> DualArm::get_control_rate() const {
    // The left arm's rate wins when it has one. The right arm's is used only when the left has
    // none, and it may be empty as well.
    return left->control_rate ? left->control_rate : right->control_rate;
}
std::size_t DualArm::get_degrees_of_freedom() const {
    return left->get_degrees_of_freedom() + right->get_degrees_of_freedom();
}
std::vector<JointType> DualArm::get_joint_types() const {
    return joined(left->get_joint_types(), right->get_joint_types());
}
std::vector<double> DualArm::get_min_position() const {
    return joined(left->get_min_position(), right->get_min_position());
}
std::vector<double> DualArm::get_max_position() const {
    return joined(left->get_max_position(), right->get_max_position());
}
std::vector<double> DualArm::get_max_velocity() const {
    return joined(left->get_max_velocity(), right->get_max_velocity());
}
std::vector<double> DualArm::get_max_acceleration() const {
    return joined(left->get_max_acceleration(), right->get_max_acceleration());
}
std::vector<double> DualArm::get_max_jerk() const { return joined(left->get_max_jerk(), right->get_max_jerk()); }

// The dual arm's own origin must be set first, since both arms are placed at that origin times
// their stored mount. Moving the dual arm 1 m along x moves each arm's mount by the same 1 m.
void DualArm::set_base(const Frame& base, const Frame& mount) {
    Robot::set_base(base, mount);
    left->set_base(origin, left_mount_);
    right->set_base(origin, right_mount_);
}

// No range check here. In RobotArm, set_speed refuses a factor outside (0, 1] before it changes
// anything, so a bad factor stops at the left arm.
void DualArm::set_speed(double speed) {
    left->set_speed(speed);
    right->set_speed(speed);
}

// Robot::to_json replaces the description with a fresh object, so it must run before each arm
// writes into its own key.
void DualArm::to_json(nlohmann::json& description) const {
    Robot::to_json(description);
    left->to_json(description["left"]);
    right->to_json(description["right"]);
}

namespace {

// Throws when the catalogue has no row of that name. Otherwise it builds the frame from the row's
// mount position and roll, pitch and yaw.
Frame mount_of(std::string_view row_name) {
    const catalogue::ArmModelRow* row = catalogue::find_row(row_name);
    if (row == nullptr) {
        fail("dual_arm", "no catalogue data for " + std::string(row_name));
    }
    return Frame::from_euler(row->mount_xyz[0], row->mount_xyz[1], row->mount_xyz[2], row->mount_rpy[0],
                             row->mount_rpy[1], row->mount_rpy[2]);
}

}  // namespace

// The RobotArm base constructor loads the side's catalogue row. The name and model are then
// overwritten, and the origin is set to the catalogue mount, which the DualArm constructor records
// as this arm's mount.
ABBYuMiIRB14000::Arm::Arm(Side side) : RobotArm(side == Side::Left ? "ABBYuMiIRB14000Left" : "ABBYuMiIRB14000Right") {
    // Both arms are one model; their side shows in the name.
    name = side == Side::Left ? "left" : "right";
    model = "ABBYuMiIRB14000.Arm";
    origin = mount_of(side == Side::Left ? "ABBYuMiIRB14000Left" : "ABBYuMiIRB14000Right");
}

ABBYuMiIRB14000::ABBYuMiIRB14000()
    : DualArm("ABBYuMiIRB14000", std::make_shared<Arm>(Arm::Side::Left), std::make_shared<Arm>(Arm::Side::Right)) {}

}  // namespace kestro::robots
