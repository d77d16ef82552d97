// The cheapest calls the binding layer can make, as yardsticks for the benchmarks.
#include <pybind11/pybind11.h>

PYBIND11_MODULE(kestro_bench_probe, m) {
    m.def("noop", [] {});
}
