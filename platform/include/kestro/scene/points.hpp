#pragma once

#include <map>
#include <string>
#include <variant>

namespace kestro::points {

// One point per robot, keyed by the robot's name and kept in name order. A class of its
// own rather than an alias, so that it stays a type distinct from every other map.
template <typename... Points>
class RobotMap : public std::map<std::string, std::variant<Points...>> {
public:
    using std::map<std::string, std::variant<Points...>>::map;
};

}  // namespace kestro::points
