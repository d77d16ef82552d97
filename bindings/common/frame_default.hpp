#pragma once

#include "bindings/common/common.hpp"
#include "kestro/scene/frame.hpp"

// A keyword argument whose default is a Frame, shown as "Frame()" in signatures. The default
// object is made once, here, and shared by every call that omits the argument; nothing in
// Python changes a Frame, so the sharing never shows. `Frame` must be registered already.
inline py::arg_v make_frame_default_arg(const py::arg& argument, const kestro::Frame& value) {
    // arg_v clears any Python error the conversion leaves behind; an unconvertible default
    // then fails loudly when the member is defined.
    return py::arg_v(argument, value, "Frame()");
}
