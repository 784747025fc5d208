// Reading runs back: logs written by the core's own log writer (whole, with
// several runs, cut short at every byte of the last entry, converted), the
// watcher's CSV, and files that are neither.
#include "monitor/log_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/record_log.h"
#include "recording_surfaces.h"
#include "text/gbk.h"

namespace tessivo {
namespace {

using testing::TempFolder;
using testing::file_bytes;

// One entry to write: its time stamp, memory and CPU figures, and whether it is the initial record
// that begins a run.
struct Entry {
    DateTime time;
    int32_t memory_kb;
    double cpu;
    bool initial = false;
};

// Writes the entries through the window's log writer and returns the file's bytes.
std::string written_log(const std::vector<Entry>& entries) {
    TempFolder folder;
    MonitorState state;
    state.log_folder = folder.with_separator();
    DateTime now;
    // The clock reads the variable by reference, so each record is stamped with its own entry's
    // time.
    const Clock clock = [&now] { return now; };
    for (const Entry& entry : entries) {
        now = entry.time;
        const std::string record =
            entry.initial ? initial_record_for_log(entry.memory_kb, entry.cpu) : tick_record(entry.memory_kb, entry.cpu);
        const LogWriteResult result = write_record_to_log(state, record, "1234", clock);
        EXPECT_FALSE(result.open_failed || result.write_failed) << result.error;
    }
    // The log is closed before its bytes are read back from state.log_path.
    close_log(state);
    return file_bytes(state.log_path);
}

// Every stamp falls in August 2018, on the 21st unless another day is given.
DateTime at(int hour, int minute, int second, int day = 21) { return {2018, 8, day, hour, minute, second}; }

// A run at about 300 ms: three or four entries share each second's stamp.
std::vector<Entry> run_entries() {
    // Three entries at :46, two at :47 and one at :48; memory 0 and CPU -1 stand for no reading,
    // -2 for the initial entry's baseline, and 1234567 is a seven-digit memory figure.
    return {
        {at(15, 31, 46), 12345, -2, true}, {at(15, 31, 46), 12346, 0.52}, {at(15, 31, 46), 1234567, 3},
        {at(15, 31, 47), 0, -1},           {at(15, 31, 47), 12400, 100},  {at(15, 31, 48), 12500, 12.25},
    };
}

TEST(LogReader, ReadsEveryEntryOfALogWrittenByTheCore) {
    // The bytes come from the core's own writer, so writer and reader are tested as a pair.
    const RunFileResult result = parse_run_file(written_log(run_entries()));
    ASSERT_TRUE(result.ok) << result.error;
    const RunFile& file = result.file;
    EXPECT_EQ(file.kind, RunFileKind::log);
    EXPECT_EQ(file.runs, 1);
    EXPECT_FALSE(file.cut_short);
    EXPECT_EQ(file.skipped_lines, 0);
    EXPECT_EQ(file.start_clock_s, clock_seconds(at(15, 31, 46)));
    // Entries sharing a stamp are spread evenly over their second: the three at :46 get 0, 1/3 and
    // 2/3, the two at :47 get 1 and 1.5, the one at :48 gets 2.
    const std::vector<double> seconds = {0, 1.0 / 3, 2.0 / 3, 1, 1.5, 2};
    const std::vector<double> memory = {12345, 12346, 1234567, 0, 12400, 12500};
    const std::vector<double> cpu = {-2, 0.52, 3, -1, 100, 12.25};
    ASSERT_EQ(file.readings.size(), seconds.size());
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(file.readings[i].seconds, seconds[i]);
        EXPECT_EQ(file.readings[i].memory_kb, memory[i]);
        // CPU signal values -2 and -1 come back unchanged, compared exactly.
        EXPECT_EQ(file.readings[i].cpu_percent, cpu[i]);
    }
}

TEST(LogReader, StampsWithoutTheirZeroFieldsAndAcrossMidnight) {
    const struct {
        const char* name;
        DateTime first;
        DateTime second;
        double apart_s;
    } rows[] = {
        {"to the full hour", at(14, 59, 59), at(15, 0, 0), 1},
        {"to the full minute", at(15, 30, 59), at(15, 31, 0), 1},
        {"to midnight, the next day", at(23, 59, 59), at(0, 0, 0, 22), 1},
        {"to the first of the next month", {2018, 8, 31, 23, 59, 59}, {2018, 9, 1, 0, 0, 1}, 2},
        {"to the next year", {2018, 12, 31, 23, 59, 59}, {2019, 1, 1, 0, 0, 0}, 1},
    };
    // The stamps must be rebuilt into whole times across hour, day, month and year; the month row
    // is 2 s apart, 23:59:59 on 31 August to 00:00:01 on 1 September.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFileResult result = parse_run_file(written_log({{row.first, 1, -2, true}, {row.second, 2, 0}}));
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.file.readings.size(), 2u);
        // Whole seconds with one entry per stamp, so exact equality holds.
        EXPECT_EQ(result.file.readings[1].seconds - result.file.readings[0].seconds, row.apart_s);
    }
}

