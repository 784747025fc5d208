// The watcher's CSV rows, its reading schedule and its closing summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/log_reader.h"
#include "probes/cpu_probe.h"
#include "watch/run_output.h"

namespace tessivo::watch {
namespace {

// Each case pairs a local time, whose last field is the zone's offset in minutes east of UTC (60
// gives +01:00, -210 gives -03:30, 330 gives +05:30), with the exact row. Milliseconds are padded
// to three digits (7 gives .007), elapsed seconds take three decimals and CPU two. Both
// CPU_BASELINE_TAKEN and CPU_NO_READING leave the CPU field empty, so no marker value ever shows
// as a percentage.
TEST(Csv, RowsKeepOneFormInEveryZone) {
    struct Case {
        const char* shows;
        platform::LocalTime time;
        double elapsed;
        int32_t kb;
        double cpu;
        int32_t process_id;
        const char* row;
    };
    const std::vector<Case> cases = {
        {"zone east of UTC, a baseline reading",
         {2026, 12, 12, 16, 45, 1, 7, 60}, 0.0, 12346, CPU_BASELINE_TAKEN, 42,
         "2026-12-12T16:45:01.007+01:00,0.000,12346,,42"},
        {"zone west of UTC with half hours",
         {2026, 1, 2, 3, 4, 5, 999, -(3 * 60 + 30)}, 1.2345, 1, 0.5, 1,
         "2026-01-02T03:04:05.999-03:30,1.234,1,0.50,1"},
        {"UTC, no CPU reading possible", {2026, 6, 30, 23, 59, 59, 0, 0}, 28800.3, 2097152, CPU_NO_READING,
         2147483647, "2026-06-30T23:59:59.000+00:00,28800.300,2097152,,2147483647"},
        {"a busy reading", {2026, 6, 30, 0, 0, 0, 500, 330}, 0.3, 88000, 99.99, 7,
         "2026-06-30T00:00:00.500+05:30,0.300,88000,99.99,7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(csv_row(c.time, c.elapsed, c.kb, c.cpu, c.process_id), c.row);
    }
    // The header names the same five fields in the order csv_row writes them.
    EXPECT_STREQ(CSV_HEADER, "time,elapsed_s,private_kb,cpu_percent,pid");
}

// The name column: whatever a process calls itself stays one field of one
// row, and the report reads back what was written.
TEST(Csv, TheNameOfAProcessNeverSplitsOrForgesARow) {
    // In the expected fields, a comma, double quote, line feed, escape or carriage return becomes
    // \x and two hex digits, and a backslash is doubled so such an escape cannot be forged by the
    // name itself. Non-ASCII text and an empty name pass through unchanged.
    const struct {
        const char* shows;
        std::string name;
        std::string field;
    } rows[] = {
        {"a plain name", "python3", "python3"},
        {"Chinese", "监控程序", "监控程序"},
        {"a comma and a double quote", "a,\"b\"", "a\\x2c\\x22b\\x22"},
        {"a line end that would begin a forged row", "x\n2026-01-01T00:00:00.000+00:00,0.000,1,,1",
         "x\\x0a2026-01-01T00:00:00.000+00:00\\x2c0.000\\x2c1\\x2c\\x2c1"},
        {"a terminal's escape and a carriage return", "\x1b[31mred\r", "\\x1b[31mred\\x0d"},
        {"a backslash", "a\\b", "a\\\\b"},
        {"no name", "", ""},
    };
    // As the header check at the end shows, these columns add a threads field and a name field
    // after the five base ones.
    const CsvColumns columns{{Resource::threads}, false, true};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shows);
        EXPECT_EQ(csv_name_field(row.name), row.field);
        const std::string line = csv_row({2026, 12, 12, 8, 0, 0, 0, 0}, 0.0, 100, 1.0, 42, columns, {}, {}, row.name);
        // No carriage return, line feed or double quote may survive in the row. Without that, a
        // name could end the row early or open a quoted field that swallows later rows.
        EXPECT_EQ(line.find_first_of("\r\n\""), std::string::npos) << line;
        // This is a round trip through the log reader. One header and one row must give exactly
        // one reading, and the name reported for pid 42 is the escaped field as written, not the
        // raw name.
        const RunFileResult read = parse_run_file(csv_header(columns) + "\n" + line + "\n");
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.file.readings.size(), 1u);
        EXPECT_EQ(process_name_in(read.file, 42), row.field);
    }
    EXPECT_EQ(csv_header(columns), "time,elapsed_s,private_kb,cpu_percent,pid,threads,name");
}

