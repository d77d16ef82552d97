#pragma once

// The extent of a scene, in metres. Mesh vertices and convex points are stored as 32-bit floats,
// whose spacing stays under a millimetre up to 16,384 m; past that, or past a sum of two such
// numbers, a shape is no longer where its file says at the resolution the collision answers
// promise. Every coordinate, size, offset and resolution that places or sizes geometry lies
// within [-coordinate_limit, coordinate_limit]; the calls and loads that bring one in refuse the
// rest, naming the value.
namespace kestro {

constexpr double coordinate_limit = 1.0e4;

// True for finite `value` with |value| <= coordinate_limit; false for NaN and the infinities.
constexpr bool within_coordinate_limit(double value) {
    return value >= -coordinate_limit && value <= coordinate_limit;
}

// Every coordinate of a point within the limit.
constexpr bool within_coordinate_limit(double x, double y, double z) {
    return within_coordinate_limit(x) && within_coordinate_limit(y) && within_coordinate_limit(z);
}

}  // namespace kestro