TEST(LogReader, ALaterInitialEntryBeginsTheRunThatIsRead) {
    std::vector<Entry> entries = run_entries();
    // A second initial entry starts run 2; by default only the last run is read, its seconds
    // counted from its own start.
    entries.push_back({at(16, 0, 1), 777, -2, true});
    entries.push_back({at(16, 0, 2), 778, 1.5});
    const RunFileResult result = parse_run_file(written_log(entries));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.file.runs, 2);
    EXPECT_EQ(result.file.start_clock_s, clock_seconds(at(16, 0, 1)));
    ASSERT_EQ(result.file.readings.size(), 2u);
    EXPECT_EQ(result.file.readings[0].memory_kb, 777);
    // 16:00:02 is one second after that run's first stamp, 16:00:01.
    EXPECT_EQ(result.file.readings[1].seconds, 1);
    EXPECT_EQ(result.file.run, 2);
    // The run before it is kept, whole, with its own start and times.
    const std::vector<RunFile> runs = every_run(result);
    ASSERT_EQ(runs.size(), 2u);
    const RunFile& first = runs[0];
    EXPECT_EQ(first.run, 1);
    EXPECT_EQ(first.runs, 2);
    EXPECT_EQ(first.start_clock_s, clock_seconds(at(15, 31, 46)));
    ASSERT_EQ(first.readings.size(), run_entries().size());
    EXPECT_EQ(first.readings[0].memory_kb, 12345);
    EXPECT_DOUBLE_EQ(first.readings[1].seconds, 1.0 / 3) << "spread over its second";
    EXPECT_EQ(runs[1].readings.size(), 2u);
}

// A crash can end the file anywhere in its last entry.
TEST(LogReader, ALastEntryCutShortAtAnyByteIsLeftOut) {
    const std::vector<Entry> entries = run_entries();
    const std::string whole = written_log(entries);
    const std::string without_last = written_log({entries.begin(), entries.end() - 1});
    // whole ends with CR LF; an entry is complete once its text through " %" is there, so sizes
    // whole-2 and whole-1 still give six readings.
    const std::size_t complete = whole.size() - 2;  // up to " %", without CR LF
    // From one byte past the previous entry to one short of the whole file: every place the last
    // entry can be cut.
    for (std::size_t size = without_last.size() + 1; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const RunFileResult result = parse_run_file(whole.substr(0, size));
        ASSERT_TRUE(result.ok) << result.error;
        const bool cut = size < complete;
        EXPECT_EQ(result.file.cut_short, cut);
        EXPECT_EQ(result.file.readings.size(), cut ? 5u : 6u);
        // A cut last entry is reported as cut short, never as a skipped line.
        EXPECT_EQ(result.file.skipped_lines, 0);
    }
}

TEST(LogReader, AConvertedLogReadsTheSame) {
    const std::string gbk = written_log(run_entries());
    std::string utf8_lf = gbk_to_utf8(gbk);
    // Erases each CR in turn, searching again from the start, until only LF line ends remain.
    for (std::size_t at_cr = utf8_lf.find('\r'); at_cr != std::string::npos; at_cr = utf8_lf.find('\r')) {
        utf8_lf.erase(at_cr, 1);
    }
    const RunFileResult original = parse_run_file(gbk);
    // Three conversions: UTF-8 with CR LF, UTF-8 with LF only, and the latter after a UTF-8 byte
    // order mark; each must give the GBK original's readings.
    for (const std::string& bytes : {gbk_to_utf8(gbk), utf8_lf, "\xEF\xBB\xBF" + utf8_lf}) {
        const RunFileResult converted = parse_run_file(bytes);
        ASSERT_TRUE(converted.ok) << converted.error;
        ASSERT_EQ(converted.file.readings.size(), original.file.readings.size());
        for (std::size_t i = 0; i < original.file.readings.size(); ++i) {
            EXPECT_EQ(converted.file.readings[i].memory_kb, original.file.readings[i].memory_kb);
            EXPECT_EQ(converted.file.readings[i].seconds, original.file.readings[i].seconds);
        }
    }
}

