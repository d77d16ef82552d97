#pragma once

namespace kestro {

// True when the interpreter's version text is for the version the module was built for:
// it begins with `compiled` and the next character is not a digit ("3.11" never admits "3.110").
bool interpreter_version_accepted(const char* compiled, const char* runtime);

}  // namespace kestro
