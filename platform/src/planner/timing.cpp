#include "planner/timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestro/core/error.hpp"
#include "kestro/robots/robots.hpp"
#include "planner/failures.hpp"
#include "planner/validity.hpp"

namespace kestro::planning {}  // namespace kestro::planning