TEST(LogReader, LinesInsideThatAreNoEntryAreCounted) {
    std::string bytes = written_log(run_entries());
    // The note goes in at the first line start past the middle of the file, between two lines of
    // entries.
    const std::size_t middle = bytes.find("\r\n", bytes.size() / 2) + 2;
    bytes.insert(middle, "someone's note\r\n");
    const RunFileResult result = parse_run_file(bytes);
    ASSERT_TRUE(result.ok) << result.error;
    // A foreign line inside the file counts once in skipped_lines and does not make the file cut
    // short.
    EXPECT_EQ(result.file.skipped_lines, 1);
    EXPECT_FALSE(result.file.cut_short);
}

// A header and three rows; the last row's CPU field is empty.
const std::string CSV = std::string(WATCH_CSV_HEADER) +
                        "\n2026-12-12T17:03:04.250,0.000,5120,-2\n"
                        "2026-12-12T17:03:04.550,0.300,5124,0.52\n"
                        "2026-12-12T17:03:04.850,0.600,0,\n";

// A row of the first four columns and a pid, for a header with columns after the pid.
const std::string CSV_ROW = "2026-12-12T17:03:04.250,0.000,5120,,41";

TEST(LogReader, ReadsTheWatchersCsv) {
    const RunFileResult result = parse_run_file(CSV + "2026-12-12T17:03:05.150,0.900,5200,1\n");
    ASSERT_TRUE(result.ok) << result.error;
    const RunFile& file = result.file;
    EXPECT_EQ(file.kind, RunFileKind::csv);
    EXPECT_EQ(file.runs, 1);
    // The start keeps the fraction of the first row's time, .250.
    EXPECT_DOUBLE_EQ(file.start_clock_s, clock_seconds({2026, 12, 12, 17, 3, 4}) + 0.25);
    ASSERT_EQ(file.readings.size(), 4u);
    // Seconds come from the elapsed column: 0.300 gives 0.3.
    EXPECT_EQ(file.readings[1].seconds, 0.3);
    EXPECT_EQ(file.readings[1].memory_kb, 5124);
    EXPECT_EQ(file.readings[1].cpu_percent, 0.52);
    EXPECT_EQ(file.readings[2].memory_kb, 0);
    EXPECT_EQ(file.readings[2].cpu_percent, -1);  // an empty field: no reading
}