// A process that execs another program takes that program's name from its
// next row on; read back, each process goes by the latest name its rows give
// (the picture's title), whatever the rows of another process say.
TEST(Csv, AProcessIsReadBackByTheLatestNameItsRowsGive) {
    const CsvColumns columns{{}, false, true};
    const struct {
        int32_t process_id;
        const char* name;
    } rows[] = {{42, "sh"}, {43, "other"}, {42, "sh"}, {42, "python3"}, {43, "other"}, {42, "python3"}, {42, ""}};
    std::string text = csv_header(columns) + "\n";
    double elapsed = 0.0;
    for (const auto& row : rows) {
        // Elapsed rises by 0.5 on each row (0.5, 1.0, ...), so the rows are in time order and the
        // last row of each process is its latest.
        text += csv_row({2026, 12, 12, 8, 0, 0, 0, 0}, elapsed += 0.5, 100, 1.0, row.process_id, columns, {}, {},
                        row.name) +
                "\n";
    }
    const RunFileResult read = parse_run_file(text);
    ASSERT_TRUE(read.ok) << read.error;
    // Pid 42's rows go sh, sh, python3, python3 and then end with an empty name. The expected
    // python3 shows that an empty name leaves the latest non-empty one in place, and that pid 43's
    // rows in between change nothing.
    EXPECT_EQ(process_name_in(read.file, 42), "python3") << "an empty name (the process gone) names nothing";
    EXPECT_EQ(process_name_in(read.file, 43), "other");
}

