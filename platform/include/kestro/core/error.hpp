#pragma once

#include <stdexcept>
#include <string>

namespace kestro {

// The library's one exception type. Its text frames the category and the message so
// that a traceback shows where the failure came from at a glance.
class KestroError : public std::runtime_error {
public:
    KestroError(const std::string& category, const std::string& message)
        : std::runtime_error("\n[kestro.exception." + category + "]\n\t" + message + "\n"),
          category(category),
          message(message) {}

    std::string category;
    std::string message;
};

// Raised when a project cannot be loaded.
class KestroLoadProjectError : public KestroError {
public:
    using KestroError::KestroError;
};

}  // namespace kestro
