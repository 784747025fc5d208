// The command line of tessivo-watch: what each form asks for, and the one-line
// error of each mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/options.h"

namespace tessivo::watch {
namespace {

using Args = std::vector<std::string>;

// One row of the run table: arguments that must parse to Request::run, and the options they must
// give. Only the fields compared in the loop below are checked, so metrics, label and trace fields
// set here would go unchecked.
struct RunCase {
    const char* shows;
    Args arguments;
    WatchOptions expected;
};

// Builds the expected options for one PID and leaves every other field at the WatchOptions
// defaults. The typed text is stored beside the number because the parser keeps both: "0042" gives
// the id 42 and the text "0042".
WatchOptions pid_options(int32_t pid, const std::string& text) {
    WatchOptions options;
    options.process_ids = {pid};
    options.process_id_texts = {text};
    return options;
}

// Every case must parse to a run request whose compared fields equal the expected ones. Expected
// values built once here are shared: "all" is reached by three spellings, with separate values,
// with =, and with short options.
TEST(CommandLine, ReadsEveryFormOfTheOptions) {
    WatchOptions defaults = pid_options(1234, "1234");
    WatchOptions all = defaults;
    // A bare interval is read as milliseconds, so "--interval 50" and "-i50" both give 50.
    all.interval_ms = 50;
    // A bare duration is read as seconds, so "--duration=90" and "90s" both give 90'000 ms.
    all.duration_ms = 90'000;
    all.change_only = true;
    all.log_dir = "/tmp/logs";
    all.csv_path = "-";
    all.children = true;
    all.quiet = true;
    WatchOptions interval_10 = defaults;
    interval_10.interval_ms = 10;
    WatchOptions change_quiet = defaults;
    change_quiet.change_only = true;
    change_quiet.quiet = true;
    WatchOptions command;
    // Everything after -- is kept verbatim as the command, including "--interval" and "5", which
    // must not be read as an option of the watcher.
    command.command = {"sleep", "1", "--interval", "5"};
    WatchOptions command_with = command;
    // "-d 30m" is 30 × 60'000 = 1'800'000 ms.
    command_with.duration_ms = 30 * 60'000;
    command_with.csv_path = "out.csv";
    // When -i 10 comes before --interval=20, the later value replaces the earlier one.
    WatchOptions last_wins = defaults;
    last_wins.interval_ms = 20;
    WatchOptions leading_zeros = pid_options(42, "0042");

    const std::vector<RunCase> cases = {
        {"a pid alone takes the defaults", {"1234"}, defaults},
        {"long options with separate values",
         {"--interval", "50", "--duration", "90s", "--change-only", "--log-dir", "/tmp/logs", "--csv",
          "-", "--children", "--quiet", "1234"},
         all},
        {"long options with =",
         {"--interval=50", "--duration=90", "--change-only", "--log-dir=/tmp/logs", "--csv=-",
          "--children", "--quiet", "1234"},
         all},
        {"short options, value joined and separate",
         {"-i50", "-d", "90s", "-c", "--log-dir", "/tmp/logs", "--csv", "-", "--children", "-q", "1234"},
         all},
        {"options after the pid", {"1234", "-i", "10"}, interval_10},
        {"grouped short flags", {"-cq", "1234"}, change_quiet},
        {"grouped flags ending in a value", {"-cqi", "10", "1234"}, [] {
             // In "-cqi 10", c and q are flags, and i, last in the group, takes the next argument
             // "10" as its value.
             WatchOptions o = pid_options(1234, "1234");
             o.change_only = o.quiet = true;
             o.interval_ms = 10;
             return o;
         }()},
        {"unambiguous abbreviation", {"--int=10", "--chi", "1234"}, [] {
             // "--int" and "--chi" each begin only one option name, so they stand for --interval
             // and --children. "--c" and "--ch" are refused in the error table because they begin
             // more than one.
             WatchOptions o = pid_options(1234, "1234");
             o.interval_ms = 10;
             o.children = true;
             return o;
         }()},
        {"a later option wins", {"-i", "10", "--interval=20", "1234"}, last_wins},
        {"everything after -- is the command, options too", {"--", "sleep", "1", "--interval", "5"}, command},
        {"options before --", {"-d", "30m", "--csv", "out.csv", "--", "sleep", "1", "--interval", "5"},
         command_with},
        {"the pid text is kept as typed", {"0042"}, leading_zeros},
        {"several pids, in order", {"7", "-q", "0042", "9"}, [] {
             // PIDs may be split by options and keep their order, and the texts stay parallel to
             // the numbers: "0042" is 42 here.
             WatchOptions o = pid_options(7, "7");
             o.process_ids = {7, 42, 9};
             o.process_id_texts = {"7", "0042", "9"};
             o.quiet = true;
             return o;
         }()},
        {"a pattern of two users, by name and by number", {"--match", "^python3 .*svc", "-u", "root", "--user=4000000"},
         [] {
             // A user given by name is resolved to its id (root to 0), and a number is expected to
             // be taken as given. user_texts keeps both spellings in order.
             WatchOptions o;
             o.match = "^python3 .*svc";
             o.users = {0, 4000000};
             o.user_texts = {"root", "4000000"};
             return o;
         }()},
        {"a name, every process of it, both verdicts",
         {"-n", "python3", "--all", "--fail-on=growing", "--fail-on", "shrinking"}, [] {
             // --fail-on may be given twice with different values, and each sets its own flag.
             // This differs from --interval, where the later value replaces the earlier.
             WatchOptions o;
             o.name = "python3";
             o.all = true;
             o.fail_on_growing = o.fail_on_shrinking = true;
             return o;
         }()},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.shows);
        // Each case parses on its own, so no parser state is carried from one case to the next.
        const CommandLine line = parse_command_line(c.arguments);
        // An ASSERT here ends only this case, and prints the parser's one-line error so that a
        // wrongly refused form shows why.
        ASSERT_EQ(line.request, Request::run) << line.error;
        const WatchOptions& got = line.options;
        // The fields are compared one by one instead of as a whole, so a failure names the field
        // that differs.
        EXPECT_EQ(got.interval_ms, c.expected.interval_ms);
        EXPECT_EQ(got.duration_ms, c.expected.duration_ms);
        EXPECT_EQ(got.change_only, c.expected.change_only);
        EXPECT_EQ(got.log_dir, c.expected.log_dir);
        EXPECT_EQ(got.csv_path, c.expected.csv_path);
        EXPECT_EQ(got.children, c.expected.children);
        EXPECT_EQ(got.quiet, c.expected.quiet);
        EXPECT_EQ(got.process_ids, c.expected.process_ids);
        EXPECT_EQ(got.process_id_texts, c.expected.process_id_texts);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.match, c.expected.match);
        EXPECT_EQ(got.users, c.expected.users);
        EXPECT_EQ(got.user_texts, c.expected.user_texts);
        EXPECT_EQ(got.all, c.expected.all);
        EXPECT_EQ(got.fail_on_growing, c.expected.fail_on_growing);
        EXPECT_EQ(got.fail_on_shrinking, c.expected.fail_on_shrinking);
        EXPECT_EQ(got.command, c.expected.command);
    }
}

