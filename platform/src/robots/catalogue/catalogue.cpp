#include "robots/catalogue/catalogue.hpp"

#include <algorithm>
#include <vector>

namespace kestro::catalogue {

// The makers' files each keep their rows in registration order, and the makers follow each other
// in that order too, so concatenating them gives the catalogue's order.
std::span<const ArmModelRow> rows() {
    static const std::vector<ArmModelRow> all = [] {
        std::vector<ArmModelRow> rows;
        for (const auto maker : {abb_rows, fanuc_rows, flexiv_rows, franka_rows, kinova_rows, kuka_rows, mecademic_rows,
                                 ufactory_rows, universal_rows, yaskawa_rows, yumi_arm_rows})
            std::ranges::copy(maker(), std::back_inserter(rows));
        return rows;
    }();
    return all;
}

const ArmModelRow* find_row(std::string_view name) {
    const auto all = rows();
    const auto found = std::ranges::find(all, name, &ArmModelRow::name);
    return found == all.end() ? nullptr : &*found;
}

}  // namespace kestro::catalogue
