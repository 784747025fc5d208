// tessivo-report: its options, its summary of real logs written by the core
// (one cut short), its JSON, the program's output and status on good, foreign
// and missing files with hostile names, and its pictures decoded back.
#include "report/report.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../monitor/recording_surfaces.h"
#include "../support/child_process.h"
#include "../support/run_program.h"
#include "monitor/chart.h"
#include "monitor/record_log.h"
#include "trend/plot.h"

namespace tessivo {
namespace {

using testing::TempFolder;
using testing::file_bytes;

// A run written by the window's log writer: an initial entry, then one entry a
// second for `seconds`, memory rising `kb_per_s` on a saw-tooth, CPU 0 to 9 %.
// One reading in a hundred failed (0 KB is not written by the window, so -1 CPU
// stands for it here).
std::string write_run(const std::string& folder, const std::string& id, int seconds, double kb_per_s) {
    // The writer's state carries the log folder and, once the first record is written, the log's
    // path; that path is handed back after close_log.
    MonitorState state;
    state.log_folder = folder + "/";
    // The clock returns whatever `now` holds, and the lambda captures it by reference. Each pass
    // sets `now` before writing, so the record is stamped with that second.
    DateTime now{2026, 12, 12, 8, 0, 0};
    const Clock clock = [&now] { return now; };
    for (int i = 0; i <= seconds; ++i) {
        // Reading i lands i seconds after 08:00:00. A run of 600 therefore ends at 08:10:00 and
        // spans 600 s with 601 readings.
        now = clock_time(clock_seconds({2026, 12, 12, 8, 0, 0}) + i);
        // Worked value for 600 seconds at 1 KB/s: i = 599 gives 20000 + 599 + 50 × 29 = 22049, the
        // highest reading, and i = 600 gives 20600, the last. The saw-tooth adds 0 to 1450 KB over
        // each 30 readings.
        const auto kb = static_cast<int32_t>(20000 + kb_per_s * i + 50 * (i % 30));
        // Only the first entry is the initial record. Every later one is a tick whose CPU cycles
        // 0, 1, … 9 %, so the ticks average 4.5 % and peak at 9 %.
        const std::string record = i == 0 ? initial_record_for_log(kb, -2) : tick_record(kb, (i % 10) * 1.0);
        write_record_to_log(state, record, id, clock);
    }
    // The log is closed before its path is returned, so every reader below sees a finished file.
    close_log(state);
    return state.log_path;
}

// Each row is a command line, the action it must give and its exact error text; an empty error
// means it was accepted.
TEST(ReportOptions, GoodAndBadCommandLines) {
    // The rows show these rules. --help or --version decide the action even with a file or a bad
    // option on the same line. "--" ends the options, so "-odd-name.txt" is a file. A control
    // character in an unknown option comes back written as \x1b text.
    const struct {
        std::vector<std::string> arguments;
        ReportAction action;
        const char* error;
    } rows[] = {
        {{"a.txt"}, ReportAction::report, ""},
        {{"--json", "--plot", "out.svg", "--dark", "--size", "800x400", "--min-growth", "2%", "a", "b"},
         ReportAction::report, ""},
        {{"--plot=OUT.PNG", "--min-growth=500", "--", "-odd-name.txt"}, ReportAction::report, ""},
        {{"a.txt", "--help"}, ReportAction::show_help, ""},
        {{"--version", "--bogus"}, ReportAction::show_version, ""},
        {{}, ReportAction::fail, "no file given (try --help)"},
        {{"--json"}, ReportAction::fail, "no file given (try --help)"},
        {{"--bogus", "a"}, ReportAction::fail, "unknown option --bogus"},
        {{"-x\x1b[2J", "a"}, ReportAction::fail, "unknown option -x\\x1b[2J"},
        {{"--plot"}, ReportAction::fail, "option --plot needs a value"},
        {{"--plot", "out.jpg", "a"}, ReportAction::fail, "--plot: out.jpg must end in .png or .svg"},
        {{"--plot", "dir.png/out", "a"}, ReportAction::fail, "--plot: dir.png/out must end in .png or .svg"},
        {{"--json=yes", "a"}, ReportAction::fail, "option --json takes no value"},
        {{"--size", "800", "a"}, ReportAction::fail, "--size: 800 is not WIDTHxHEIGHT in pixels (200 to 10000)"},
        {{"--size", "80x400", "a"}, ReportAction::fail, "--size: 80x400 is not WIDTHxHEIGHT in pixels (200 to 10000)"},
        {{"--min-growth", "-1", "a"}, ReportAction::fail,
         "--min-growth: -1 is not a rate (KB per hour, or a percent of the floor per hour such as 1%)"},
        {{"--min-growth", "%", "a"}, ReportAction::fail,
         "--min-growth: % is not a rate (KB per hour, or a percent of the floor per hour such as 1%)"},
        {{"--fail-on", "growing", "--fail-on=shrinking", "a"}, ReportAction::report, ""},
        {{"--fail-on", "leaking", "a"}, ReportAction::fail, "--fail-on: leaking is not growing or shrinking"},
        {{"--fail-on"}, ReportAction::fail, "option --fail-on needs a value"},
        {{"--runs", "--run", "2", "a"}, ReportAction::report, ""},
        {{"--run=all", "a"}, ReportAction::report, ""},
        {{"--run", "0", "a"}, ReportAction::fail, "--run: 0 is not a run's number (1 for the first) or all"},
        {{"--run", "last", "a"}, ReportAction::fail, "--run: last is not a run's number (1 for the first) or all"},
        {{"--run"}, ReportAction::fail, "option --run needs a value"},
        {{"--runs=1", "a"}, ReportAction::fail, "option --runs takes no value"},
    };
    // Rows are labelled by their first argument, and by "(none)" for the empty line, since front()
    // may not be called on an empty vector.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.empty() ? "(none)" : row.arguments.front());
        const ReportCommand command = read_report_command(row.arguments);
        EXPECT_EQ(command.action, row.action);
        EXPECT_EQ(command.error, row.error);
    }
    // The full row is parsed again to check the values it set, not only the action. "2%" sets the
    // percent threshold, while "500" with no percent sign sets the KB threshold and leaves the
    // percent one at 0.
    const ReportCommand full = read_report_command(rows[1].arguments);
    EXPECT_TRUE(full.options.json);
    EXPECT_TRUE(full.options.dark);
    EXPECT_EQ(full.options.plot, "out.svg");
    EXPECT_EQ(full.options.width, 800);
    EXPECT_EQ(full.options.height, 400);
    EXPECT_EQ(full.options.trend.min_percent_per_hour, 2);
    EXPECT_EQ(full.options.files, (std::vector<std::string>{"a", "b"}));
    const ReportCommand absolute = read_report_command(rows[2].arguments);
    EXPECT_EQ(absolute.options.trend.min_kb_per_hour, 500);
    EXPECT_EQ(absolute.options.trend.min_percent_per_hour, 0);
    EXPECT_EQ(absolute.options.files, (std::vector<std::string>{"-odd-name.txt"}));
    // Without --fail-on neither verdict fails. Both can be on at once, one given by each spelling
    // of the option.
    EXPECT_FALSE(full.options.fail_on_growing || full.options.fail_on_shrinking);
    const ReportCommand both = read_report_command({"--fail-on", "growing", "--fail-on=shrinking", "a"});
    EXPECT_TRUE(both.options.fail_on_growing && both.options.fail_on_shrinking);
    // With no --run the last run is chosen, and "all" maps to EVERY_RUN. --runs only turns on the
    // listing, so it combines with --run 2.
    EXPECT_EQ(full.options.run, LAST_RUN);
    EXPECT_FALSE(full.options.list_runs);
    const ReportCommand second = read_report_command({"--runs", "--run", "2", "a"});
    EXPECT_EQ(second.options.run, 2);
    EXPECT_TRUE(second.options.list_runs);
    EXPECT_EQ(read_report_command({"--run=all", "a"}).options.run, EVERY_RUN);
}

// Each row gives a pattern, an input, the number of inputs and the expected picture path.
TEST(ReportPlotNames, OnePerInputFromTheOutputsPattern) {
    const struct {
        const char* pattern;
        const char* input;
        std::size_t count;
        const char* path;
    } rows[] = {
        {"out.png", "logs/a.txt", 1, "out.png"},
        {"out.png", "logs/a.txt", 2, "out-a.png"},
        {"plots/%n.svg", "logs/2026年12月12日8时-ID1.txt", 3, "plots/2026年12月12日8时-ID1.svg"},
        {"p/run.v2.png", "x.csv", 2, "p/run.v2-x.png"},
        {"out.png", "logs/.hidden", 2, "out-.hidden.png"},
        {"out.png", "logs/", 2, "out-run.png"},
    };
    // With one input the pattern is the path as given. With more, "-" and the input's stem go
    // before the extension, so "out.png" with "logs/a.txt" becomes "out-a.png". %n takes the stem
    // instead. Only the last dot starts the extension ("run.v2.png"), a leading dot belongs to the
    // stem (".hidden"), and an input without a file name gives "run".
    for (const auto& row : rows) {
        EXPECT_EQ(plot_path_for(row.pattern, row.input, row.count), row.path) << row.pattern << " " << row.input;
    }
}

// Worked figures: 600 s gives 601 readings, first 20000 KB and last 20600 KB. 1 KB/s is 3600 KB/h,
// printed as +3.5 MB/h since 3600 / 1024 ≈ 3.5. The interval's top, 4027.6 KB/h in the JSON test,
// prints as +3.9 MB/h.
TEST(ReportSummary, PlainLinesOfARunWrittenByTheCore) {
    TempFolder folder;
    const std::string path = write_run(folder.path(), "1", 600, 1.0);
    const RunFileResult result = read_run_file(path);
    ASSERT_TRUE(result.ok) << result.error;
    const RunSummary summary = summarize_run(result.file, {});
    EXPECT_EQ(summary_text("run.txt", summary),
              "run.txt\n"
              "  span 10 min 0 s, 601 readings\n"
              "  memory first 20,000 KB, last 20,600 KB, lowest 20,000 KB, highest 22,049 KB\n"
              "  CPU mean 4.50 %, peak 9.00 %\n"
              "  trend +3.5 MB/h, +17 %/h (95 % interval +3.5 MB/h to +3.9 MB/h): growing\n");
}

// A CSV whose times run backwards: first, last and span follow time, as the
// trend does, not the order of the rows.
TEST(ReportSummary, FirstLastAndSpanFollowTimeNotRowOrder) {
    // Rows go from second 100 down to 1, with memory 10000 plus the second. Every row has the same
    // wall-clock stamp, so only the elapsed column orders them in time.
    std::string csv = "time,elapsed_s,private_kb,cpu_percent\n";
    for (int second = 100; second >= 1; --second) {
        csv += "2026-12-12T08:00:00.000+00:00," + std::to_string(second) + ".000," +
               std::to_string(10000 + second) + ",1.00\n";
    }
    const RunFileResult result = parse_run_file(csv);
    ASSERT_TRUE(result.ok) << result.error;
    const RunSummary summary = summarize_run(result.file, {});
    // The span is 100 − 1 = 99 s, shown as "1 min 39 s". The earliest reading, at 1 s, holds 10001
    // KB and the latest, at 100 s, holds 10100 KB.
    EXPECT_DOUBLE_EQ(summary.span_s, 99.0);
    EXPECT_DOUBLE_EQ(summary.memory_first_kb, 10001.0) << "the earliest reading";
    EXPECT_DOUBLE_EQ(summary.memory_last_kb, 10100.0) << "the latest reading";
    EXPECT_NE(summary_text("b.csv", summary).find("span 1 min 39 s,"), std::string::npos)
        << summary_text("b.csv", summary);
}

// The JSON is compared as one whole string, so key order, number format and null fields are all
// fixed. The quote in the file name must come back escaped.
TEST(ReportSummary, JsonOfAGrowingAndOfATooShortRun) {
    TempFolder folder;
    const RunSummary growing = summarize_run(read_run_file(write_run(folder.path(), "1", 600, 1.0)).file, {});
    EXPECT_EQ(summary_json("a\"b", growing),
              "{\"file\":\"a\\\"b\",\"kind\":\"log\",\"readings\":601,\"span_s\":600,"
              "\"memory_kb\":{\"first\":20000,\"last\":20600,\"min\":20000,\"max\":22049},"
              "\"cpu_percent\":{\"mean\":4.5,\"max\":9},"
              "\"trend\":{\"kb_per_hour\":3600,\"low\":3600,\"high\":4027.6,\"verdict\":\"growing\","
              "\"threshold_kb_per_hour\":206.1,\"later_kb_per_hour\":3600,\"limit_kb\":null,\"time_to_limit_s\":null},"
              "\"resources\":null,\"memory_kinds\":null,\"left_out\":0,\"runs\":1,\"run\":1,\"cut_short\":false}");
    // Twenty seconds gives 21 readings and a last value of 20000 + 20 + 50 × 20 = 21020 KB. Under
    // 60 s the trend figures are null, the verdict is "too short" and a "missing" field gives the
    // reason.
    const RunSummary short_run = summarize_run(read_run_file(write_run(folder.path(), "2", 20, 1.0)).file, {});
    EXPECT_EQ(summary_json("b", short_run),
              "{\"file\":\"b\",\"kind\":\"log\",\"readings\":21,\"span_s\":20,"
              "\"memory_kb\":{\"first\":20000,\"last\":21020,\"min\":20000,\"max\":21020},"
              "\"cpu_percent\":{\"mean\":4.5,\"max\":9},"
              "\"trend\":{\"kb_per_hour\":null,\"low\":null,\"high\":null,\"verdict\":\"too short\","
              "\"missing\":\"20 s of readings, needs at least 60 s\",\"threshold_kb_per_hour\":null,\"later_kb_per_hour\":null,"
              "\"limit_kb\":null,\"time_to_limit_s\":null},\"resources\":null,\"memory_kinds\":null,\"left_out\":0,\"runs\":1,\"run\":1,\"cut_short\":false}");
}

// The report runs as its own program from the support build folder, so these tests see its real
// output and exit status.
std::string report_program() { return std::string(TESSIVO_SUPPORT_DIR) + "/tessivo-report"; }

// The report runs with no display and nothing else of the test's environment
// but the sanitizers' settings (their suppressions apply to it too).
std::vector<std::string> report_environment() {
    // The environment starts empty, so no display variable reaches the report and it must draw
    // without one. Only those of the three sanitizer settings that are set pass through.
    std::vector<std::string> environment;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// Splits on line feeds. A final line feed makes no empty last line, so the sizes below are counts
// of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The program on a folder of real logs: a whole one, one cut short by a
// crash, one with a hostile name, a foreign file and a missing one.
TEST(ReportProgram, JsonForEveryGoodFileAndOneLineForEveryBadOne) {
    TempFolder folder;
    // At 2 KB/s this run grows 7200 KB an hour, which the trend must find to within 10 KB/h.
    const std::string whole = write_run(folder.path(), "1", 900, 2.0);
    // The flat run loses its last 9 bytes, as a crash would cut its final entry. It must still be
    // reported, with 900 readings instead of 901 and cut_short set.
    const std::string cut = write_run(folder.path(), "2", 900, 0.0);
    const std::string cut_bytes = file_bytes(cut);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << cut_bytes.substr(0, cut_bytes.size() - 9);
    // The name holds a quote, a JSON fragment, a line feed and a right-to-left override. It must
    // come back as one JSON string equal to the path.
    const std::string hostile = folder.path() + "/x\",\"verdict\":\"growing\n\u202Egnp.txt";
    std::filesystem::copy_file(whole, hostile);
    const std::string foreign = folder.path() + "/notes.txt";
    std::ofstream(foreign) << "not a log\n";
    const std::string missing = folder.path() + "/missing.txt";

    // Good and bad files are mixed in one call: the bad ones make the status 1 but do not stop the
    // others.
    const testing::ProgramResult result =
        testing::run_program({report_program(), "--json", whole, cut, foreign, hostile, missing}, report_environment());
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_code(), 1);
    // Each bad file gets one line on standard error, in argument order. The foreign file is
    // refused by its content, the missing one with the system's reason.
    EXPECT_EQ(result.err, "tessivo-report: " + foreign + ": not a tessivo log or watcher CSV\n" +
                              "tessivo-report: " + missing + ": cannot be read: No such file or directory\n");
    const std::vector<std::string> lines = lines_of(result.out);
    // There is one JSON line for each readable file, in argument order: whole, cut, hostile.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    const char* verdicts[] = {"growing", "steady", "growing"};
    const std::string files[] = {whole, cut, hostile};
    const qint64 readings[] = {901, 900, 901};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i]), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject object = document.object();
        EXPECT_EQ(object["file"].toString().toStdString(), files[i]);
        EXPECT_EQ(object["readings"].toInteger(), readings[i]);
        EXPECT_EQ(object["cut_short"].toBool(), i == 1);
        // All three span about 900 s; the cut file lost only part of its last entry.
        EXPECT_GT(object["span_s"].toDouble(), 890);
        const QJsonObject memory = object["memory_kb"].toObject();
        EXPECT_EQ(memory["first"].toDouble(), 20000);
        EXPECT_LE(memory["min"].toDouble(), memory["last"].toDouble());
        EXPECT_GE(memory["max"].toDouble(), memory["last"].toDouble());
        const QJsonObject cpu = object["cpu_percent"].toObject();
        // CPU ticks cycle from 0 to 9 %, so the mean stays near 4.5 and the peak is 9.
        EXPECT_NEAR(cpu["mean"].toDouble(), 4.5, 0.02);
        EXPECT_EQ(cpu["max"].toDouble(), 9);
        const QJsonObject trend = object["trend"].toObject();
        EXPECT_EQ(trend["verdict"].toString().toStdString(), verdicts[i]);
        EXPECT_LE(trend["low"].toDouble(), trend["kb_per_hour"].toDouble());
        EXPECT_GE(trend["high"].toDouble(), trend["kb_per_hour"].toDouble());
        EXPECT_NEAR(trend["kb_per_hour"].toDouble(), i == 1 ? 0 : 7200, 10);
    }
}