// A help or version request succeeds even with no PID, and help wins over anything around it:
// options, a PID after -h, or a --version given before it.
TEST(CommandLine, HelpAndVersionNeedNoTarget) {
    EXPECT_EQ(parse_command_line({"--help"}).request, Request::help);
    EXPECT_EQ(parse_command_line({"-h"}).request, Request::help);
    EXPECT_EQ(parse_command_line({"-i", "5", "-h", "1234"}).request, Request::help);
    EXPECT_EQ(parse_command_line({"--version"}).request, Request::version);
    EXPECT_EQ(parse_command_line({"--version", "--help"}).request, Request::help);
    EXPECT_NE(help_text().find("--interval"), std::string::npos);
    // rfind with a start of 0 can match only at position 0, so this checks that the version text
    // begins with the program name and a space.
    EXPECT_EQ(version_text().rfind("tessivo-watch ", 0), 0u);
}

// One refused command line: error_holds is a part the error must contain, not the whole message.
struct ErrorCase {
    const char* shows;
    Args arguments;
    const char* error_holds;
};

// Each mistake must give Request::error with a message holding the expected words on one line.
// Some rows are worked limits: 86400001 is one millisecond over a day (86'400'000), and 4294967297
// is 2^32 + 1, past 32 bits. "-5" is read as an unknown option, not as a negative PID.
TEST(CommandLine, EachMistakeGivesOneLine) {
    const std::vector<ErrorCase> cases = {
        {"nothing to watch", {}, "no PID given"},
        {"unknown long option", {"--frobnicate", "1"}, "unknown option '--frobnicate'"},
        {"unknown short option", {"-x", "1"}, "unknown option '-x'"},
        {"unknown letter in a group", {"-cz", "1"}, "unknown option '-z'"},
        {"ambiguous abbreviation", {"--c", "1"}, "ambiguous option '--c'"},
        {"a value for a flag", {"--quiet=yes", "1"}, "option --quiet takes no value"},
        {"a missing value", {"1", "--interval"}, "option --interval needs a value"},
        {"a missing short value", {"1", "-d"}, "option -d needs a value"},
        {"zero interval", {"-i", "0", "1"}, "invalid interval '0'"},
        {"negative interval", {"--interval=-5", "1"}, "invalid interval '-5'"},
        {"fractional interval", {"-i", "2.5", "1"}, "invalid interval '2.5'"},
        {"interval with a fraction of a unit", {"-i", "1.5s", "1"}, "invalid interval '1.5s'"},
        {"interval with an unknown unit", {"-i", "300us", "1"}, "invalid interval '300us'"},
        {"interval over a day", {"-i", "1d1ms", "1"}, "invalid interval '1d1ms'"},
        {"interval of no time", {"-i", "0s", "1"}, "invalid interval '0s'"},
        {"interval above a day", {"-i", "86400001", "1"}, "invalid interval '86400001'"},
        {"interval beyond 64 bits", {"-i", "99999999999999999999999", "1"}, "invalid interval"},
        {"empty interval", {"--interval=", "1"}, "invalid interval ''"},
        {"duration with an unknown unit", {"-d", "5w", "1"}, "invalid duration '5w'"},
        {"duration of zero", {"-d", "0s", "1"}, "invalid duration '0s'"},
        {"duration with a fraction", {"-d", "1.5h", "1"}, "invalid duration '1.5h'"},
        {"duration with a unit only", {"-d", "h", "1"}, "invalid duration 'h'"},
        {"duration with a trailing number", {"-d", "1h30", "1"}, "invalid duration '1h30'"},
        {"duration too long", {"-d", "99999999999999d", "1"}, "invalid duration"},
        {"empty log folder", {"--log-dir=", "1"}, "option --log-dir needs a non-empty value"},
        {"empty csv file", {"--csv", "", "1"}, "option --csv needs a non-empty value"},
        {"a pid of zero", {"0"}, "not a process id: '0'"},
        {"a negative pid", {"-5"}, "unknown option '-5'"},
        {"an abbreviation of two options", {"--ch", "1"}, "ambiguous option '--ch'"},
        {"a pid with letters", {"12ab"}, "not a process id: '12ab'"},
        {"a pid beyond 32 bits", {"4294967297"}, "not a process id: '4294967297'"},
        {"a lone dash", {"-"}, "not a process id: '-'"},
        {"a command without --", {"sleep", "5"}, "not a process id: 'sleep'"},
        {"a program name as pid", {"firefox"}, "give --name 'firefox'; to start a command, put it after --"},
        {"both pid and command", {"1234", "--", "sleep", "1"}, "either a PID or -- COMMAND"},
        {"a pid given twice", {"12", "13", "12"}, "process id 12 is given twice"},
        {"a pid among names", {"-n", "x", "12"}, "either --name or PIDs, not both: unexpected '12'"},
        {"a name and a command", {"--name=x", "--", "sleep", "1"}, "either --name or -- COMMAND"},
        {"all without a name", {"--all", "12"}, "--all watches every process of a name: give --name NAME (or --match"},
        {"a name with a folder in it", {"--name", "/usr/bin/redis"}, "no process can be named '/usr/bin/redis': a name is a file name"},
        {"a name and a pattern", {"--name", "x", "--match", "y"}, "give either --name or --match, not both"},
        {"a pattern that is none", {"--match", "a(b"}, "invalid pattern 'a(b' for --match: "},
        {"a pattern among pids", {"--match", "x", "12"}, "either --match or PIDs, not both"},
        {"a pattern and a command", {"--match", "x", "--", "sleep", "1"}, "either --match or -- COMMAND"},
        {"a user without a name", {"--user", "root", "12"}, "--user chooses whose processes a name finds"},
        {"a user no account has", {"--user", "no-such-user-anywhere", "--name", "x"}, "no user named 'no-such-user-anywhere'"},
        {"an empty name", {"--name="}, "option --name needs a non-empty value"},
        {"a verdict no trend has", {"--fail-on", "leaking", "1"}, "option --fail-on takes growing or shrinking, not 'leaking'"},
        {"no command after --", {"--"}, "no command after --"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.shows);
        const CommandLine line = parse_command_line(c.arguments);
        ASSERT_EQ(line.request, Request::error);
        EXPECT_NE(line.error.find(c.error_holds), std::string::npos) << line.error;
        // A line feed anywhere in the error would make it more than one line on the terminal.
        EXPECT_EQ(line.error.find('\n'), std::string::npos);
    }
}

