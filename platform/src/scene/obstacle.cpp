/*
 * Copy-and-modify helpers: each returns a copy of the obstacle with one field replaced and leaves
 * this one unchanged.
 */
#include "kestro/scene/obstacle.hpp"

namespace kestro {

Obstacle Obstacle::with_origin(const Frame& origin) const {
    Obstacle copy = *this;
    copy.origin = origin;
    return copy;
}

Obstacle Obstacle::with_name(const std::string& name) const {
    Obstacle copy = *this;
    copy.name = name;
    return copy;
}

}  // namespace kestro
