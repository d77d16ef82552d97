// Region, CartesianRegionBound and CartesianRegion: sets of acceptable points.
#include "bindings/common/common.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/common/pickling.hpp"
#include "bindings/scene/scene.hpp"
#include "bindings/scene/scene_docs.hpp"
#include "kestro/scene/region.hpp"

namespace {

using kestro::CartesianRegion;
using kestro::CartesianRegionBound;
using kestro::Region;
using Values = std::vector<double>;
using ReferenceConfig = std::optional<Values>;

// A list property: a new list on every read, the whole list replaced on write.
template <Values Region::*field>
void def_list(py::class_<Region, kestro::Element, std::shared_ptr<Region>>& cls, const char* name, const char* doc) {
    // The member pointer is a template argument, so each instantiation makes its own getter and
    // setter bound to one field. The getter copies the vector into a new list, so appending to it
    // in Python does not reach the region.
    cls.def_property(
        name, [](const Region& r) { return r.*field; }, [](Region& r, Values values) { r.*field = std::move(values); },
        doc);
}

}  // namespace

namespace kestro::bindings {

// Only the two-argument constructor is exposed; velocity and acceleration bounds are reached
// afterwards through the list properties, or set all at once by unpickling.
void init_region_bindings(py::module_& module) {
    py::class_<Region, kestro::Element, std::shared_ptr<Region>> cls(module, "Region", docs::region::cls);
    cls.def(py::init<const Values&, const Values&>(), py::arg("min_position"), py::arg("max_position"));
    // Each call instantiates def_list with a different field, which gives six independent list
    // properties of the same getter and setter shape.
    def_list<&Region::min_position>(cls, "min_position", docs::region::min_position);
    def_list<&Region::max_position>(cls, "max_position", docs::region::max_position);
    def_list<&Region::min_velocity>(cls, "min_velocity", docs::region::min_velocity);
    def_list<&Region::max_velocity>(cls, "max_velocity", docs::region::max_velocity);
    def_list<&Region::min_acceleration>(cls, "min_acceleration", docs::region::min_acceleration);
    def_list<&Region::max_acceleration>(cls, "max_acceleration", docs::region::max_acceleration);
    cls.def("is_within", &Region::is_within, py::arg("other"), docs::region::is_within);
    cls.def(py::pickle(
        [](const Region& r) {
            // The state is six vectors in min/max pairs for position, velocity and acceleration;
            // the unpickler below reads them back at the same indices 0 to 5, so the two orders
            // must change together.
            return py::make_tuple(r.min_position, r.max_position, r.min_velocity, r.max_velocity, r.min_acceleration,
                                  r.max_acceleration);
        },
        [](const py::tuple& state) {
            auto min_position = state_item<Values>(state, 0);
            auto max_position = state_item<Values>(state, 1);
            auto min_velocity = state_item<Values>(state, 2);
            auto max_velocity = state_item<Values>(state, 3);
            auto min_acceleration = state_item<Values>(state, 4);
            auto max_acceleration = state_item<Values>(state, 5);
            // Hands all six vectors to Region's full constructor; Element fields such as the name
            // are not part of the state.
            return Region(min_position, max_position, min_velocity, max_velocity, min_acceleration, max_acceleration);
        }));
}

// Registered with no shared_ptr holder and no Element base, unlike the region classes, so a bound
// is a plain value. gamma and alpha default to 0.0, so CartesianRegionBound(1, 2, 3) gets gamma
// and alpha of 0.0.
void init_cartesian_region_bound_bindings(py::module_& module) {
    py::class_<CartesianRegionBound>(module, "CartesianRegionBound", docs::cartesian_region_bound::cls)
        .def(py::init([](double x, double y, double z, double gamma, double alpha) {
                 // Brace initialisation fills x, y, z, gamma and alpha in that order.
                 return CartesianRegionBound{x, y, z, gamma, alpha};
             }),
             py::arg("x"), py::arg("y"), py::arg("z"), py::arg("gamma") = 0.0, py::arg("alpha") = 0.0)
        .def_readwrite("x", &CartesianRegionBound::x, docs::cartesian_region_bound::x)
        .def_readwrite("y", &CartesianRegionBound::y, docs::cartesian_region_bound::y)
        .def_readwrite("z", &CartesianRegionBound::z, docs::cartesian_region_bound::z)
        .def_readwrite("gamma", &CartesianRegionBound::gamma, docs::cartesian_region_bound::gamma)
        .def_readwrite("alpha", &CartesianRegionBound::alpha, docs::cartesian_region_bound::alpha)
        // A bound pickles as a call of its constructor, so that the state of a CartesianRegion,
        // which holds bounds, can be stored by the pickle module.
        .def("__reduce__", [](py::handle self) {
            // Returns the (callable, arguments) pair that the pickle module rebuilds from.
            // py::type::of(self) is the object's own Python class, and unpickling calls it with
            // the five numbers, so a bound with x=1, y=2, z=3 reduces to (CartesianRegionBound,
            // (1.0, 2.0, 3.0, 0.0, 0.0)).
            const auto& bound = self.cast<const CartesianRegionBound&>();
            return py::make_tuple(py::type::of(self),
                                  py::make_tuple(bound.x, bound.y, bound.z, bound.gamma, bound.alpha));
        });
}

// Constructors take two, four or six bounds plus an optional reference_config. The bound
// attributes use def_readwrite, whose getter returns an internal reference, so
// region.min_position.x = 0.5 writes into the region itself, unlike Region's copied lists.
void init_cartesian_region_bindings(py::module_& module) {
    using Bound = const CartesianRegionBound&;
    py::class_<CartesianRegion, kestro::Element, std::shared_ptr<CartesianRegion>>(module, "CartesianRegion",
                                                                                   docs::cartesian_region::cls)
        .def(py::init<Bound, Bound, const ReferenceConfig&>(), py::arg("min_position"), py::arg("max_position"),
             py::arg("reference_config") = py::none())
        .def(py::init<Bound, Bound, Bound, Bound, const ReferenceConfig&>(), py::arg("min_position"),
             py::arg("max_position"), py::arg("min_velocity"), py::arg("max_velocity"),
             py::arg("reference_config") = py::none())
        .def(py::init<Bound, Bound, Bound, Bound, Bound, Bound, const ReferenceConfig&>(), py::arg("min_position"),
             py::arg("max_position"), py::arg("min_velocity"), py::arg("max_velocity"), py::arg("min_acceleration"),
             py::arg("max_acceleration"), py::arg("reference_config") = py::none())
        .def_readwrite("min_position", &CartesianRegion::min_position, docs::region::min_position)
        .def_readwrite("max_position", &CartesianRegion::max_position, docs::region::max_position)
        .def_readwrite("min_velocity", &CartesianRegion::min_velocity, docs::region::min_velocity)
        .def_readwrite("max_velocity", &CartesianRegion::max_velocity, docs::region::max_velocity)
        .def_readwrite("min_acceleration", &CartesianRegion::min_acceleration, docs::region::min_acceleration)
        .def_readwrite("max_acceleration", &CartesianRegion::max_acceleration, docs::region::max_acceleration)
        .def_property(
            "reference_config", [](const CartesianRegion& r) { return r.reference_config; },
            [](CartesianRegion& r, ReferenceConfig values) { r.reference_config = std::move(values); },
            docs::cartesian_region::reference_config)
        .def(py::pickle(
            [](const CartesianRegion& r) {
                // The seven items are the six bounds, each passed through state_copy, followed by
                // reference_config, which pickles as None when it is empty.
                return py::make_tuple(state_copy(r.min_position), state_copy(r.max_position),
                                      state_copy(r.min_velocity), state_copy(r.max_velocity),
                                      state_copy(r.min_acceleration), state_copy(r.max_acceleration),
                                      r.reference_config);
            },
            [](const py::tuple& state) {
                // Indices 0 to 5 follow the pickler's order, and each item converts back through
                // the CartesianRegionBound binding.
                auto min_position = state_item<CartesianRegionBound>(state, 0);
                auto max_position = state_item<CartesianRegionBound>(state, 1);
                auto min_velocity = state_item<CartesianRegionBound>(state, 2);
                auto max_velocity = state_item<CartesianRegionBound>(state, 3);
                auto min_acceleration = state_item<CartesianRegionBound>(state, 4);
                auto max_acceleration = state_item<CartesianRegionBound>(state, 5);
                // Index 6 holds the optional; None comes back as std::nullopt, so an empty
                // reference_config survives the round trip.
                auto reference_config = state_item<ReferenceConfig>(state, 6);
                return CartesianRegion(min_position, max_position, min_velocity, max_velocity, min_acceleration,
                                       max_acceleration, reference_config);
            }));
}

}  // namespace kestro::bindings