// --metrics and --label are checked apart from the run table because that table does not compare
// them. Labels keep the order they were given in, and a value may hold a space, as in "eu 1".
TEST(CommandLine, TheMetricsFileAndItsLabels) {
    struct Case {
        const char* shows;
        Args arguments;
        std::string path;
        std::vector<std::pair<std::string, std::string>> labels;
    };
    const std::vector<Case> cases = {
        {"no metrics by default", {"1234"}, "", {}},
        {"a file alone", {"--metrics", "/var/lib/node/t.prom", "1234"}, "/var/lib/node/t.prom", {}},
        {"labels in the order given, = forms",
         {"--label=service=api", "--metrics=t.prom", "--label", "zone=eu 1", "1234"},
         "t.prom",
         {{"service", "api"}, {"zone", "eu 1"}}},
        {"with a command", {"--metrics", "t.prom", "--label", "job_kind=ci", "--", "make", "check"},
         "t.prom",
         {{"job_kind", "ci"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const CommandLine line = parse_command_line(c.arguments);
        ASSERT_EQ(line.request, Request::run) << line.error;
        EXPECT_EQ(line.options.metrics_path, c.path);
        // Each MetricLabel is turned into a plain pair so that the whole list compares with one
        // EXPECT_EQ and prints readably when it fails.
        std::vector<std::pair<std::string, std::string>> labels;
        for (const MetricLabel& label : line.options.metric_labels) {
            labels.emplace_back(label.name, label.value);
        }
        EXPECT_EQ(labels, c.labels);
    }
    // Label mistakes: a label given without a file, a file that is empty or "-", a malformed or
    // repeated label, or one the file sets itself. The last row puts a line feed in the label name
    // and still expects a one-line error.
    const std::vector<ErrorCase> mistakes = {
        {"a label without a metrics file", {"--label", "service=api", "1234"}, "give --metrics FILE too"},
        {"an empty metrics file name", {"--metrics=", "1234"}, "option --metrics needs a non-empty value"},
        {"standard output for the metrics file", {"--metrics", "-", "1234"}, "option --metrics needs a file name"},
        {"a label without =", {"--metrics", "t.prom", "--label", "service", "1234"}, "expected KEY=VALUE"},
        {"a label name with a dash", {"--metrics", "t.prom", "--label", "my-zone=eu", "1234"},
         "a label name has"},
        {"a label the file sets itself", {"--metrics", "t.prom", "--label", "pid=1", "1234"},
         "carry this label themselves"},
        {"a label given twice", {"--metrics", "t.prom", "--label", "a=1", "--label", "a=2", "1234"},
         "given twice"},
        {"a label value with a line feed stays one line of error",
         {"--metrics", "t.prom", "--label", "bad\nname=1", "1234"}, "a label name has"},
    };
    for (const ErrorCase& c : mistakes) {
        SCOPED_TRACE(c.shows);
        const CommandLine line = parse_command_line(c.arguments);
        ASSERT_EQ(line.request, Request::error);
        EXPECT_NE(line.error.find(c.error_holds), std::string::npos) << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
    }
}

// A bare number is milliseconds, and units add from larger to smaller: "1m30s" is 60'000 + 30'000
// = 90'000. One day, 86'400'000 ms, is the largest interval accepted, in either form.
TEST(CommandLine, IntervalsInMillisecondsOrWithUnits) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"300", 300},         {"1", 1},          {"250ms", 250},      {"2s", 2'000},
        {"1m", 60'000},       {"1m30s", 90'000}, {"1s500ms", 1'500}, {"1h", 3'600'000},
        {"1d", 86'400'000},   {"86400000", 86'400'000},
    };
    for (const auto& [text, ms] : cases) {
        // got starts at 0, so a call that fails without writing leaves a known value behind.
        int32_t got = 0;
        EXPECT_TRUE(parse_interval(text, got)) << text;
        EXPECT_EQ(got, ms) << text;
    }
}

// A bare number is seconds here, unlike an interval: "90" gives 90'000. A zero part is allowed
// when the total is not zero: "0h5s" gives 5'000. The result is 64-bit, so the limit for durations
// can lie past what an int32 holds.
TEST(CommandLine, DurationsInEveryUnit) {
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"90", 90'000},           {"90s", 90'000},     {"30m", 1'800'000},
        {"8h", 28'800'000},       {"2d", 172'800'000}, {"1h30m", 5'400'000},
        {"1m1s", 61'000},         {"0h5s", 5'000},     {"1500ms", 1'500},
    };
    for (const auto& [text, ms] : cases) {
        int64_t got = 0;
        EXPECT_TRUE(parse_duration(text, got)) << text;
        EXPECT_EQ(got, ms) << text;
    }
}

// A unit given twice or a smaller one before a larger is a typing mistake,
// not a sum.
TEST(CommandLine, TimesWithRepeatedOrDisorderedUnitsAreRefused) {
    // Each text must be refused by both parsers, including "1h0h", where the repeated unit adds
    // nothing. Each iteration builds the std::string from the literal.
    for (const std::string text : {"1h1h", "30s1m", "1m1m", "500ms1s", "1s1s", "1d2d", "1h0h"}) {
        int32_t interval = 0;
        int64_t duration = 0;
        EXPECT_FALSE(parse_interval(text, interval)) << text;
        EXPECT_FALSE(parse_duration(text, duration)) << text;
    }
}

// --where takes a time written as for -d, and it needs exactly one running PID. Options that
// belong only to the periodic watch are refused beside it.
TEST(CommandLine, TheTracesTakeATimeAndAPid) {
    struct Case {
        const char* shows;
        Args arguments;
        int64_t where_ms;  // 0: an error holding `error_holds`
        bool json;
        const char* error_holds;
        // This defaults to false, so only the allocation-trace row has to set it.
        bool allocations = false;
    };
    // "--where=60" gives 60'000 because the time is read as a duration, in seconds. The "invalid
    // duration 'soon'" row shows the same parser and wording. --json and --allocations without
    // --where are both refused.
    const std::vector<Case> cases = {
        {"a time as -d takes it", {"--where", "1m30s", "1234"}, 90'000, false, ""},
        {"bare seconds, JSON", {"--where=60", "--json", "1234"}, 60'000, true, ""},
        {"the allocation trace", {"--allocations", "--where", "5", "1234"}, 5'000, false, "", true},
        {"the allocation trace without a time", {"--allocations", "1234"}, 0, false, "give --where TIME too"},
        {"no trace by default", {"1234"}, 0, false, ""},
        {"an invalid time", {"--where", "soon", "1234"}, 0, false, "invalid duration 'soon'"},
        {"a command instead of a pid", {"--where", "5", "--", "sleep", "9"}, 0, false, "give its PID"},
        {"JSON without a trace", {"--json", "1234"}, 0, false, "give --where TIME too"},
        {"two pids", {"--where", "5", "1234", "99"}, 0, false, "--where traces one running process"},
        {"a name", {"--where", "5", "--name", "x"}, 0, false, "--where traces one running process"},
        {"an interval, before the trace", {"-i", "10", "--where", "5", "1234"}, 0, false,
         "-i has no use with it"},
        {"a CSV file", {"--where", "5", "--csv", "x.csv", "1234"}, 0, false, "--csv has no use with it"},
        {"the tree", {"--where", "5", "--children", "1234"}, 0, false, "--children has no use with it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const CommandLine line = parse_command_line(c.arguments);
        // A non-empty error_holds marks a row that must fail. Only its message is checked, and the
        // success fields are skipped.
        if (*c.error_holds != 0) {
            ASSERT_EQ(line.request, Request::error);
            EXPECT_NE(line.error.find(c.error_holds), std::string::npos) << line.error;
            continue;
        }
        ASSERT_EQ(line.request, Request::run) << line.error;
        EXPECT_EQ(line.options.where_ms, c.where_ms);
        EXPECT_EQ(line.options.json, c.json);
        EXPECT_EQ(line.options.allocations, c.allocations);
        // Every successful row traces PID 1234, so the single-PID rule is checked along with the
        // trace fields.
        EXPECT_EQ(line.options.process_ids, std::vector<int32_t>{1234});
    }
}

}  // namespace
}  // namespace tessivo::watch
