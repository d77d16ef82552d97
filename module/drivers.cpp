/*
 * Fills kestro.drivers from optional, separately installed packages. For each row of the package
 * table it imports that package, then copies the shared names and that package's driver class onto
 * the submodule.
 */
#include "module/drivers.hpp"

namespace {

// These names are copied again from each package that imports, so when several are installed, the
// last one in table order supplies them.
constexpr const char* driver_shared_names[] = {"Action", "ControllerStatus", "FutureResult", "Result", "Trigger"};

struct DriverPackage {
    const char* package;
    const char* driver_class;
};

constexpr DriverPackage driver_packages[] = {
    {"kestro_driver_abb", "ABBDriver"},
    {"kestro_driver_doosan", "DoosanDriver"},
    {"kestro_driver_fanuc", "FanucDriver"},
    {"kestro_driver_franka", "FrankaDriver"},
    {"kestro_driver_kuka", "KukaDriver"},
    {"kestro_driver_simulated", "SimulatedDriver"},
    {"kestro_driver_universal", "UniversalDriver"},
    {"kestro_driver_yaskawa", "YaskawaDriver"},
};

}  // namespace

// Driver packages are optional: one that is missing, broken or incomplete is passed over
// in silence and never fails the import of the module.
void import_driver_module(py::module_& drivers, const char* package, const std::vector<std::string>& class_names) {
    py::module_ imported;
    try {
        imported = py::module_::import(package);
    } catch (py::error_already_set&) {
        return;
    }
    // Copying stops at the first missing attribute and keeps what was already copied: a package
    // without "Trigger" still provides Action through Result, but not its driver class.
    auto copy = [&](const char* name) { drivers.attr(name) = imported.attr(name); };
    try {
        for (const char* name : driver_shared_names) copy(name);
        for (const std::string& name : class_names) copy(name.c_str());
    } catch (py::error_already_set&) {}
}

void init_drivers_submodule(py::module_& module) {
    py::module_ drivers = module.def_submodule("drivers", "Drivers sub-module of the Kestro Motion Library.");
    for (const DriverPackage& row : driver_packages) {
        import_driver_module(drivers, row.package, {row.driver_class});
    }
}
