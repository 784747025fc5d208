#pragma once
// Reads tessivo-watch's summary the way a person scans it.
#include <string>
#include <vector>

namespace tessivo::testing {

// The summary's lines that say something grows, by what grows: "open files",
// "heap", "GDI objects", ... (a line "  NAME: growing ...", NAME of letters
// and spaces).
inline std::vector<std::string> growing_lines(const std::string& summary) {
    std::vector<std::string> found;
    const std::string verdict = ": growing ";
    for (std::size_t at = summary.find(verdict); at != std::string::npos; at = summary.find(verdict, at + 1)) {
        const std::size_t start = summary.rfind('\n', at);
        if (start == std::string::npos || summary.compare(start + 1, 2, "  ") != 0) continue;
        const std::string name = summary.substr(start + 3, at - start - 3);
        if (!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ") ==
                                 std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

}  // namespace tessivo::testing
