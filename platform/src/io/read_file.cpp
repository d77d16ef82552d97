#include "io/read_file.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kestro::detail {

std::expected<std::string, std::string> read_file(const std::filesystem::path& file, std::size_t max_bytes) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        return std::unexpected("it is a directory");
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) {
        return std::unexpected(std::string("cannot open it: ") + std::strerror(errno));
    }
    std::string text;
    std::array<char, 1 << 16> buffer;
    std::size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        if (count > max_bytes - text.size()) {
            return std::unexpected("it is larger than " + std::to_string(max_bytes) + " bytes");
        }
        text.append(buffer.data(), count);
    }
    if (std::ferror(in.get())) {
        return std::unexpected(std::string("cannot read it: ") + std::strerror(errno));
    }
    return text;
}

}  // namespace kestro::detail
