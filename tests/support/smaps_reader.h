#pragma once
// What the kernel's walk of a process's page tables says of each of its
// mappings (/proc/PID/smaps), for tests that compare a figure with the
// kernel's own count. Read by the test itself, so the target is still there.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessivo::testing {

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string path;       // empty for an anonymous mapping
    std::string flags;      // the VmFlags line's words, each followed by a space
    uint64_t anonymous = 0; // bytes
    uint64_t size() const { return end - start; }
};

// Every mapping of the process; empty when its smaps cannot be read.
inline std::vector<Mapping> read_mappings(int32_t process_id) {
    std::vector<Mapping> mappings;
    std::ifstream smaps("/proc/" + std::to_string(process_id) + "/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        const size_t dash = first.find('-');
        if (dash != std::string::npos && first.back() != ':') {
            // "start-end perms offset dev inode [path]"
            Mapping mapping;
            mapping.start = std::stoull(first.substr(0, dash), nullptr, 16);
            mapping.end = std::stoull(first.substr(dash + 1), nullptr, 16);
            std::string perms, offset, device, inode;
            words >> perms >> offset >> device >> inode;
            std::getline(words >> std::ws, mapping.path);
            mappings.push_back(mapping);
        } else if (!mappings.empty() && first == "Anonymous:") {
            uint64_t kb = 0;
            words >> kb;
            mappings.back().anonymous = kb * 1024;
        } else if (!mappings.empty() && first == "VmFlags:") {
            std::string flag;
            while (words >> flag) {
                mappings.back().flags += flag + " ";
            }
        }
    }
    return mappings;
}

// The Anonymous line of the process's smaps_rollup, in bytes; 0 when unread.
inline uint64_t rollup_anonymous_bytes(int32_t process_id) {
    std::ifstream rollup("/proc/" + std::to_string(process_id) + "/smaps_rollup");
    std::string key;
    uint64_t kb = 0;
    while (rollup >> key) {
        if (key == "Anonymous:" && rollup >> kb) {
            return kb * 1024;
        }
    }
    return 0;
}

}  // namespace tessivo::testing