TEST(ReportProgram, PlainTextKeepsAHostileNameOnOneLine) {
    TempFolder folder;
    // The name holds a line feed and an escape sequence that clears a terminal.
    const std::string name = folder.path() + "/a\nfake: growing\x1b[2J.txt";
    std::filesystem::copy_file(write_run(folder.path(), "1", 120, 1.0), name);
    const testing::ProgramResult result = testing::run_program({report_program(), name}, report_environment());
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    // Five lines means the name line plus span, memory, CPU and trend, so the line feed did not
    // split the name.
    ASSERT_EQ(lines.size(), 5u) << result.out;
    // Control characters are written as \x and two hex digits, so nothing of the name reaches the
    // terminal raw.
    EXPECT_EQ(lines[0], folder.path() + "/a\\x0afake: growing\\x1b[2J.txt");
}

// A file is read to its end only when it begins as a run file does: a stream
// that begins otherwise is left after its first part (the writer is cut off),
// while a long log is read whole.
TEST(ReportProgram, AnEndlessStreamIsLeftAfterItsBeginning) {
    // Each writer emits 100 MB, far more than a pipe buffers. If the report stops reading and
    // closes the pipe, head fails and the shell prints cut-off on standard error.
    const struct {
        const char* what;
        const char* writer;
    } streams[] = {
        {"zeros without a line break", "head -c 100M /dev/zero"},
        {"short foreign lines", "yes | head -c 100M"},
        {"empty lines", "yes '' | head -c 100M"},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.what);
        // bash -c receives the report's path as "$0", and the report reads the pipe through
        // /dev/stdin.
        const testing::ProgramResult result = testing::run_program(
            {"/bin/bash", "-c", "{ " + std::string(stream.writer) + " || echo cut-off >&2; } | \"$0\" /dev/stdin",
             report_program()},
            report_environment());
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_code(), 1);
        EXPECT_NE(result.err.find("tessivo-report: /dev/stdin: not a tessivo log or watcher CSV\n"), std::string::npos)
            << result.err;
        // Seeing cut-off shows the report quit before the end; without it the whole stream was
        // consumed.
        EXPECT_NE(result.err.find("cut-off\n"), std::string::npos) << "the stream was read to its end";
    }
    TempFolder folder;
    // A 4000 s log, more than three 64 KiB blocks, must still be read whole, giving 4001 readings.
    const std::string long_log = write_run(folder.path(), "1", 4000, 1.0);
    ASSERT_GT(file_bytes(long_log).size(), 3u * 65536);
    const testing::ProgramResult result = testing::run_program({report_program(), "--json", long_log}, report_environment());
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_NE(result.out.find("\"readings\":4001,"), std::string::npos) << result.out;
}

