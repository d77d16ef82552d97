#pragma once

#include "io/read_file.hpp"

// Strict reading of the JSON documents the library defines (project files, motion plans): every
// fault names the file and the JSON path of the value at fault, e.g. `robots[1].model`, and a key
// that nothing reads is a fault too, so a misspelt setting never passes silently.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kestro/scene/frame.hpp"

namespace kestro::detail {

// Where a document came from and how its faults are raised.
struct JsonSource {
    std::string file;
    // Throws the exception of the document's kind with the message given.
    std::function<void(const std::string&)> raise;

    [[noreturn]] void fail(const std::string& path, const std::string& what) const;
};

// Reads a whole file and parses it; a file that cannot be read or parsed, or that holds more
// than `max_document_bytes`, is a fault of the document (empty path).
nlohmann::json read_json_file(const std::filesystem::path& file, const JsonSource& source);

class JsonNode {
public:
    JsonNode(const JsonSource& source, const nlohmann::json& value, std::string path)
        : source_(&source), value_(&value), path_(std::move(path)) {}

    const std::string& path() const { return path_; }
    const nlohmann::json& value() const { return *value_; }
    const JsonSource& source() const { return *source_; }
    [[noreturn]] void fail(const std::string& what) const { source_->fail(path_, what); }

    bool is_string() const { return value_->is_string(); }
    bool is_array() const { return value_->is_array(); }
    bool is_object() const { return value_->is_object(); }

    std::string text() const;           // a string
    std::string name() const;           // a non-empty string
    double number() const;              // a finite number
    double non_negative() const;        // a finite number >= 0
    float single() const;               // a finite number that a 32-bit float holds
    float non_negative_single() const;  // the same, >= 0
    std::size_t count() const;          // an integer >= 0
    bool boolean() const;
    std::vector<double> numbers() const;  // an array of finite numbers
    std::vector<std::string> strings() const;
    template <std::size_t N>
    std::array<double, N> fixed_numbers() const {
        const std::vector<double> values = numbers();
        if (values.size() != N)
            fail("must hold " + std::to_string(N) + " numbers, not " + std::to_string(values.size()));
        std::array<double, N> result{};
        std::copy(values.begin(), values.end(), result.begin());
        return result;
    }
    // 16 numbers of a rigid transform, column by column (the order of `Frame.matrix`); a rounded
    // rotation is made rigid (scene/rigid_pose.hpp).
    Frame pose() const;
    std::vector<JsonNode> items() const;  // the elements of an array
    JsonNode at(std::size_t index) const;

private:
    const JsonSource* source_;
    const nlohmann::json* value_;
    std::string path_;
};

// An object whose keys are all accounted for: `finish` fails on the first key nothing read.
class JsonObject {
public:
    explicit JsonObject(const JsonNode& node);

    const JsonNode& node() const { return node_; }
    const std::string& path() const { return node_.path(); }
    [[noreturn]] void fail(const std::string& what) const { node_.fail(what); }

    bool has(const std::string& key) const;
    JsonNode required(const std::string& key);
    std::optional<JsonNode> optional(const std::string& key);
    void finish() const;

private:
    std::string child_path(const std::string& key) const;

    JsonNode node_;
    std::set<std::string> read_;
};

}  // namespace kestro::detail