// Slot k falls at 1000 + 300k. With last slot 4 (at 2200): at 2400, slot 5 (at 2500) is still
// ahead; at 2500 it is due; at 2501 the next is 6 (2800). At 3350, slots 5 to 7 (2500, 2800, 3100)
// have all passed, so the answer is 8 (3400), skipping the missed slots instead of running them
// back to back.
TEST(Schedule, KeepsToOneGridAndSkipsWhatAnOverrunMissed) {
    struct Case {
        const char* shows;
        int64_t last_slot;
        int64_t now;
        int64_t next;
    };
    // Start at 1000, interval 300.
    const std::vector<Case> cases = {
        {"on time: the next slot", 0, 1010, 1},
        {"late but before the next slot: still the next slot", 4, 2400, 5},
        {"exactly at the next slot: it is due now", 4, 2500, 5},
        {"just past the next slot: the one after", 4, 2501, 6},
        {"an overrun of three intervals: no burst, the first slot ahead", 4, 3350, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(next_slot(1000, 300, c.last_slot, c.now), c.next);
    }
}

TEST(Schedule, EightHoursAtThreeHundredMillisecondsGiveNinetySixThousandSlots) {
    // 100-ns units; each reading wakes a little late and takes a little time,
    // which must not add up.
    const int64_t start = 5'000'000;
    // 300 ms is 3,000,000 units of 100 ns and eight hours is 288,000,000,000, so the grid holds
    // exactly 96,000 slots after slot 0. Because next_slot counts from the start and not from each
    // late wake-up, the 1,500 units of lateness and 800 of work never push a slot back.
    const int64_t interval = 300 * 10'000;
    const int64_t end = start + 8LL * 3600 * 10'000'000;
    int64_t slot = 0;
    int64_t readings = 0;
    for (;;) {
        const int64_t woke = start + slot * interval + 1'500;  // 150 us late, then 80 us of work
        slot = next_slot(start, interval, slot, woke + 800);
        // Slot 96,000 lands exactly on the end and is still counted; only a slot past the end
        // stops the loop.
        if (start + slot * interval > end) {
            break;
        }
        ++readings;
    }
    EXPECT_EQ(readings, 96'000);
}

// A part that counts every reading handed to it and writes an empty line until it has seen one.
class CountingPart : public SummaryPart {
public:
    void add(double, int32_t, double) override { ++count_; }
    std::string line() const override { return count_ > 0 ? "part saw " + std::to_string(count_) : ""; }

private:
    int count_ = 0;
};

// Five readings are added, four of them flagged as recorded, and the memory figures span all five.
// The CPU mean covers the three real percentages, the unrecorded one included: (1.0 + 1.0 + 4.5) /
// 3 = 2.17, with both markers left out; leaving out the unrecorded reading would give 2.75. The
// part is also given all five readings.
TEST(Summary, FiguresOverEveryMeasuredReading) {
    RunSummary summary;
    summary.add_part(std::make_unique<CountingPart>());
    summary.add(0.0, 5000, CPU_BASELINE_TAKEN, true);
    summary.add(0.3, 4000, 1.0, true);
    summary.add(0.6, 4000, 1.0, false);  // left out of the log by the filter
    summary.add(0.9, 7000, 4.5, true);
    summary.add(1.2, 6000, CPU_NO_READING, true);
    // The label goes into the first line as given, and the elapsed 1.25 s shows as 1.2s.
    const std::vector<std::string> lines = summary.lines("process 42 (cat)", 1.25);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "watched process 42 (cat) for 1.2s: 5 readings, 4 recorded");
    EXPECT_EQ(lines[1], "memory: first 5,000 KB, last 6,000 KB, lowest 4,000 KB, highest 7,000 KB");
    EXPECT_EQ(lines[2], "CPU: mean 2.17 %, peak 4.50 % of all processors");
    EXPECT_EQ(lines[3], "part saw 5");
}

// Readings come one second apart, starting from 4,000 KB. At 10 KB a second the slope is 36,000 KB
// an hour, shown as +35.2 MB/h (36,000 / 1,024). The points lie on a line, so the 95 % interval
// closes to the estimate. Three readings fall below the ten the trend needs, so the line says so
// instead of giving a figure.
TEST(Summary, EndsWithTheMemoryTrend) {
    const struct {
        const char* name;
        int readings;
        double kb_per_second;
        const char* line;
    } rows[] = {
        {"ten minutes growing 10 KB a second", 601, 10,
         "trend: +35.2 MB/h, +520 %/h (95 % interval +35.2 MB/h to +35.2 MB/h): growing"},
        {"ten minutes flat", 601, 0, "trend: +0.0 KB/h, +0.0 %/h (95 % interval +0.0 KB/h to +0.0 KB/h): steady"},
        {"three readings", 3, 10, "trend: too short: 3 readings with a memory figure, needs at least 10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunSummary summary;
        summary.add_part(trend_part());
        for (int i = 0; i < row.readings; ++i) {
            summary.add(i, static_cast<int32_t>(4000 + row.kb_per_second * i), 0.5, true);
        }
        const std::vector<std::string> lines = summary.lines("process 42", row.readings);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines.back(), row.line);
    }
}

// A verdict counts (for --fail-on, the status line) when memory has it, or
// another figure the trend part follows (threads, open files, ...).
TEST(Summary, AVerdictOfMemoryOrOfAnotherFigure) {
    // Builds 121 readings one second apart from 10,000 KB, with a trend part whose tail hands back
    // others as the verdicts of figures besides memory.
    const auto summary_with = [](std::vector<TrendVerdict> others, double kb_per_second) {
        RunSummary summary;
        summary.add_part(trend_part([others](const Trend&) { return TrendTail{"", {}, others, {}}; }));
        for (int second = 0; second <= 120; ++second) {
            summary.add(second, static_cast<int32_t>(10000 + kb_per_second * second), 0.0, true);
        }
        return summary;
    };
    // 50 KB a second over two minutes makes memory itself growing, with no other figure given.
    const RunSummary leak = summary_with({}, 50);
    EXPECT_TRUE(leak.has_verdict(TrendVerdict::growing));
    const RunSummary flat = summary_with({TrendVerdict::steady}, 0);
    EXPECT_FALSE(flat.has_verdict(TrendVerdict::growing));
    EXPECT_TRUE(flat.has_verdict(TrendVerdict::steady));
    // has_verdict looks at memory's verdict and at each other figure's, so one growing figure is
    // enough even when memory is flat.
    const RunSummary threads = summary_with({TrendVerdict::steady, TrendVerdict::growing}, 0);
    EXPECT_TRUE(threads.has_verdict(TrendVerdict::growing)) << "memory steady, a thread count growing";
}

// With no reading, the first line carries only the count of readings and the memory line says
// there is none; 0.04 s shows as 0.0s.
TEST(Summary, ARunWithoutReadingsSaysSo) {
    const std::vector<std::string> lines = RunSummary().lines("process 7", 0.04);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "watched process 7 for 0.0s: 0 readings");
    EXPECT_EQ(lines[1], "memory: no reading");
}