// Reports that cannot be written are lost: that is said once and is no success.
TEST(ReportProgram, AStandardOutputThatCannotBeWrittenIsAFailure) {
    TempFolder folder;
    // A two-minute log, used as a small valid input.
    const std::string run = write_run(folder.path(), "1", 120, 1.0);
    const struct {
        const char* what;
        const char* redirection;
        const char* reason;
    } cases[] = {
        {"a full disk", ">/dev/full", "No space left on device"},
        {"a closed standard output", ">&-", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is named twice, so two reports are lost, yet the error must be said once. exec
        // makes the shell's redirection the report's own standard output.
        const testing::ProgramResult result = testing::run_program(
            {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$1\" " + std::string(c.redirection), report_program(), run},
            report_environment());
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_code(), 1);
        EXPECT_EQ(result.err, std::string("tessivo-report: cannot write to standard output: ") + c.reason + "\n");
    }
}

// A bad --plot extension is a usage error, so the status is 2 and nothing reaches standard output.
// Unreadable files give 1 instead.
TEST(ReportProgram, UsageErrorsAreOneLineAndStatusTwo) {
    const testing::ProgramResult result = testing::run_program({report_program(), "--plot", "x.gif", "a"}, report_environment());
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_code(), 2);
    EXPECT_EQ(result.err, "tessivo-report: --plot: x.gif must end in .png or .svg\n");
    EXPECT_EQ(result.out, "");
}

