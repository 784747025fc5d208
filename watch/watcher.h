#pragma once
// One run of tessivo-watch, from the command line to the exit status.
#include <string>
#include <vector>

namespace tessivo::watch {

// Exit statuses of the watcher's own (the command's status passes through).
inline constexpr int EXIT_RUN_FAILED = 1;     // a target or log folder that cannot be used
inline constexpr int EXIT_USAGE = 2;          // a command line that cannot be read
inline constexpr int EXIT_VERDICT = 3;        // a memory trend ended with a --fail-on verdict
inline constexpr int EXIT_CANNOT_RUN = 126;   // the command exists but cannot be run
inline constexpr int EXIT_NOT_FOUND = 127;    // there is no such command

// `arguments` without the program's own name. Writes readings to standard
// output, messages and the summary to standard error, and returns the status
// to exit with.
int watch_main(const std::vector<std::string>& arguments);

}  // namespace tessivo::watch
