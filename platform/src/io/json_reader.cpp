/*
 * Implements strict typed access to parsed JSON. Each JsonNode pairs a value with its path, such
 * as robots[1].model, and with the JsonSource that raises faults. Every accessor checks the
 * value's kind and range and fails with the file, the path and the rule broken. JsonObject records
 * each key fetched through required or optional, so finish can refuse keys nothing read. Nodes
 * hold pointers to the source and into the parsed document, which must outlive them.
 */
#include "io/json_reader.hpp"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "scene/rigid_pose.hpp"

namespace kestro::detail {

namespace {

std::string kind_of(const nlohmann::json& value) { return value.is_null() ? "null" : value.type_name(); }

}  // namespace

// Messages read "file: path: what", e.g. "p.json: robots[0].name: is missing"; an empty path reads
// as "the document".
void JsonSource::fail(const std::string& path, const std::string& what) const {
    raise(file + ": " + (path.empty() ? std::string("the document") : path) + ": " + what);
    throw std::logic_error("JsonSource::raise returned");  // never reached: raise throws
}

nlohmann::json read_json_file(const std::filesystem::path& file, const JsonSource& source) {
    const auto text = detail::read_file(file);
    // Unreadable files and parse errors are both faults of the whole document.
    if (!text) source.fail("", text.error());
    try {
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& parse_error) {
        source.fail("", std::string("is not JSON: ") + parse_error.what());
    }
}

std::string JsonNode::text() const {
    if (!value_->is_string()) fail("must be a string, not " + kind_of(*value_));
    return value_->get<std::string>();
}

std::string JsonNode::name() const {
    std::string result = text();
    if (result.empty()) fail("must not be empty");
    return result;
}

double JsonNode::number() const {
    if (!value_->is_number()) fail("must be a number, not " + kind_of(*value_));
    const double result = value_->get<double>();
    if (!std::isfinite(result)) fail("must be finite");
    return result;
}

double JsonNode::non_negative() const {
    const double result = number();
    if (result < 0.0) fail("must not be negative");
    return result;
}

float JsonNode::single() const {
    const double result = number();
    // Finite values beyond the float range are refused; smaller ones are only rounded.
    if (std::abs(result) > std::numeric_limits<float>::max()) fail("is too large for a 32-bit float");
    return static_cast<float>(result);
}

float JsonNode::non_negative_single() const {
    const float result = single();
    if (result < 0.0f) fail("must not be negative");
    return result;
}

// nlohmann stores non-negative integers as unsigned, so 3 passes while -1 and 3.0 fail.
std::size_t JsonNode::count() const {
    if (!value_->is_number_unsigned()) fail("must be a non-negative integer");
    return value_->get<std::size_t>();
}

bool JsonNode::boolean() const {
    if (!value_->is_boolean()) fail("must be true or false, not " + kind_of(*value_));
    return value_->get<bool>();
}

std::vector<double> JsonNode::numbers() const {
    std::vector<double> result;
    for (const JsonNode& item : items()) result.push_back(item.number());
    return result;
}

std::vector<std::string> JsonNode::strings() const {
    std::vector<std::string> result;
    for (const JsonNode& item : items()) result.push_back(item.text());
    return result;
}

Frame JsonNode::pose() const {
    // Sixteen numbers in column order. rigid_fault returns the reason when the matrix is refused,
    // and an accepted one is passed through made_rigid.
    const std::array<double, 16> data = fixed_numbers<16>();
    const Frame frame = Frame::from_matrix(data);
    if (const std::string fault = rigid_fault(frame); !fault.empty()) {
        fail("must be a rigid transform, column by column: " + fault);
    }
    return made_rigid(frame);
}

std::vector<JsonNode> JsonNode::items() const {
    if (!value_->is_array()) fail("must be an array, not " + kind_of(*value_));
    std::vector<JsonNode> result;
    result.reserve(value_->size());
    // Each element gets its index appended to the path, e.g. points[2].
    for (std::size_t i = 0; i < value_->size(); ++i) result.push_back(at(i));
    return result;
}

JsonNode JsonNode::at(std::size_t index) const {
    return JsonNode(*source_, (*value_)[index], path_ + "[" + std::to_string(index) + "]");
}

JsonObject::JsonObject(const JsonNode& node) : node_(node) {
    if (!node.is_object()) node.fail("must be an object, not " + kind_of(node.value()));
}

std::string JsonObject::child_path(const std::string& key) const {
    // Keys of the root object have no leading dot: "robots", then "robots[0].name".
    return node_.path().empty() ? key : node_.path() + "." + key;
}

bool JsonObject::has(const std::string& key) const { return node_.value().contains(key); }

// Fetching a key marks it read; has does not, so a key only tested with has still fails finish.
JsonNode JsonObject::required(const std::string& key) {
    const auto found = node_.value().find(key);
    if (found == node_.value().end()) node_.source().fail(child_path(key), "is missing");
    read_.insert(key);
    return JsonNode(node_.source(), *found, child_path(key));
}

std::optional<JsonNode> JsonObject::optional(const std::string& key) {
    const auto found = node_.value().find(key);
    if (found == node_.value().end()) return std::nullopt;
    read_.insert(key);
    return JsonNode(node_.source(), *found, child_path(key));
}

void JsonObject::finish() const {
    // Walks every key of the object and fails on the first one not fetched through required or
    // optional.
    for (const auto& [key, value] : node_.value().items()) {
        if (!read_.contains(key)) node_.source().fail(child_path(key), "is not a known key here");
    }
}

}  // namespace kestro::detail