// A CSV whose header names a column twice is refused in one line that names
// the column; the other files are still reported.
TEST(ReportProgram, AHeaderThatNamesAColumnTwiceIsRefused) {
    TempFolder folder;
    const std::string good = write_run(folder.path(), "1", 120, 1.0);
    const struct {
        const char* column;
        const char* later;  // the columns after the first four
        const char* fields;
    } rows[] = {
        {"threads", "pid,threads,threads", "41,3,4"},
        {"name", "pid,name,name", "41,cat,dog"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.column);
        // The header is WATCH_CSV_HEADER followed by the extra columns. Two rows make the file
        // otherwise a readable run, so only the doubled column is at fault.
        const std::string twice = folder.path() + "/" + row.column + ".csv";
        std::ofstream(twice) << WATCH_CSV_HEADER << "," << row.later << "\n"
                             << "2026-12-12T08:00:00.000+00:00,0.000,5120,1.00," << row.fields << "\n"
                             << "2026-12-12T08:00:01.000+00:00,1.000,5124,1.00," << row.fields << "\n";
        const testing::ProgramResult result =
            testing::run_program({report_program(), twice, good}, report_environment());
        ASSERT_TRUE(result.exited());
        EXPECT_EQ(result.exit_code(), 1);
        EXPECT_EQ(result.err, "tessivo-report: " + twice + ": its header names the column " + row.column + " twice\n");
        // The good log is still reported in full, in five lines.
        EXPECT_EQ(lines_of(result.out).size(), 5u) << result.out;
    }
}

