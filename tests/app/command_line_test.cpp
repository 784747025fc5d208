// The window's command line: the reading of the options, and the real program
// answering --help, --version and bad options with no display at all.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace tessivo {
namespace {

// One row of the read test: the arguments without the program name, the action expected, and the
// two option texts as read, each empty when the option is not given.
struct ReadCase {
    const char* name;
    std::vector<std::string> arguments;
    CommandAction action;
    std::string process_id_text;
    std::string interval_text;
    // Checked only for failing rows, and only as a substring, so a row need not repeat the whole
    // error line.
    std::string error_part;  // a piece the error line must hold
};

TEST(CommandLineTest, ReadsTheOptionsInTheirUsualFormsAndRejectsTheRest) {
    using A = CommandAction;
    // The accepted rows mark the bounds: a process id from 1 to 2147483647, the largest 32-bit
    // signed value, and an interval from 1 to 86400000 ms, one day; one past either bound fails,
    // and so does any sign, unit or letter.
    const ReadCase cases[] = {
        {"no arguments open the window as it is", {}, A::open_window, "", "", ""},
        {"long pid and interval", {"--pid", "42", "--interval", "100"}, A::open_window, "42", "100", ""},
        {"with equals signs", {"--pid=42", "--interval=100"}, A::open_window, "42", "100", ""},
        {"short forms apart", {"-p", "42", "-i", "100"}, A::open_window, "42", "100", ""},
        {"short forms joined", {"-p42", "-i100"}, A::open_window, "42", "100", ""},
        {"the last of a repeated option counts", {"-p", "1", "-p", "2"}, A::open_window, "2", "", ""},
        {"interval up to one day", {"-i", "86400000"}, A::open_window, "", "86400000", ""},
        {"largest process id", {"-p", "2147483647"}, A::open_window, "2147483647", "", ""},
        {"help", {"--help"}, A::show_help, "", "", ""},
        {"short help after other options", {"-p", "42", "-h"}, A::show_help, "", "", ""},
        {"version wins over a later bad option", {"--version", "--bogus"}, A::show_version, "", "", ""},
        {"unknown long option", {"--bogus"}, A::fail, "", "", "unknown option '--bogus'"},
        {"unknown short option", {"-x"}, A::fail, "", "", "unknown option '-x'"},
        {"a bare number", {"42"}, A::fail, "", "", "unexpected argument '42'"},
        {"pid without its value", {"--pid"}, A::fail, "", "", "--pid needs a value"},
        {"interval without its value", {"-p", "4", "-i"}, A::fail, "", "", "-i needs a value"},
        {"pid zero", {"--pid", "0"}, A::fail, "", "", "not '0'"},
        {"negative pid", {"--pid=-5"}, A::fail, "", "", "not '-5'"},
        {"pid beyond the id range", {"-p", "2147483648"}, A::fail, "", "", "not '2147483648'"},
        {"pid with a sign", {"-p", "+5"}, A::fail, "", "", "not '+5'"},
        {"pid with letters", {"-p", "12ab"}, A::fail, "", "", "not '12ab'"},
        {"empty pid", {"--pid="}, A::fail, "", "", "not ''"},
        {"interval zero", {"-i", "0"}, A::fail, "", "", "from 1 to 86400000, not '0'"},
        {"interval over a day", {"-i", "86400001"}, A::fail, "", "", "not '86400001'"},
        {"interval with a unit", {"--interval", "300ms"}, A::fail, "", "", "not '300ms'"},
        {"huge interval digits", {"-i", "99999999999999999999999"}, A::fail, "", "", "not '9999"},
        {"control characters are shown escaped", {"--pid", "1\n\x1b[2J"}, A::fail, "", "",
         "not '1\\x0a\\x1b[2J'"},
        {"bytes beyond ASCII are shown escaped", {"--b\xc3\xa4r"}, A::fail, "", "", "'--b\\xc3\\xa4r'"},
    };
    for (const ReadCase& c : cases) {
        // SCOPED_TRACE puts the row's name in any failure, since every row shares the same
        // expectations.
        SCOPED_TRACE(c.name);
        const CommandLine line = read_command_line(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.process_id_text, c.process_id_text);
        EXPECT_EQ(line.interval_text, c.interval_text);
        // Every error is one line that opens with "tessivo: "; the row with a newline and an
        // escape sequence shows such bytes come back as \x escapes, so an argument cannot split or
        // recolour the line.
        if (c.action == A::fail) {
            // rfind from position 0 can only match at the start, which makes this a starts-with
            // check.
            EXPECT_EQ(line.error.rfind("tessivo: ", 0), 0u) << line.error;
            EXPECT_NE(line.error.find(c.error_part), std::string::npos) << line.error;
            EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
        } else {
            // An action that succeeds carries no error text at all.
            EXPECT_EQ(line.error, "");
        }
    }
}

struct ProgramCase {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out_start;  // what stdout begins with
    // Compared whole, except for exit status 1, where only the display message is looked for.
    std::string err;        // stderr exactly
};

// The real program, started with no DISPLAY and no platform chosen: everything
// here must be answered before Qt looks for a display.
TEST(CommandLineTest, TheProgramAnswersWithoutADisplay) {
    // TESSIVO_SUPPORT_DIR comes from the build and names the folder holding the built program.
    const std::string program = std::string(TESSIVO_SUPPORT_DIR) + "/tessivo";
    const ProgramCase cases[] = {
        {"help", {"--help"}, 0, "Usage: tessivo [OPTIONS]\n", ""},
        {"version", {"--version"}, 0, "tessivo " TESSIVO_VERSION "\n", ""},
        {"unknown option", {"--bogus"}, 2, "", "tessivo: unknown option '--bogus' (see tessivo --help)\n"},
        {"bad interval", {"-p", "1", "-i", "x"}, 2, "",
         "tessivo: --interval needs a whole number of milliseconds from 1 to 86400000, not 'x'\n"},
        {"good options still need a display", {"--pid", "1"}, 1, "", ""},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> command{program};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        // The environment holds only PATH, so the program starts without DISPLAY; a good command
        // line must then end with status 1, a bad one with 2, and help or version with 0.
        const testing::ProgramResult result = testing::run_program(command, {"PATH=/usr/bin:/bin"});
        // A program ended by a signal has no exit code to compare, so the row stops here.
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_code(), c.exit_code);
        EXPECT_EQ(result.out.rfind(c.out_start, 0), 0u) << result.out;
        if (c.exit_code == 1) {
            // Only the mention of the missing display is required; the rest of that message is not
            // fixed by this test.
            EXPECT_NE(result.err.find("no X display"), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionAndTheLogFolders) {
    const std::string help = usage_text();
    // The help must name the log folders and the watcher program as well as every option.
    for (const char* part : {"--pid PID", "--interval MS", "--help", "--version", "~/.local/share/tessivo/",
                             "内存CPU监控记录", "tessivo-watch"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The same text the real program printed for --version in the test above, with its line break.
    EXPECT_EQ(version_text(), "tessivo " TESSIVO_VERSION "\n");
}

}  // namespace
}  // namespace tessivo