TEST(Summary, DurationAndMemoryTexts) {
    // Under a minute the time takes one decimal. 59.97 rounds to 60.0 and so takes the minute
    // form, 1m 0s, just as 3599.6 becomes 1h 0m 0s. A negative time shows as 0.0s.
    const std::vector<std::pair<double, std::string>> durations = {
        {0.04, "0.0s"}, {12.34, "12.3s"}, {59.9, "59.9s"}, {59.97, "1m 0s"},
        {90.4, "1m 30s"}, {3599.6, "1h 0m 0s"}, {28800.0, "8h 0m 0s"}, {-1.0, "0.0s"},
    };
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(duration_text(seconds), text) << seconds;
    }
    // Kilobytes are grouped in thousands with commas, up to the largest int32_t.
    EXPECT_EQ(kb_text(0), "0 KB");
    EXPECT_EQ(kb_text(999), "999 KB");
    EXPECT_EQ(kb_text(1000), "1,000 KB");
    EXPECT_EQ(kb_text(2147483647), "2,147,483,647 KB");
}

TEST(StatusLine, TimeFiguresVerdictAndLostEntriesInOneShortLine) {
    struct Case {
        const char* shows;
        double elapsed;
        std::vector<StatusFigures> processes;
        StatusVerdict verdict;
        int64_t lost;
        std::string line;
    };
    // StatusFigures give the pid, whether it runs, its KB and its CPU. With no process the line
    // waits for a name, and the baseline marker drops the CPU figure. A verdict naming nothing
    // reads "trend" and its word, while one with names reads the word and a colon. Only running
    // processes are summed (1,000 + 24 = 1,024 KB; 1.5 + 0.25 = 1.75 %). Of three named figures
    // only two appear, and the lost count ends every line.
    const std::vector<Case> cases = {
        {"waiting for a name", 3.2, {}, {}, 0, "3.2s  waiting for a process of the name  0 lost"},
        {"the baseline reading: no CPU yet", 0.0, {{41, true, 12346, CPU_BASELINE_TAKEN}}, {}, 0,
         "0.0s  pid 41  12,346 KB  0 lost"},
        {"one process with a verdict that names nothing", 65, {{41, true, 12346, 0.52}}, {"growing", {}}, 2,
         "1m 5s  pid 41  12,346 KB  CPU 0.52 %  trend growing  2 lost"},
        {"what grows is named", 65, {{41, true, 12346, 0.52}}, {"growing", {"open files +3.6k/h"}}, 0,
         "1m 5s  pid 41  12,346 KB  CPU 0.52 %  growing: open files +3.6k/h  0 lost"},
        {"as many as fit, the largest share first", 65, {{41, true, 512, CPU_NO_READING}},
         {"growing", {"threads +120/h", "open files +3.6k/h", "heap +11.8 MB/h"}}, 0,
         "1m 5s  pid 41  512 KB  growing: threads +120/h, open files +3.6k/h  0 lost"},
        {"several: the sum of those running", 10, {{1, true, 1000, 1.5}, {2, false, 5000, 3}, {3, true, 24, 0.25}},
         {"steady", {}}, 0, "10.0s  2 of 3 running  1,024 KB  CPU 1.75 %  trend steady  0 lost"},
        {"the one process has ended", 9, {{41, false, 100, 1}}, {}, 0, "9.0s  no process running  0 lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        EXPECT_EQ(status_line_text(c.elapsed, c.processes, c.verdict, c.lost), c.line);
    }
    // The widest figures: three processes at the int32_t maximum, eight days and INT64_MAX lost
    // entries must still fit in STATUS_LINE_WIDTH.
    const std::vector<StatusFigures> many(3, {2147483647, true, 2147483647, 99999.99});
    EXPECT_LE(status_line_text(8 * 86400, many, {"shrinking", {"memory -1,234 MB/h"}}, INT64_MAX).size(),
              STATUS_LINE_WIDTH)
        << "it never wraps";
}

// The figures that move, as the status line names them: growth before
// shrinking, the largest share of its figure first, a figure of several
// processes once, and an earlier process's growth as the word alone.
TEST(StatusLine, NamesWhatGrowsTheLargestShareFirst) {
    // A MovingFigure holds a name, its verdict, its rate text and its share; the share decides the
    // order, so open files at 0.9 comes before heap at 0.02.
    const MovingFigure files{"open files", TrendVerdict::growing, "+3.6k/h", 0.9};
    const MovingFigure heap{"heap", TrendVerdict::growing, "+1.2 MB/h", 0.02};
    const MovingFigure other_files{"open files", TrendVerdict::growing, "+40/h", 0.01};
    const MovingFigure threads_down{"threads", TrendVerdict::shrinking, "-12/h", 0.5};
    const struct {
        const char* shows;
        std::vector<MovingFigure> moving;
        std::string word;
        StatusVerdict verdict;
    } rows[] = {
        {"nothing moves", {}, "steady", {"steady", {}}},
        {"no verdict yet", {}, "", {"", {}}},
        {"the largest share first", {heap, files}, "growing", {"growing", {"open files +3.6k/h", "heap +1.2 MB/h"}}},
        {"growth before shrinking", {threads_down, heap}, "growing", {"growing", {"heap +1.2 MB/h"}}},
        {"shrinking when nothing grows", {threads_down}, "shrinking", {"shrinking", {"threads -12/h"}}},
        {"a figure of two processes once", {other_files, files}, "growing", {"growing", {"open files +3.6k/h"}}},
        {"an earlier process grew", {threads_down}, "growing", {"growing", {}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shows);
        // In every row the word passed in is kept as the verdict's word, and the figures decide
        // only what is named. Growing figures are named when any grows, otherwise shrinking ones,
        // with one entry per name where the larger share wins (files over other_files). With the
        // word growing and only a shrinking figure, nothing is named.
        const StatusVerdict verdict = status_verdict(row.moving, row.word);
        EXPECT_EQ(verdict.word, row.verdict.word);
        EXPECT_EQ(verdict.what, row.verdict.what);
    }
    // Rates per hour carry a sign. Below a thousand they show as they are (540, 2.5); thousands
    // become k and millions M with one decimal (3.6k, -1.2M); 18,000 gives 18k with no decimal.
    EXPECT_EQ(short_count_rate_text(540), "+540/h");
    EXPECT_EQ(short_count_rate_text(3600), "+3.6k/h");
    EXPECT_EQ(short_count_rate_text(18'000), "+18k/h");
    EXPECT_EQ(short_count_rate_text(-1'234'567), "-1.2M/h");
    EXPECT_EQ(short_count_rate_text(2.5), "+2.5/h");
}

}  // namespace
}  // namespace tessivo::watch