// The pid column, and columns a later watcher adds after it, which are let be.
TEST(LogReader, CsvColumnsAfterTheFirstFour) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int32_t> process_ids;  // of the readings taken
        int64_t skipped;
    } rows[] = {
        {"no pid column: not told", CSV, {0, 0, 0}, 0},
        {"a pid column, two processes",
         std::string(WATCH_CSV_HEADER) + ",pid\n2026-12-12T17:03:04.250,0.000,5120,,41\n"
                                         "2026-12-12T17:03:04.550,0.300,5124,0.52,41\n"
                                         "2026-12-12T17:03:04.560,0.310,800,,7\n",
         {41, 41, 7}, 0},
        {"later columns are let be, empty or not",
         std::string(WATCH_CSV_HEADER) + ",pid,threads,swap_kb\n2026-12-12T17:03:04.250,0.000,5120,,41,3,\n"
                                         "2026-12-12T17:03:04.550,0.300,5124,0.52,41,4,12\n",
         {41, 41}, 0},
        {"a row short of a column, a pid that is no id",
         std::string(WATCH_CSV_HEADER) + ",pid\n2026-12-12T17:03:04.250,0.000,5120,,41\n"
                                         "2026-12-12T17:03:04.350,0.100,5120,\n"
                                         "2026-12-12T17:03:04.450,0.200,5120,,-3\n"
                                         "2026-12-12T17:03:04.550,0.300,5124,0.52,41\n",
         {41, 41}, 2},
    };
    // Without a pid column every reading has process 0, not told; a row lacking the pid field and
    // one whose pid -3 is no id are both skipped, 2 lines.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFileResult result = parse_run_file(row.bytes);
        ASSERT_TRUE(result.ok) << result.error;
        std::vector<int32_t> process_ids;
        for (const RunReading& reading : result.file.readings) {
            process_ids.push_back(reading.process_id);
        }
        EXPECT_EQ(process_ids, row.process_ids);
        EXPECT_EQ(result.file.skipped_lines, row.skipped);
    }
    // Split by process: each in the order it first appears, times kept.
    const RunFile two = parse_run_file(rows[1].bytes).file;
    // Parts come in the order each process first appears, 41 then 7; 7's lone reading keeps its
    // 0.31 s rather than restarting at zero, and the whole file's start.
    const std::vector<RunFile> parts = split_by_process(two);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].readings.size(), 2u);
    ASSERT_EQ(parts[1].readings.size(), 1u);
    EXPECT_EQ(parts[1].readings[0].seconds, 0.31);
    EXPECT_EQ(parts[1].start_clock_s, two.start_clock_s);
    // Without a pid column all readings share process 0 and stay one part.
    EXPECT_EQ(split_by_process(parse_run_file(CSV).file).size(), 1u) << "no pid column: one part";
    // Each part holds its own process's name and no other's.
    const RunFile named = parse_run_file(std::string(WATCH_CSV_HEADER) + ",pid,name\n" + CSV_ROW + ",python3\n" +
                                         "2026-12-12T17:03:04.300,0.050,800,,7,sh\n" + CSV_ROW + ",python3\n")
                              .file;
    // python3 is in two rows yet listed once for 41; sh belongs only to 7's part.
    const std::vector<RunFile> named_parts = split_by_process(named);
    ASSERT_EQ(named_parts.size(), 2u);
    using Names = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(named_parts[0].process_names, (Names{{41, "python3"}}));
    EXPECT_EQ(named_parts[1].process_names, (Names{{7, "sh"}}));
    // A header whose later columns are no names is no watcher CSV.
    EXPECT_EQ(parse_run_file(std::string(WATCH_CSV_HEADER) + ",Pid Name\n").error, "not a tessivo log or watcher CSV");
}

TEST(LogReader, CsvCutShortAndASecondRun) {
    const struct {
        const char* name;
        std::string bytes;
        std::size_t readings;
        bool cut;
        int32_t runs;
    } rows[] = {
        {"cut in the last row", CSV + "2026-12-12T17:03:05.150,0.9", 3, true, 1},
        {"cut after a comma", CSV + "2026-12-12T17:03:05.150,0.900,52", 3, true, 1},
        {"a header begins another run", CSV + CSV.substr(0, CSV.find('\n') + 1) +
                                            "2026-12-12T18:00:00.000,0.000,99,-2\n", 1, false, 2},
        {"CR LF lines", "time,elapsed_s,private_kb,cpu_percent\r\n2026-12-12T17:03:04.250,0.000,5120,-2\r\n", 1,
         false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFileResult result = parse_run_file(row.bytes);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.file.readings.size(), row.readings);
        EXPECT_EQ(result.file.cut_short, row.cut);
        EXPECT_EQ(result.file.runs, row.runs);
    }
}