// A CSV of one row for each of 20,000 processes (as one reading of a busy
// machine's every process) is reported process by process, within 2 GiB of
// address space (outside the address sanitizer, which reserves far more).
TEST(ReportProgram, ACsvOfTwentyThousandProcessesIsReportedWhole) {
    TempFolder folder;
    const std::string path = folder.path() + "/many.csv";
    constexpr int PROCESSES = 20000;
    {
        std::ofstream csv(path);
        csv << WATCH_CSV_HEADER << ",pid,threads,open_files,name\n";
        for (int pid = 1; pid <= PROCESSES; ++pid) {
            // Every row shares one time stamp, so the file is one reading of 20,000 processes.
            // Memory is 1000 + pid % 5000.
            csv << "2026-12-12T08:00:00.000+00:00,0.000," << 1000 + pid % 5000 << ",0.50," << pid << ",3,12,worker-"
                << pid << "\n";
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    // ulimit -v counts KiB, so 2097152 is 2 GiB of address space. exec makes the report the
    // limited process.
    const std::string limit = "ulimit -v 2097152; ";
#endif
    const testing::ProgramResult result = testing::run_program(
        {"/bin/bash", "-c", limit + "exec \"$0\" \"$1\"", report_program(), path}, report_environment());
    ASSERT_TRUE(result.exited()) << result.err;
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    EXPECT_EQ(result.err, "");
    int64_t reported = 0;
    int expected = 1;
    for (const std::string& line : lines_of(result.out)) {
        // Only lines that start a per-process report count. They must come in pid order 1, 2, 3
        // and so on, and the first one out of place ends the check.
        if (line.rfind(path + " (pid ", 0) != 0) continue;
        if (line != path + " (pid " + std::to_string(expected) + ")") {
            ADD_FAILURE() << "process " << expected << " reported as " << line;
            break;
        }
        ++expected;
        ++reported;
    }
    EXPECT_EQ(reported, PROCESSES);
}

// A window's log whose target was switched: a run of `first_s` seconds rising
// 5 KB a second, and after a pause one of `second_s` seconds, flat, under
// the first one's name (as the window writes it).
std::string write_switched_log(const std::string& folder, const std::string& id, int first_s, int second_s) {
    MonitorState state;
    state.log_folder = folder + "/";
    DateTime now{2026, 12, 12, 8, 0, 0};
    const Clock clock = [&now] { return now; };
    // Each write sets the clock first. The initial flag marks the entry that starts a run.
    const auto write = [&](int second, int32_t kb, bool initial) {
        now = clock_time(clock_seconds({2026, 12, 12, 8, 0, 0}) + second);
        write_record_to_log(state, initial ? initial_record_for_log(kb, -2) : tick_record(kb, 1.0), id, clock);
    };
    for (int i = 0; i <= first_s; ++i) write(i, 20000 + 5 * i, i == 0);
    // The second run starts 30 s after the first ends. With first_s 120 that is second 150,
    // 08:02:30, and its own initial entry makes it a second run in the same file.
    const int pause = first_s + 30;
    for (int i = 0; i <= second_s; ++i) write(pause + i, 50000, i == 0);
    close_log(state);
    return state.log_path;
}

// Files of several runs: --runs lists them with their processes, --run N
// reports one, --run all each on its own, and the last is reported by
// default with a note that says how to choose.
TEST(ReportProgram, ARunOfAFileOfSeveralIsChosen) {
    TempFolder folder;
    // The log is named by id 20647, which the listing reports as the first run's pid. The second
    // run's process cannot be told from the name.
    const std::string log = write_switched_log(folder.path(), "20647", 120, 90);
    const std::string csv = folder.path() + "/two.csv";
    {
        std::ofstream file(csv);
        file << WATCH_CSV_HEADER << ",pid,name\n";
        for (int i = 0; i < 100; ++i) {
            // Each time has a row for pid 41 and one for pid 7, so run 1 holds 200 readings of 2
            // processes. Its times run from 08:00:00 to 08:01:39 with elapsed 0 to 99, a span of 1
            // min 39 s.
            for (const char* process : {"41,python3", "7,sh"}) {
                file << "2026-12-12T08:" << (i < 60 ? "00:" : "01:") << (i % 60 < 10 ? "0" : "") << i % 60 << ".000+00:00,"
                     << i << ".000," << 10000 + i << ",1.00," << process << "\n";
            }
        }
        // A second header line in the same file starts a second run.
        file << WATCH_CSV_HEADER << ",pid,name\n";
        for (int i = 0; i < 90; ++i) {
            // Run 2 has 90 readings from 09:00:00 to 09:01:29, of one process whose name carries
            // an escape sequence. That name is written escaped in text and raw in JSON.
            file << "2026-12-12T09:" << (i < 60 ? "00:" : "01:") << (i % 60 < 10 ? "0" : "") << i % 60 << ".000+00:00,"
                 << i << ".000," << 30000 + 3 * i << ",1.00,99,redis\x1b[2J\n";
        }
    }
    const auto report = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), report_program());
        return testing::run_program(arguments, report_environment());
    };
    const testing::ProgramResult listed = report({"--runs", log, csv});
    ASSERT_EQ(listed.exit_code(), 0) << listed.err;
    // Run 1 of the log has 121 readings over 120 s and run 2 has 91 over 90 s, matching
    // write_switched_log's seconds.
    EXPECT_EQ(listed.out,
              log + ": 2 runs\n"
              "  run 1: from 2026-12-12 08:00:00, span 2 min 0 s, 121 readings of pid 20647 (as the log's name tells)\n"
              "  run 2: from 2026-12-12 08:02:30, span 1 min 30 s, 91 readings of a process the log does not name "
              "(its target was switched)\n" +
              csv + ": 2 runs\n"
              "  run 1: from 2026-12-12 08:00:00, span 1 min 39 s, 200 readings of 2 processes:\n"
              "    python3 (pid 41): 100 readings\n"
              "    sh (pid 7): 100 readings\n"
              "  run 2: from 2026-12-12 09:00:00, span 1 min 29 s, 90 readings of redis\\x1b[2J (pid 99)\n");
    const testing::ProgramResult listed_json = report({"--runs", "--json", csv});
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(listed_json.out)).object();
    const QJsonArray runs = object["runs"].toArray();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toObject()["processes"].toArray().size(), 2);
    EXPECT_EQ(runs[1].toObject()["start"].toString(), QStringLiteral("2026-12-12T09:00:00"));
    EXPECT_EQ(runs[1].toObject()["processes"].toArray()[0].toObject()["name"].toString(), QStringLiteral("redis\x1b[2J"));

    // Each report's second line gives the span and which run it is. Under --run all each process
    // of a run of several gets its own report, so the CSV's run 1 appears twice.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> notes;  // the second line of each report, in order
    } rows[] = {
        {{log}, {"  span 1 min 30 s, 91 readings (the last of 2 runs in the file: --runs lists them)"}},
        {{"--run", "1", log}, {"  span 2 min 0 s, 121 readings (run 1 of 2 in the file)"}},
        {{"--run", "all", log, csv},
         {"  span 2 min 0 s, 121 readings (run 1 of 2 in the file)", "  span 1 min 30 s, 91 readings (run 2 of 2 in the file)",
          "  span 1 min 39 s, 100 readings (run 1 of 2 in the file)", "  span 1 min 39 s, 100 readings (run 1 of 2 in the file)",
          "  span 1 min 29 s, 90 readings (run 2 of 2 in the file)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        const testing::ProgramResult result = report(row.arguments);
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        std::vector<std::string> notes;
        for (const std::string& line : lines_of(result.out)) {
            if (line.rfind("  span ", 0) == 0) notes.push_back(line);
        }
        EXPECT_EQ(notes, row.notes);
    }
    const testing::ProgramResult json = report({"--json", "--run", "1", log});
    EXPECT_NE(json.out.find("\"runs\":2,\"run\":1,"), std::string::npos) << json.out;
    // A run the file does not have: one line, and the other files are reported.
    const testing::ProgramResult missing = report({"--run", "2", log, write_run(folder.path(), "1", 120, 1.0)});
    EXPECT_EQ(missing.exit_code(), 1);
    EXPECT_NE(missing.err.find(": no run 2, it holds 1 run (--runs lists them)\n"), std::string::npos) << missing.err;
    EXPECT_EQ(lines_of(missing.out).size(), 5u) << missing.out;
    // Each run drawn on its own, each process of a run too.
    const testing::ProgramResult drawn = report({"--run", "all", "--plot", folder.path() + "/p.svg", csv});
    ASSERT_EQ(drawn.exit_code(), 0) << drawn.err;
    for (const char* picture : {"/p-run1-pid41.svg", "/p-run1-pid7.svg", "/p-run2.svg"}) {
        EXPECT_TRUE(std::filesystem::exists(folder.path() + picture)) << picture;
    }
}

// A run recorded by the real watcher: its CSV and its log tell the same readings.
TEST(ReportProgram, TheWatchersCsvAndLogOfOneRunAgree) {
    TempFolder folder;
    const std::string csv = folder.path() + "/run.csv";
    // The watcher starts /bin/sleep for 1.5 s and reads it every 50 ms, writing a CSV and a log of
    // the same readings.
    const testing::ProgramResult watched = testing::run_program(
        {std::string(TESSIVO_SUPPORT_DIR) + "/tessivo-watch", "-q", "-i", "50", "--log-dir", folder.path() + "/log",
         "--csv", csv, "--", "/bin/sleep", "1.5"},
        report_environment());
    ASSERT_TRUE(watched.exited());
    ASSERT_EQ(watched.exit_code(), 0) << watched.err;
    // The watcher chooses the log's name, so the log is found by listing its folder, which must
    // hold exactly one file.
    const std::vector<std::filesystem::path> logs = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/log")) {
            found.push_back(entry.path());
        }
        return found;
    }();
    ASSERT_EQ(logs.size(), 1u);

    const testing::ProgramResult result =
        testing::run_program({report_program(), "--json", csv, logs[0].string()}, report_environment());
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u);
    const QJsonObject from_csv = QJsonDocument::fromJson(QByteArray::fromStdString(lines[0])).object();
    const QJsonObject from_log = QJsonDocument::fromJson(QByteArray::fromStdString(lines[1])).object();
    EXPECT_EQ(from_csv["kind"].toString(), QStringLiteral("csv"));
    EXPECT_EQ(from_log["kind"].toString(), QStringLiteral("log"));
    // At 50 ms over 1.5 s there are about 30 readings; at least 10 are required.
    EXPECT_GE(from_csv["readings"].toInteger(), 10);
    EXPECT_EQ(from_csv["readings"].toInteger(), from_log["readings"].toInteger());
    // Both files must give the same first, last, lowest and highest memory.
    EXPECT_EQ(from_csv["memory_kb"].toObject(), from_log["memory_kb"].toObject());
    EXPECT_NEAR(from_csv["span_s"].toDouble(), 1.5, 0.5);
    // Whole-second stamps, spread over their second: up to a second off at each end.
    EXPECT_NEAR(from_log["span_s"].toDouble(), from_csv["span_s"].toDouble(), 2.0);
    // Less than a minute of readings gives no trend verdict.
    EXPECT_EQ(from_csv["trend"].toObject()["verdict"].toString(), QStringLiteral("too short"));
}

