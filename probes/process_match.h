#pragma once
// Which processes a search by name or by command line finds, and whose they
// are. A name is matched against every name a process goes by, so that a
// long name the kernel cut, a script started through env or its interpreter
// and a program started through a link are all found; since a process can
// take any name it likes, a search finds only the processes of the users
// asked for (by default the searcher's own).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "probes/platform.h"

namespace tessivo {

// Every name the process answers to: the name ps shows (the kernel's, made
// whole from the command line where the kernel cut it at 15 bytes), the
// executable's file name, the file name of the command line's first word,
// the program env was asked to start, and the script an interpreter runs
// ("my-svc" of "python3 -u ./my-svc"). Empty names are left out.
std::vector<std::string> names_of_process(const platform::ProcessFacts& facts);

// Why no process can ever go by `name`, or empty when one can: each name
// above is a file name, which holds no folder separator.
std::string name_refusal(const std::string& name);

// The command line as one text, as `pgrep -f` matches it: the arguments
// joined by spaces; a process without any (a kernel thread) by its kernel name.
std::string command_line_text(const platform::ProcessFacts& facts);

// What a search looks for: a name or a pattern over the command line, of some users.
struct ProcessQuery {
    std::string name;                                 // matched exactly, when not empty
    const platform::CompiledPattern* pattern = nullptr;  // else: matched over command_line_text
    // Whose processes are wanted; empty: anyone's (where the system does not tell users apart).
    std::vector<platform::UserId> users;
};

struct FoundProcess {
    int32_t process_id = 0;
    uint64_t start_time = 0;
    platform::UserId user = platform::NO_USER;
    std::string name;  // the name ps shows
};

// Whether the facts answer the query, users aside.
bool process_matches(const ProcessQuery& query, const platform::ProcessFacts& facts);

struct SearchResult {
    std::vector<FoundProcess> wanted;  // of the query's users, the oldest first (earliest start, then lowest id)
    std::vector<FoundProcess> others;  // that match but belong to other users, the oldest first
};

// Searches the system's processes now. `passed_over` tells the ids not to
// look at (those already watched: nothing of them is read); the searcher's
// own process is left out.
SearchResult find_processes(const ProcessQuery& query, const std::function<bool(int32_t)>& passed_over);

// "of user root", "of users root and redis": whose processes a search finds.
std::string users_text(const std::vector<platform::UserId>& users);

}  // namespace tessivo
