#pragma once

// Catalogue arms as the robot classes build them. Internal to the platform.
#include <string>

#include "kestro/robots/robot.hpp"
#include "robots/catalogue/catalogue.hpp"

namespace kestro {

// A piece row as a link obstacle posed in its link's frame.
Obstacle link_piece(const catalogue::LinkPieceRow& row, const std::string& name);

}  // namespace kestro
