#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestro/scene/frame.hpp"

namespace kestro {

// The named, posed and tagged item of a scene: base of obstacles, points, regions,
// robots and cameras. Polymorphic, so that in every derived class (robots are polymorphic
// too) the element part starts at the object's own address: the binding layer then reaches
// it without adjusting pointers, which keeps every call on a robot fast.
struct Element {
    Element() = default;
    Element(const Element&) = default;
    Element(Element&&) = default;
    Element& operator=(const Element&) = default;
    Element& operator=(Element&&) = default;
    virtual ~Element() = default;

    std::string name;
    Frame origin;
    // Plain words, or parameters written `param=value`.
    std::vector<std::string> tags;
    // The library's own bookkeeping; copied with the element, never shown to users.
    std::uint64_t id = 0;

    // Tags compare without regard to case.
    bool has_tag(const std::string& tag) const;
    // The value of the first `param=value` tag whose param matches, without regard to case.
    std::optional<std::string> get_parameter(const std::string& tag) const;
};

}  // namespace kestro
