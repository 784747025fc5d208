#pragma once
// Runs a program with its standard error on a pseudo-terminal, as a person
// at a terminal sees it, and its standard output to nothing.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace tessivo::testing {

// `command` is argv, command[0] a path; `environment` is "NAME=value" lines.
// `err` is what the terminal received until the program ended, as it came
// (a line ends in CR LF); `out` stays empty.
inline ProgramResult run_on_terminal(const std::vector<std::string>& command,
                                     const std::vector<std::string>& environment) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ProgramResult result;
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return result;
    }
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nothing, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
    const pid_t pid = start_program(command, environment, actions);
    const bool failed = pid == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(terminal);
    ::close(nothing);
    char buffer[4096];
    // Read until the program's end closes the terminal's last other end (EIO).
    for (ssize_t got; !failed && (got = ::read(master, buffer, sizeof buffer)) > 0;) {
        result.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    if (!failed) {
        result.started = ::waitpid(pid, &result.status, 0) == pid;
    }
    return result;
}

}  // namespace tessivo::testing