// A CSV appended to by several watches: each header begins a run with its own
// columns and names; a header with no row after it is a run of no readings.
TEST(LogReader, EachRunOfACsvKeepsItsColumnsAndNames) {
    // Three headers make three runs: the first with pid and name, the second adding threads, the
    // third a header with nothing after it.
    const std::string bytes = std::string(WATCH_CSV_HEADER) + ",pid,name\n" + CSV_ROW + ",python3\n" +
                              "2026-12-12T17:03:04.300,0.050,800,,7,sh\n" + WATCH_CSV_HEADER + ",pid,threads,name\n" +
                              "2026-12-12T18:00:00.000,0.000,900,,99,4,redis-server\n" + WATCH_CSV_HEADER + "\n";
    const RunFileResult result = parse_run_file(bytes);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<RunFile> runs = every_run(result);
    ASSERT_EQ(runs.size(), 3u);
    using Names = std::vector<std::pair<int32_t, std::string>>;
    const struct {
        std::size_t readings;
        std::vector<Resource> resources;
        Names names;
        double start;
    } rows[] = {
        {2, {}, {{41, "python3"}, {7, "sh"}}, clock_seconds({2026, 12, 12, 17, 3, 4}) + 0.25},
        {1, {Resource::threads}, {{99, "redis-server"}}, clock_seconds({2026, 12, 12, 18, 0, 0})},
        {0, {}, {}, 0.0},
    };
    // Run 2's threads column becomes its one resource and run 1 has none; the empty run 3 has no
    // readings, no names and start 0.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        EXPECT_EQ(runs[i].run, static_cast<int32_t>(i + 1));
        EXPECT_EQ(runs[i].runs, 3);
        EXPECT_EQ(runs[i].readings.size(), rows[i].readings);
        EXPECT_EQ(runs[i].resources, rows[i].resources);
        EXPECT_EQ(runs[i].process_names, rows[i].names);
        EXPECT_DOUBLE_EQ(runs[i].start_clock_s, rows[i].start);
    }
}

TEST(LogReader, FilesThatAreNoRun) {
    const std::string log = written_log(run_entries());
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } rows[] = {
        {"empty", "", "empty file"},
        {"blank lines", "\r\n\r\n", "empty file"},
        {"a picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "not a tessivo log or watcher CSV"},
        {"prose", "Dear diary,\nmemory was fine today.\n", "not a tessivo log or watcher CSV"},
        {"another CSV", "time,value\n1,2\n", "not a tessivo log or watcher CSV"},
        {"a stamp, then prose", utf8_to_gbk("2018年8月21日15时\r\nno record\r\nnor here\r\nnor here\r\n"), "not a tessivo log or watcher CSV"},
        {"only a stamp", log.substr(0, log.find("\r\n")), "no complete entry (the only one is cut short)"},
        {"a CSV header alone", std::string(WATCH_CSV_HEADER) + "\n", "no readings"},
        // Which of two columns of one name holds the figure cannot be told.
        {"a resource column twice", std::string(WATCH_CSV_HEADER) + ",pid,threads,threads\n" + CSV_ROW + ",4,5\n",
         "its header names the column threads twice"},
        {"the name column twice", std::string(WATCH_CSV_HEADER) + ",pid,name,name\n" + CSV_ROW + ",a,b\n",
         "its header names the column name twice"},
        {"the pid column twice", std::string(WATCH_CSV_HEADER) + ",pid,pid\n" + CSV_ROW + ",41\n",
         "its header names the column pid twice"},
        {"a first column again", std::string(WATCH_CSV_HEADER) + ",private_kb\n2026-12-12T17:03:04.250,0.000,5120,,1\n",
         "its header names the column private_kb twice"},
        {"a column unknown here twice", std::string(WATCH_CSV_HEADER) + ",later,later\n2026-12-12T17:03:04.250,0.000,5120,,1,2\n",
         "its header names the column later twice"},
        {"in a later run's header", CSV + std::string(WATCH_CSV_HEADER) + ",swap_kb,swap_kb\n2026-12-12T17:03:04.250,0.000,5120,,1,2\n",
         "its header names the column swap_kb twice"},
    };
    // Blank lines count as empty; a stamp followed only by foreign lines is no log; a stamp
    // without its line break is an entry cut short; a header alone has no readings; a column named
    // twice in any run's header is refused, whatever the name.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFileResult result = parse_run_file(row.bytes);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, row.error);
    }
}

