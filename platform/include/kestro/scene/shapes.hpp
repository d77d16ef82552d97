#pragma once

namespace kestro {

// Primitive collision shapes; sizes in metres. Plain values: nothing is validated.

struct Box {
    float x;
    float y;
    float z;
};

struct Capsule {
    float radius;
    float length;  // along the z-axis, without the hemispherical ends
};

struct Cylinder {
    float radius;
    float length;  // along the z-axis
};

struct Sphere {
    float radius;
};

}  // namespace kestro
