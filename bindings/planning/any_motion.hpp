#pragma once

// AnyMotion: one motion of any of the five kinds. The binding layer's own variant caster needs a
// default-constructible first alternative, which BimanualMotion is not, so this caster holds the
// value in an optional. Loading is the variant's: the alternatives in order, first all without
// implicit conversions, then all with; the matching object's motion is copied into the variant.
// Every unit that converts an AnyMotion (or a list of them) includes this header.
#include "bindings/common/common.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "kestro/planner/planner.hpp"

namespace pybind11::detail {

template <>
struct type_caster<kestro::AnyMotion> {
private:
    template <typename... Ts>
    struct Names {
        static constexpr auto value = const_name("Union[") + concat(make_caster<Ts>::name...) + const_name("]");
    };
    template <typename>
    struct NamesOf;
    template <typename... Ts>
    struct NamesOf<std::variant<Ts...>> : Names<Ts...> {};

    template <typename U, typename... Us>
    bool load_alternative(handle src, bool convert, type_list<U, Us...>) {
        make_caster<U> caster;
        if (caster.load(src, convert)) {
            value.emplace(std::in_place_type<U>, cast_op<const U&>(caster));
            return true;
        }
        return load_alternative(src, convert, type_list<Us...>{});
    }
    bool load_alternative(handle, bool, type_list<>) { return false; }

    template <typename>
    struct Alternatives;
    template <typename... Ts>
    struct Alternatives<std::variant<Ts...>> {
        using type = type_list<Ts...>;
    };
    using List = typename Alternatives<kestro::AnyMotion>::type;

    std::optional<kestro::AnyMotion> value;

public:
    static constexpr auto name = NamesOf<kestro::AnyMotion>::value;

    bool load(handle src, bool convert) {
        if (convert && load_alternative(src, false, List{})) return true;
        return load_alternative(src, convert, List{});
    }

    // The held alternative becomes a new object of its own class (taking the value over when
    // the variant is an rvalue).
    template <typename Variant>
    static handle cast(Variant&& src, return_value_policy policy, handle parent) {
        return std::visit(
            [&](auto&& motion) {
                using M = std::decay_t<decltype(motion)>;
                return make_caster<M>::cast(std::forward<decltype(motion)>(motion), policy, parent);
            },
            std::forward<Variant>(src));
    }

    operator kestro::AnyMotion*() { return &*value; }
    operator kestro::AnyMotion&() { return *value; }
    operator kestro::AnyMotion&&() && { return std::move(*value); }
    template <typename T>
    using cast_op_type = movable_cast_op_type<T>;
};

}  // namespace pybind11::detail
