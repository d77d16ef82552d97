// "*.kestro-plan" motion plans: named joint-space paths that the search tries before it samples.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "io/json_reader.hpp"
#include "kestro/core/error.hpp"
#include "kestro/planner/planner.hpp"

namespace kestro {

// Reads a JSON motion-plan file and stores its joint-space paths under their motion names. Each
// failed check throws KestroError through the source callback, with the file name in the message:
// the format must be "kestro-plan", the version must be the unsigned number 1, and every path
// entry needs a motion name and at least two positions, each a non-empty list of numbers as long
// as the first position. Entries naming the same motion are kept in file order. The whole file is
// parsed before the mutex is taken, so a failure leaves motion_plans_ untouched; then each motion
// in the file has its stored paths replaced, while motions the file does not name keep theirs.
void Planner::load_motion_plan(const std::filesystem::path& file) {
    using detail::JsonNode;
    using detail::JsonObject;
    const detail::JsonSource source{"load_motion_plan: " + file.string(),
                                    [](const std::string& message) { throw KestroError("planner", message); }};
    const nlohmann::json document = detail::read_json_file(file, source);

    JsonObject root(JsonNode(source, document, ""));
    const JsonNode format = root.required("format");
    if (format.text() != "kestro-plan") format.fail("must be \"kestro-plan\"");
    const JsonNode version = root.required("version");
    if (!version.value().is_number_unsigned() || version.count() != 1) version.fail("must be 1");

    std::map<std::string, std::vector<JointPath>> loaded;
    for (const JsonNode& entry : root.required("paths").items()) {
        JsonObject path(entry);
        const std::string motion = path.required("motion").name();
        JointPath positions;
        const JsonNode positions_node = path.required("positions");
        for (const JsonNode& position : positions_node.items()) {
            positions.push_back(position.numbers());
            if (positions.back().empty()) position.fail("must hold at least one joint value");
            if (positions.back().size() != positions.front().size()) {
                position.fail("holds " + std::to_string(positions.back().size()) +
                              " joint values where the first "
                              "position holds " +
                              std::to_string(positions.front().size()));
            }
        }
        if (positions.size() < 2) positions_node.fail("must hold a start and a goal position at least");
        path.finish();
        loaded[motion].push_back(std::move(positions));
    }
    root.finish();

    std::lock_guard lock(mutex_);
    for (auto& [motion, paths] : loaded) motion_plans_.insert_or_assign(motion, std::move(paths));
}

}  // namespace kestro