// Equal in red, green and blue; alpha is not compared, so only the exact colour counts.
bool near_colour(QRgb pixel, Rgb colour) {
    return qRed(pixel) == colour.red && qGreen(pixel) == colour.green && qBlue(pixel) == colour.blue;
}

// Scans every pixel of the image, so a curve counts wherever it was drawn.
int64_t pixels_of(const QImage& image, Rgb colour) {
    int64_t count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += near_colour(image.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

// Pixels of `colour` within two pixels of the segment, over its length.
double share_along(const QImage& image, PlotPoint from, PlotPoint to, Rgb colour) {
    // The segment is sampled at 401 evenly spaced points. A point is a hit when any pixel of the 5
    // × 5 square around it has the colour, so a line a pixel or two off still counts.
    int hits = 0;
    const int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        const double x = from.x + (to.x - from.x) * i / steps;
        const double y = from.y + (to.y - from.y) * i / steps;
        bool hit = false;
        for (int dy = -2; dy <= 2 && !hit; ++dy) {
            for (int dx = -2; dx <= 2 && !hit; ++dx) {
                hit = near_colour(image.pixel(static_cast<int>(x) + dx, static_cast<int>(y) + dy), colour);
            }
        }
        hits += hit ? 1 : 0;
    }
    // The share lies between 0 and 1, since hits never exceed the 401 samples.
    return static_cast<double>(hits) / (steps + 1);
}

TEST(ReportPicture, PngDecodedBackHasTheSizeTheColoursAndTheTrendLine) {
    TempFolder folder;
    // One run grows 1 KB/s and the other is flat; each still gets a trend line to find.
    const std::string a = write_run(folder.path(), "1", 1800, 1.0);
    const std::string b = write_run(folder.path(), "2", 1800, 0.0);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The light pass uses a plain name, which becomes light-<stem>.png for two inputs. The
        // dark pass uses %n, replaced by each input's stem.
        const std::string pattern = folder.path() + (dark ? "/dark-%n.png" : "/light.png");
        std::vector<std::string> command = {report_program(), "--size", "900x500", "--plot", pattern, a, b};
        if (dark) command.push_back("--dark");
        const testing::ProgramResult result = testing::run_program(command, report_environment());
        ASSERT_TRUE(result.exited());
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        EXPECT_EQ(result.err, "");  // nothing from Qt's offscreen platform either
        for (const std::string& input : {a, b}) {
            // The same naming function the report uses gives each input's picture path.
            const std::string path = plot_path_for(pattern, input, 2);
            QImage image;
            ASSERT_TRUE(image.load(QString::fromStdString(path), "PNG")) << path;
            EXPECT_EQ(image.width(), 900);
            EXPECT_EQ(image.height(), 500);
            // A corner pixel shows the background: white when light, black when dark.
            EXPECT_TRUE(near_colour(image.pixel(2, 2), dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255}));
            EXPECT_GT(pixels_of(image, plot_colours(dark).memory), 500);
            EXPECT_GT(pixels_of(image, plot_colours(dark).cpu), 500);
            EXPECT_GT(pixels_of(image, GRID_COLOUR), 500);

            // The same scene tells where the trend line lies: a dashed line,
            // so about half of its length shows the trend colour.
            const RunFileResult run = read_run_file(input);
            const RunSummary summary = summarize_run(run.file, {});
            PlotSettings settings;
            settings.width = 900;
            settings.height = 500;
            settings.dark = dark;
            // The scene is rebuilt from the same file, trend and settings, so its trend endpoints
            // lie where the report drew the line.
            const PlotScene scene = plot_scene(run.file, summary.trend, settings);
            EXPECT_GT(share_along(image, scene.trend_from, scene.trend_to, TREND_COLOUR), 0.4);
            // ... and a line elsewhere does not show it.
            EXPECT_LT(share_along(image, {scene.left + 5, scene.bottom - 5}, {scene.right - 5, scene.bottom - 5},
                                  TREND_COLOUR), 0.05);
        }
    }
}

