#pragma once

// A `Path` parameter that also takes one segment, as the implicit conversions of `Path` do, but
// builds the one-segment path inside the call. The binding layer clears whatever an implicit
// conversion raises and reports the argument as fitting no overload, so a segment the library
// refuses (one holding a NaN, say) would come out as a TypeError naming nothing instead of the
// library's KestroError naming the value. Loading keeps the conversions' rules: a `Path` in
// both passes, a `LinearPath` or `CircularPath` only in the pass with conversions, None never.
// Signatures show the parameter as `Path`.
#include "bindings/common/common.hpp"

#include <memory>
#include <variant>

#include "kestro/motion/path.hpp"

namespace kestro::bindings {

class PathArgument {
public:
    // The path given, or the one-segment path the library builds from the segment given.
    Path path() const {
        if (const auto* given = std::get_if<const Path*>(&source_)) return **given;
        if (const auto* line = std::get_if<std::shared_ptr<LinearPath>>(&source_)) return Path(*line);
        return Path(std::get<std::shared_ptr<CircularPath>>(source_));
    }

private:
    friend struct pybind11::detail::type_caster<PathArgument>;
    std::variant<const Path*, std::shared_ptr<LinearPath>, std::shared_ptr<CircularPath>> source_;
};

}  // namespace kestro::bindings

namespace pybind11::detail {

template <>
struct type_caster<kestro::bindings::PathArgument> {
    PYBIND11_TYPE_CASTER(kestro::bindings::PathArgument, make_caster<kestro::Path>::name);

    bool load(handle src, bool convert) {
        make_caster<kestro::Path> path;
        if (path.load(src, false)) {
            value.source_ = &cast_op<const kestro::Path&>(path);  // the argument outlives the call
            return true;
        }
        return convert && (load_segment<kestro::LinearPath>(src) || load_segment<kestro::CircularPath>(src));
    }

private:
    template <typename Segment>
    bool load_segment(handle src) {
        make_caster<std::shared_ptr<Segment>> segment;
        if (!segment.load(src, false)) return false;
        value.source_ = cast_op<std::shared_ptr<Segment>>(segment);
        return true;
    }
};

}  // namespace pybind11::detail
