/*
 * Stores pinhole camera intrinsics and reads and writes them as JSON. save writes the four
 * parameters under shared key names plus width and height, and refuses non-finite values.
 * load_from_file reads the file, parses it, and requires each of those keys with the right kind of
 * number. A file that save writes can therefore be loaded back.
 */
#include "kestro/robots/camera.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/fail.hpp"
#include "io/read_file.hpp"
#include "io/replace_file.hpp"
#include "kestro/core/error.hpp"

namespace kestro {

namespace {

constexpr Failures fail{"camera"};

// Save and load share these key names, so a saved file reads back field for field.
constexpr const char* focal_x = "focal_length_x";
constexpr const char* focal_y = "focal_length_y";
constexpr const char* center_x = "optical_center_x";
constexpr const char* center_y = "optical_center_y";

}  // namespace

Intrinsics::Intrinsics(double focal_length_x, double focal_length_y, double optical_center_x, double optical_center_y,
                       std::size_t width, std::size_t height)
    : focal_length_x(focal_length_x),
      focal_length_y(focal_length_y),
      optical_center_x(optical_center_x),
      optical_center_y(optical_center_y),
      width(width),
      height(height) {}

Eigen::Matrix3d Intrinsics::as_matrix() const {
    Eigen::Matrix3d k;
    // The comma initializer fills row by row: [[fx, 0, cx], [0, fy, cy], [0, 0, 1]].
    k << focal_length_x, 0.0, optical_center_x, 0.0, focal_length_y, optical_center_y, 0.0, 0.0, 1.0;
    return k;
}

void Intrinsics::save(const std::filesystem::path& file) const {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : {std::pair{focal_x, focal_length_x}, std::pair{focal_y, focal_length_y},
                                     std::pair{center_x, optical_center_x}, std::pair{center_y, optical_center_y}}) {
        // JSON has no NaN or infinity; writing null would make a file that cannot be loaded.
        if (!std::isfinite(value)) {
            fail("save", std::string(key) + " is " + text::number(value) + "; " + file.string() + " is left as it was");
        }
        document[key] = value;  // shortest form that reads back to the same bits
    }
    // Sizes are written as unsigned integers, the only kind that count accepts when loading.
    document["width"] = width;
    document["height"] = height;
    // The JSON is indented by two spaces and ends in a newline; replace_file is given "camera" and
    // "save" for its failure messages.
    detail::replace_file(file, document.dump(2) + "\n", "camera", "save");
}

Intrinsics Intrinsics::load_from_file(const std::filesystem::path& file) {
    const auto text = detail::read_file(file);
    if (!text) {
        fail("load_from_file", "cannot read " + file.string() + ": " + text.error());
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& error) {
        fail("load_from_file", file.string() + " is not JSON: " + error.what());
    }
    if (!document.is_object()) {
        fail("load_from_file", file.string() + " must hold a JSON object");
    }
    // Accepts any JSON number, integers included, as a double.
    const auto number = [&](const char* key) {
        const auto found = document.find(key);
        if (found == document.end() || !found->is_number()) {
            fail("load_from_file", file.string() + " lacks the number \"" + key + "\"");
        }
        return found->get<double>();
    };
    const auto count = [&](const char* key) {
        const auto found = document.find(key);
        // is_number_unsigned rejects negatives and anything written with a fraction: both -1 and
        // 640.0 fail.
        if (found == document.end() || !found->is_number_unsigned()) {
            fail("load_from_file", file.string() + " lacks the non-negative integer \"" + key + "\"");
        }
        return found->get<std::size_t>();
    };
    // C++ leaves the order of argument evaluation unspecified, so which missing key is reported
    // first is not fixed.
    return Intrinsics(number(focal_x), number(focal_y), number(center_x), number(center_y), count("width"),
                      count("height"));
}

Camera::Camera(const std::string& model, const std::string& name, const Frame& origin, const Intrinsics& intrinsics)
    : model(model), intrinsics(intrinsics) {
    this->name = name;
    this->origin = origin;
}

}  // namespace kestro
