#pragma once

#include <memory>
#include <string>

#include "kestro/element.hpp"

namespace kestro {

// Base of every robot. Robots are shared between the scene and its users, so one that is
// handed out through a plain link can still give out a shared owner of itself.
class Robot : public Element, public std::enable_shared_from_this<Robot> {
public:
    Robot() = default;
    explicit Robot(std::string model_name) : model_name(std::move(model_name)) {}
    virtual ~Robot() = default;

    std::string model_name;
};

}  // namespace kestro
