#pragma once
// The window's command line: what to do before any display is opened.
// Plain C++, no Qt: it is read before QApplication exists.
#include <string>
#include <vector>

namespace tessivo {

enum class CommandAction {
    open_window,   // open the window; watch at once when a process id was given
    show_help,     // print usage_text() on stdout, exit 0
    show_version,  // print version_text() on stdout, exit 0
    fail,          // print error on stderr, exit 2
};

struct CommandLine {
    CommandAction action = CommandAction::open_window;
    std::string process_id_text;  // empty: none given, the window keeps its own
    std::string interval_text;    // empty: none given, the window keeps its own
    std::string error;            // one line, no newline, for CommandAction::fail
};

// Largest interval accepted on the command line: one day, in milliseconds.
inline constexpr long long LONGEST_INTERVAL_MS = 24LL * 60 * 60 * 1000;

// `arguments` leaves out the program name. The first --help or --version wins
// over everything after it; an error stops the reading where it is.
CommandLine read_command_line(const std::vector<std::string>& arguments);

std::string usage_text();
std::string version_text();

}  // namespace tessivo