// Figures no run can have are damage: the line is no entry.
TEST(LogReader, FiguresBeyondAnyRunAreNoEntry) {
    const std::string log = written_log(run_entries());
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"a log entry of an exabyte", log + utf8_to_gbk("2018年8月21日15时31分49秒\r\n内存:1,000,000,000,000,000 K CPU:1 %\r\n")},
        {"a log entry at 1e300 % CPU", log + utf8_to_gbk("2018年8月21日15时31分49秒\r\n内存:5 K CPU:1e300 %\r\n")},
        {"a CSV row a thousand years in", CSV + "2026-12-12T17:03:04.250,31536000000,5120,1\n"},
        {"a CSV row of an exabyte", CSV + "2026-12-12T17:03:04.250,1,1e15,1\n"},
        {"a memory figure with commas out of place", log + utf8_to_gbk("2018年8月21日15时31分49秒\r\n内存:1,,,,,2 K CPU:1 %\r\n")},
        {"a memory figure grouped by four", log + utf8_to_gbk("2018年8月21日15时31分49秒\r\n内存:1234,567 K CPU:1 %\r\n")},
        {"a memory figure with a short last group", log + utf8_to_gbk("2018年8月21日15时31分49秒\r\n内存:12,34 K CPU:1 %\r\n")},
        {"a stamp of year 9999", log + utf8_to_gbk("9999年8月21日15时31分49秒\r\n内存:5 K CPU:1 %\r\n")},
        {"a stamp of year 0", log + utf8_to_gbk("0000年8月21日15时31分49秒\r\n内存:5 K CPU:1 %\r\n")},
        {"a stamp of the 31st of February", log + utf8_to_gbk("2018年2月31日15时31分49秒\r\n内存:5 K CPU:1 %\r\n")},
        {"a CSV row of year 0", CSV + "0000-12-12T17:03:04.250,1,5120,1\n"},
        {"a CSV row of the 30th of February", CSV + "2026-02-30T17:03:04.250,1,5120,1\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A line break is appended so the damaged last line is whole and not cut short merely by
        // ending the file.
        const RunFileResult damaged = parse_run_file(row.bytes + "\n");
        ASSERT_TRUE(damaged.ok) << damaged.error;
        // This copy ends before the damaged line: the search starts two bytes from the end, past
        // the final line break, and finds the one before it.
        const RunFileResult whole = parse_run_file(row.bytes.substr(0, row.bytes.rfind('\n', row.bytes.size() - 2) + 1));
        // The damaged line must add no reading.
        EXPECT_EQ(damaged.file.readings.size(), whole.file.readings.size());
        // Either outcome is accepted: the damaged entry counted as one skipped line, or the file
        // flagged cut short.
        EXPECT_TRUE(damaged.file.cut_short || damaged.file.skipped_lines == 1);
    }
}

TEST(LogReader, FilesThatCannotBeRead) {
    TempFolder folder;
    // Each error carries the system's message after "cannot be read: ".
    EXPECT_EQ(read_run_file(folder.path() + "/missing.txt").error, "cannot be read: No such file or directory");
    EXPECT_EQ(read_run_file(folder.path()).error, "cannot be read: Is a directory");
    const std::string path = folder.path() + "/run.txt";
    // The temporary stream is closed at the end of the statement, so the file is fully written
    // before it is read.
    std::ofstream(path, std::ios::binary) << written_log(run_entries());
    const RunFileResult result = read_run_file(path);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.file.readings.size(), 6u);
    // A run file longer than the bound: one time stamp and then endless
    // entries is refused, not held.
    const std::size_t size = std::filesystem::file_size(path);
    // One byte less than the file's size is refused, while a bound equal to the size is accepted,
    // so the bound itself is allowed.
    const RunFileResult bounded = read_run_file(path, size - 1);
    EXPECT_FALSE(bounded.ok);
    EXPECT_EQ(bounded.error.rfind("larger than " + std::to_string(size - 1) + " bytes, far more than any run", 0), 0u)
        << bounded.error;
    EXPECT_TRUE(read_run_file(path, size).ok);
}

TEST(LogReader, ClockSecondsAndBack) {
    // The rows include a time before 1970, 29 February 2000 and 1 March 2100, a year without 29
    // February.
    const DateTime rows[] = {
        {1970, 1, 1, 0, 0, 0}, {2000, 2, 29, 12, 0, 1}, {2018, 8, 21, 15, 31, 46}, {1969, 12, 31, 23, 59, 59},
        {2100, 3, 1, 0, 0, 0},
    };
    // Seconds counted from 1970-01-01 00:00:00: one day and one second give 86401.
    EXPECT_EQ(clock_seconds({1970, 1, 2, 0, 0, 1}), 86401);
    for (const DateTime& row : rows) {
        // The 0.75 of a second added must not round the time up: the second read back is the same.
        const DateTime back = clock_time(clock_seconds(row) + 0.75);
        EXPECT_EQ(datetime_to_text(back), datetime_to_text(row));
        EXPECT_EQ(back.second, row.second);
    }
}

}  // namespace
}  // namespace tessivo