// Counts only pixels strictly inside the panel: from one past the top and left edges to just
// before the bottom and right, so the frame's pixels are left out.
int64_t pixels_in(const QImage& image, const PlotPanel& panel, Rgb colour) {
    int64_t count = 0;
    for (int y = static_cast<int>(panel.top) + 1; y < static_cast<int>(panel.bottom); ++y) {
        for (int x = static_cast<int>(panel.left) + 1; x < static_cast<int>(panel.right); ++x) {
            count += near_colour(image.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

// Every curve of either picture reads on its background (a contrast of 3 to 1
// at least, as WCAG asks of graphics), and the picture drawn shows it: the
// window's blue was too dark on black, a light orange too faint on white.
TEST(ReportPicture, EveryCurveReadsOnItsBackground) {
    TempFolder folder;
    // Four extra resource columns change over the run, so the scene must have six panels.
    const std::string csv = folder.path() + "/leak.csv";
    {
        std::ofstream file(csv);
        file << WATCH_CSV_HEADER << ",pid,threads,open_files,swap_kb,shared_kb\n";
        for (int i = 0; i < 600; ++i) {
            // The stamp is minute i / 60 and second i % 60, each zero-padded. Memory climbs 10 KB
            // a reading with a 300 KB step during the first 10 of every 20 readings. CPU is i % 7.
            file << "2026-12-12T08:" << (i / 60 < 10 ? "0" : "") << i / 60 << ":" << (i % 60 < 10 ? "0" : "") << i % 60
                 << ".000+00:00," << i << ".000," << 20000 + 10 * i + 300 * (i % 20 < 10) << "," << i % 7 << ".00,42,"
                 << 3 + i / 40 << "," << 10 + i / 20 << "," << i / 30 << "," << 500 + i / 50 << "\n";
        }
    }
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::string out = folder.path() + (dark ? "/dark.png" : "/light.png");
        std::vector<std::string> command = {report_program(), "--plot", out, csv};
        if (dark) command.push_back("--dark");
        const testing::ProgramResult result = testing::run_program(command, report_environment());
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(out), "PNG"));
        const RunFileResult run = read_run_file(csv);
        PlotSettings settings;
        settings.dark = dark;
        const PlotScene scene = plot_scene(run.file, summarize_run(run.file, {}).trend, settings);
        ASSERT_EQ(scene.panels.size(), 6u) << "memory, four resources, CPU";
        std::set<std::size_t> panels_with_a_curve;
        for (const PlotLine& line : scene.lines) {
            if (!line.clipped) continue;  // a frame or a legend's sample
            SCOPED_TRACE(scene.panels[line.panel].name);
            // Each curve's colour must reach a contrast of 3 against the scene's background.
            EXPECT_GE(contrast_ratio(line.colour, scene.background), 3.0);
            // More than 50 pixels of the curve's colour inside its panel show the curve was really
            // drawn there.
            EXPECT_GT(pixels_in(image, scene.panels[line.panel], line.colour), 50);
            panels_with_a_curve.insert(line.panel);
        }
        // Every panel, from memory to CPU, got at least one curve.
        EXPECT_EQ(panels_with_a_curve.size(), scene.panels.size());
    }
}

// A watcher CSV of a busy target read every 300 ms: `count` readings, memory
// growing 4 KiB a reading on a saw-tooth, CPU jumping between 0 and 100 % as a
// reading of a few hundred milliseconds of a bursty target does.
std::string write_busy_csv(const std::string& folder, int count) {
    std::string csv = std::string(WATCH_CSV_HEADER) + ",pid\n";
    for (int i = 0; i < count; ++i) {
        // Readings are 0.3 s apart. The stamp keeps the whole second and writes the fraction as
        // milliseconds, so i = 7 gives 2.1 s, stamped 08:00:02.100.
        const double seconds = 0.3 * i;
        const DateTime time = clock_time(clock_seconds({2026, 12, 12, 8, 0, 0}) + std::floor(seconds));
        char row[160];
        std::snprintf(row, sizeof row, "%04d-%02d-%02dT%02d:%02d:%02d.%03d,%.3f,%d,%.2f,4242\n", time.year, time.month,
                      time.day, time.hour, time.minute, time.second, static_cast<int>(std::lround((seconds - std::floor(seconds)) * 1000)) % 1000,
                      seconds, 20000 + 4 * i + 30 * (i % 20), (i * 37) % 5 < 2 ? 100.0 : (i % 7) * 2.5);
        csv += row;
    }
    const std::string path = folder + "/busy.csv";
    std::ofstream(path) << csv;
    return path;
}

// Builds the scene the tests compare against, with the given size and every other setting left at
// its default.
PlotScene scene_of(const std::string& file, int32_t width, int32_t height) {
    const RunFileResult run = read_run_file(file);
    PlotSettings settings;
    settings.width = width;
    settings.height = height;
    return plot_scene(run.file, summarize_run(run.file, {}).trend, settings);
}

TEST(ReportPicture, ABusyRunsCpuLeavesMemoryAndItsTrendInSight) {
    TempFolder folder;
    // 3000 readings at 0.3 s apart cover 900 s.
    const std::string csv = write_busy_csv(folder.path(), 3000);
    for (const auto& [width, height] : {std::pair{1200, 600}, std::pair{800, 400}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::string out = folder.path() + "/busy-" + std::to_string(width) + ".png";
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const testing::ProgramResult result =
            testing::run_program({report_program(), "--size", size, "--plot", out, csv}, report_environment());
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        QImage image;
        ASSERT_TRUE(image.load(QString::fromStdString(out), "PNG"));
        const PlotScene scene = scene_of(csv, width, height);
        // The decoded picture must be as tall as the scene, so the scene's coordinates address its
        // pixels.
        ASSERT_EQ(image.height(), scene.height);
        ASSERT_EQ(scene.panels.front().name, "memory");
        ASSERT_EQ(scene.panels.back().name, "cpu");
        const PlotPanel& memory = scene.panels.front();
        const double area = (memory.right - memory.left) * (memory.bottom - memory.top);
        // No CPU in the memory chart; the memory curve and the trend show there.
        EXPECT_EQ(pixels_in(image, memory, CPU_COLOUR), 0);
        // More memory-coloured pixels than the panel is wide means the curve crosses the panel.
        EXPECT_GT(pixels_in(image, memory, MEMORY_COLOUR), memory.right - memory.left);
        EXPECT_GT(share_along(image, scene.trend_from, scene.trend_to, TREND_COLOUR), 0.3);
        // CPU's own panel: its mean line in CPU red, its range a light area, not a red block.
        const PlotPanel& cpu = scene.panels.back();
        const double cpu_area = (cpu.right - cpu.left) * (cpu.bottom - cpu.top);
        const int64_t red = pixels_in(image, cpu, CPU_COLOUR);
        // More red pixels than the panel is wide, but under a quarter of its area: a line along
        // the panel, not a filled block.
        EXPECT_GT(red, cpu.right - cpu.left);
        EXPECT_LT(static_cast<double>(red), 0.25 * cpu_area);
        // The memory panel must stay larger than the CPU panel.
        EXPECT_GT(area, cpu_area);
    }
}

// Qt's fonts need a Gui application: the offscreen one, as the report's painter starts.
void ensure_gui() {
    // A process has one application, so an application that already exists is kept.
    if (QCoreApplication::instance() != nullptr) return;
    // Set before the application is built, so Qt picks the offscreen platform and needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because the application refers to them for its whole life. The
    // application itself is static, so it lasts until the program ends.
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

// The scene keeps texts apart by their estimated boxes: the fonts the PNG
// painter finds on this machine draw each text within its box.
TEST(ReportPicture, EveryTextFitsTheBoxTheLayoutKeepsForIt) {
    ensure_gui();
    TempFolder folder;
    const std::string log = write_run(folder.path(), "1", 1800, 1.0);
    const std::string csv = write_busy_csv(folder.path(), 3000);
    for (const std::string& file : {log, csv}) {
        // 200 × 200 is the smallest size --size accepts, where the layout has the least room.
        for (const auto& [width, height] : {std::pair{1200, 600}, std::pair{800, 400}, std::pair{200, 200}}) {
            const PlotScene scene = scene_of(file, width, height);
            for (const PlotText& text : scene.texts) {
                SCOPED_TRACE(text.text);
                QFont font;
                // The text's size is in pixels; truncating it to int never makes the font larger
                // than the layout assumed.
                font.setPixelSize(static_cast<int>(text.size));
                const QFontMetricsF metrics(font);
                const QString content = QString::fromStdString(text.text);
                // The drawn width must not exceed the width the layout reserved for this text.
                EXPECT_LE(metrics.horizontalAdvance(content), text_width_at_most(text.text, text.size));
                const QRectF ink = metrics.tightBoundingRect(content);
                // The ink, measured from the baseline, may rise at most one size above it and fall
                // at most a quarter size below it.
                EXPECT_GE(ink.top(), -text.size);
                EXPECT_LE(ink.bottom(), text.size * 0.25);
            }
        }
    }
    // The wide cases: CJK, capitals, and the widest Latin letters.
    for (const std::string text : {"2026年12月12日8时-ID1.txt", "MWMWMW %%%", "mmmwww@@@", "0123456789:.,"}) {
        QFont font;
        font.setPixelSize(12);
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)), text_width_at_most(text, 12)) << text;
    }
}

