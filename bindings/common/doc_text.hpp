#pragma once

#include <initializer_list>
#include <string>
#include <utility>

// A doc text composed from shared pieces: the summary, a "Parameter ``name``:" block per
// parameter and, when there is a result, a "Returns:" block. A piece that runs over several lines
// carries its own four-space indent after each line break.
inline std::string doc_text(const std::string& summary,
                            std::initializer_list<std::pair<const char*, const char*>> parameters,
                            const char* returns = nullptr) {
    std::string out = summary;
    for (const auto& [name, doc] : parameters) out += std::string("\n\nParameter ``") + name + "``:\n    " + doc;
    if (returns != nullptr) out += std::string("\n\nReturns:\n    ") + returns;
    return out;
}
