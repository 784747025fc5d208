#pragma once
// Reads tessivo-watch's summary the way a person scans it.
#include <regex>
#include <string>
#include <vector>

namespace tessivo::testing {

// The summary's lines that say something grows, by what grows: "open files",
// "heap", "GDI objects", ...
inline std::vector<std::string> growing_lines(const std::string& summary) {
    std::vector<std::string> found;
    const std::regex line("\n  ([a-zA-Z ]+): growing ");
    for (auto it = std::sregex_iterator(summary.begin(), summary.end(), line); it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

}  // namespace tessivo::testing