// A thread leak read by the real watcher: its CSV's picture names the process
// read (its name and id) and has a panel for threads, not for what did not change; the log of
// the same run draws memory and CPU only.
TEST(ReportPicture, TheWatchersCsvGetsAPanelForWhatChanged) {
    TempFolder folder;
    // The child is started to add threads, so its thread count changes during the watch.
    testing::ChildProcess target(testing::support_program("resource_leak_child"), {"threads", "50"});
    ASSERT_GT(target.pid(), 0);
    const std::string csv = folder.path() + "/threads.csv";
    // The watcher reads the child every 50 ms for 3 s and writes both a CSV and a log.
    const testing::ProgramResult watched = testing::run_program(
        {testing::support_program("tessivo-watch"), "-q", "-i", "50", "-d", "3s", "--log-dir", folder.path() + "/log",
         "--csv", csv, std::to_string(target.pid())},
        report_environment());
    ASSERT_EQ(watched.exit_code(), 0) << watched.err;
    std::string log;
    // The folder holds the run's one log, which the loop leaves in `log`.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() + "/log")) log = entry.path().string();
    const struct {
        std::string file;
        std::string title;
        bool threads;
    } rows[] = {
        {csv, "threads.csv, resource_leak_child (pid " + std::to_string(target.pid()) + ")", true},
        {log, std::filesystem::path(log).filename().string(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string out = folder.path() + "/out.svg";
        std::filesystem::remove(out);
        const testing::ProgramResult result = testing::run_program({report_program(), "--plot", out, row.file}, report_environment());
        ASSERT_EQ(result.exit_code(), 0) << result.err;
        const std::string svg = file_bytes(out);
        std::vector<std::string> texts;
        QXmlStreamReader reader(QByteArray::fromStdString(svg));
        while (!reader.atEnd()) {
            // Every SVG text element is collected as plain text, with the XML reader resolving
            // entities.
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QStringLiteral("text")) {
                texts.push_back(reader.readElementText().toStdString());
            }
        }
        ASSERT_FALSE(reader.hasError());
        const auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
        // The CSV's title names the file, the process and its pid. The log carries no process
        // name, so its title is its file name alone.
        EXPECT_TRUE(has(row.title));
        // Only the CSV gets a threads panel.
        EXPECT_EQ(has("threads"), row.threads);
        // Open files did not change, so neither picture has a panel for them.
        EXPECT_FALSE(has("open files"));
        EXPECT_TRUE(has("CPU (% of the machine)"));
    }
}

TEST(ReportPicture, SvgIsWellFormedWithTheCurvesAndAnEscapedTitle) {
    TempFolder folder;
    // The name holds markup characters, a quote and a right-to-left override.
    const std::string name = folder.path() + "/<b>&\"x\u202E.txt";
    std::filesystem::copy_file(write_run(folder.path(), "1", 1800, 1.0), name);
    const std::string out = folder.path() + "/out.svg";
    const testing::ProgramResult result = testing::run_program({report_program(), "--plot", out, name}, report_environment());
    ASSERT_EQ(result.exit_code(), 0) << result.err;
    const std::string svg = file_bytes(out);
    QXmlStreamReader reader(QByteArray::fromStdString(svg));
    std::map<std::string, int> strokes;
    std::vector<std::string> texts;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            if (reader.name() == QStringLiteral("polyline")) {
                // Polylines are counted by their stroke attribute, one count for each colour.
                ++strokes[reader.attributes().value("stroke").toString().toStdString()];
            } else if (reader.name() == QStringLiteral("text")) {
                texts.push_back(reader.readElementText().toStdString());
            }
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_GE(strokes["rgb(0,0,255)"], 2);    // memory curve and its legend sample
    EXPECT_GE(strokes["rgb(255,0,0)"], 1);    // CPU's line in its own panel
    EXPECT_GE(strokes["rgb(0,128,0)"], 10);   // grid
    EXPECT_GE(strokes["rgb(225,105,0)"], 2);  // trend line and legend
    // The title: the markup is text, the direction override is gone.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "<b>&\"x.txt"), texts.end());
    // No byte sequence of the override is left anywhere in the file.
    EXPECT_EQ(svg.find("\u202E"), std::string::npos);
}

TEST(ReportPicture, APictureThatCannotBeWrittenIsNamedAndTheReportGoesOn) {
    TempFolder folder;
    const std::string run = write_run(folder.path(), "1", 120, 1.0);
    // The parent folders do not exist, so the picture cannot be created.
    const std::string out = folder.path() + "/no/such/folder/out.png";
    const testing::ProgramResult result = testing::run_program({report_program(), "--plot", out, run}, report_environment());
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_code(), 1);
    // The failed picture gets one line with the system's reason.
    EXPECT_EQ(result.err, "tessivo-report: " + out + ": cannot be written: No such file or directory\n");
    // The summary is still printed in five lines, though the status is 1.
    EXPECT_EQ(lines_of(result.out).size(), 5u);
    // A picture keeps the rule of every written file: never through a link.
    std::ofstream(folder.path() + "/victim.txt") << "victim\n";
    // planted.svg links to the victim file, and "linked" is a link to the test folder itself.
    std::filesystem::create_symlink(folder.path() + "/victim.txt", folder.path() + "/planted.svg");
    std::filesystem::create_directory_symlink(folder.path(), folder.path() + "/linked");
    const struct {
        std::string out;
        std::string reason;
    } refused[] = {
        {folder.path() + "/planted.svg", "it is a symbolic link: name the file itself"},
        {folder.path() + "/linked/out.png", "its folder is a symbolic link"},
    };
    for (const auto& c : refused) {
        const testing::ProgramResult linked =
            testing::run_program({report_program(), "--plot", c.out, run}, report_environment());
        EXPECT_EQ(linked.exit_code(), 1);
        EXPECT_EQ(linked.err, "tessivo-report: " + c.out + ": cannot be written: " + c.reason + "\n");
    }
    // After both refusals the victim's content is unchanged.
    EXPECT_EQ(file_bytes(folder.path() + "/victim.txt"), "victim\n");
    // Nothing was created in the real folder by way of the linked one.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/out.png"));
}

}  // namespace
}  // namespace tessivo
