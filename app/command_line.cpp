/*
 * Turns the program's arguments into one CommandLine answer before any display exists: help,
 * version, a failure message, or the process id and interval texts to open the window with.
 * read_command_line reads the arguments left to right, splits joined forms such as "-p42" into a
 * name and a value, and checks each value with is_whole_number_in_range. failure prefixes the
 * program name to a message, and quoted() escapes any user text placed in it. usage_text and
 * version_text only build the strings that the caller prints.
 */
#include "app/command_line.h"

#include <cstdio>

namespace tessivo {

namespace {

constexpr const char* PROGRAM = "tessivo";

// A value typed by the user goes back into a message: control characters and
// bytes outside printable ASCII are shown as \xNN, so it cannot break the line.
std::string quoted(const std::string& text) {
    std::string shown = "'";
    for (const unsigned char c : text) {
        // Backslash and the quote are escaped too, so the shown text cannot be mistaken for an
        // escape or the closing quote; a tab becomes \x09.
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
            shown += static_cast<char>(c);
        } else {
            // The five bytes are the backslash, x, two hex digits and the terminator.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            shown += escape;
        }
    }
    return shown + "'";
}

// A whole number from 1 to `largest`, decimal digits only (no sign, no spaces).
bool is_whole_number_in_range(const std::string& text, long long largest) {
    // At most 18 digits keeps value * 10 + digit below the long long limit, so the loop cannot
    // overflow. Leading zeros count toward the 18, and "007" passes as 7.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= largest;
}

CommandLine failure(std::string message) {
    CommandLine result;
    result.action = CommandAction::fail;
    result.error = std::string(PROGRAM) + ": " + message;
    return result;
}

}  // namespace

CommandLine read_command_line(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            // Clearing the result drops any process id or interval read before it.
            result = {};
            result.action = CommandAction::show_help;
            return result;
        }
        if (argument == "--version") {
            result = {};
            result.action = CommandAction::show_version;
            return result;
        }

        // An option with a value: "--pid 42", "--pid=42", "-p 42" or "-p42".
        std::string name = argument;
        std::string value;
        bool has_value = false;
        // Only these two long options take "="; "--pid=" gives an empty value, which then fails
        // the number check.
        if (argument.rfind("--pid=", 0) == 0 || argument.rfind("--interval=", 0) == 0) {
            const std::size_t equals = argument.find('=');
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        } else if (argument.size() > 2 && (argument.rfind("-p", 0) == 0 || argument.rfind("-i", 0) == 0)) {
            name = argument.substr(0, 2);
            value = argument.substr(2);
            has_value = true;
        }
        const bool is_pid = name == "--pid" || name == "-p";
        const bool is_interval = name == "--interval" || name == "-i";
        if (!is_pid && !is_interval) {
            if (!argument.empty() && argument[0] == '-') {
                return failure("unknown option " + quoted(argument) + " (see tessivo --help)");
            }
            return failure("unexpected argument " + quoted(argument) +
                           " (give the process id with --pid; see tessivo --help)");
        }
        // The next argument is taken even when it starts with '-', so "-p -i" fails the number
        // check on "-i".
        if (!has_value) {
            if (i + 1 == arguments.size()) {
                return failure("option " + name + " needs a value (see tessivo --help)");
            }
            value = arguments[++i];
        }
        if (is_pid) {
            // 0x7fffffff is the largest signed 32-bit value.
            if (!is_whole_number_in_range(value, 0x7fffffff)) {
                return failure("--pid needs a process id, a whole number above 0, not " + quoted(value));
            }
            // The text is kept rather than a number, and a repeated option overwrites it, so "-p 1
            // -p 2" keeps "2".
            result.process_id_text = value;
        } else {
            if (!is_whole_number_in_range(value, LONGEST_INTERVAL_MS)) {
                return failure("--interval needs a whole number of milliseconds from 1 to " +
                               std::to_string(LONGEST_INTERVAL_MS) + ", not " + quoted(value));
            }
            result.interval_text = value;
        }
    }
    // With no arguments, this is open_window with both texts empty.
    return result;
}

std::string usage_text() {
    return "Usage: tessivo [OPTIONS]\n"
           "Watch one running process for memory growth and CPU load, in a window (X11).\n"
           "\n"
           "  -p, --pid PID        fill in the process id and start watching at once\n"
           "  -i, --interval MS    sampling interval in milliseconds (default 300)\n"
           "  -h, --help           print this help and exit\n"
           "      --version        print the version and exit\n"
           "\n"
           "Each run writes a log (GBK text, CR LF) into the folder \xe5\x86\x85\xe5\xad\x98"
           "CPU\xe7\x9b\x91\xe6\x8e\xa7\xe8\xae\xb0\xe5\xbd\x95 beside the\n"
           "executable when it can be written there, otherwise under\n"
           "$XDG_DATA_HOME/tessivo/ (~/.local/share/tessivo/). An installed tessivo always\n"
           "uses the latter. Without a display, use tessivo-watch. See tessivo(1).\n";
}

std::string version_text() { return std::string(PROGRAM) + " " + TESSIVO_VERSION + "\n"; }

}  // namespace tessivo
