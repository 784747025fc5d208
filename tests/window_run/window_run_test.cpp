// Whole runs: start, ticks and stop, driven through a recording window, with
// canned readings where the numbers must be exact and the real probes against
// a real child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "monitor/log_reader.h"
#include "probes/cpu_probe.h"
#include "recording_window.h"
#include "text/gbk.h"

// The process's environment, which RealTarget passes to posix_spawn so that the sleeping child
// starts with the same variables as the test.
extern char** environ;

namespace tessivo {
namespace {

using testing::RecordingWindow;
using testing::TempFolder;
using testing::file_bytes;
using testing::files_in;

// The canned clock's fixed start. Every expected log name and header in these tests is spelled
// from it, and tests change only its second field to make a later time.
const DateTime START{2018, 8, 21, 15, 31, 46};
// The id the box holds after SetUp. The canned probes answer for it from the fixture's mutable
// fields, so a test changes what the run reads by assigning them before a start or tick.
constexpr int32_t TARGET = 4242;
constexpr int32_t OTHER = 4343;    // a second process, with other_bytes
constexpr int32_t THREAD = 4250;   // a thread of TARGET
constexpr int32_t ZOMBIE = 4260;   // a process that has ended
constexpr int32_t GUARDED = 4270;  // a process of another user

// A run over canned readings: the target TARGET has `bytes`, `cpu` and, when
// it reads 0 bytes, `target_status`; every other process id fails as the real
// probes fail for it, except the few named above.
class CannedRun : public ::testing::Test {
protected:
    // Probe values are in bytes, so 100 * 1024 reads as 100 KB. The helpers below set it from
    // whole KB.
    uint64_t bytes = 100 * 1024;
    uint64_t other_bytes = 7 * 1024;
    double cpu = 1.5;
    // Counts calls to the CPU probe, so a test can show that a tick never asked for CPU.
    int cpu_asked = 0;
    // The lost-target cases change this together with bytes and target_identity, so that a running
    // target looks ended, reaped or unreadable.
    ReadingStatus target_status = ReadingStatus::measured;
    uint64_t target_identity = 11;  // another value: TARGET's id now names another process
    // What the clock lambda returns. Assigning it between runs gives later headers and file names.
    DateTime now = START;
    TempFolder folder;
    RecordingWindow window;
    // The six probes give, in order: bytes of memory, CPU percent, name, reading status, identity,
    // and the process that owns an id. Only the ids named above get anything but the fallback
    // answers (0, CPU_NO_READING, an empty name, no_such_process, 0, 0).
    Monitor monitor{window,
                    Probes{[this](int32_t id) -> uint64_t {
                               // THREAD reads memory like OTHER, so the thread case does not also
                               // look like a process with no memory.
                               return id == TARGET ? bytes : id == OTHER || id == THREAD ? other_bytes : 0;
                           },
                           [this](int32_t id) {
                               ++cpu_asked;
                               return id == TARGET || id == OTHER ? cpu : CPU_NO_READING;
                           },
                           [](int32_t id) {
                               return id == TARGET ? std::string("target")
                                      : id == OTHER ? std::string("other")
                                                    : std::string();
                           },
                           [this](int32_t id) {
                               // ZOMBIE and GUARDED get the statuses that the start turns into its
                               // "ended" and "may not read" refusals. TARGET's status is whatever
                               // the test last set.
                               switch (id) {
                                   case TARGET: return target_status;
                                   case OTHER: return ReadingStatus::measured;
                                   case ZOMBIE: return ReadingStatus::ended;
                                   case GUARDED: return ReadingStatus::access_denied;
                                   default: return ReadingStatus::no_such_process;
                               }
                           },
                           [this](int32_t id) -> uint64_t {
                               // A fixed identity per process. The lost-target case that returns
                               // 12 instead of 11 for TARGET shows a tick comparing it with the
                               // value seen at the start.
                               return id == TARGET ? target_identity : id == OTHER ? 22 : 0;
                           },
                           [](int32_t id) -> int32_t {
                               // Maps a thread id to its process, a known process id to itself,
                               // and anything else to 0. The thread refusal names both numbers
                               // from this answer.
                               return id == THREAD ? TARGET
                                      : id == TARGET || id == OTHER || id == ZOMBIE || id == GUARDED ? id
                                                                                                     : 0;
                           }},
                    [this] { return now; }};
    // A reference into the monitor. It is declared after monitor, and members are built in
    // declaration order, so the monitor exists before this binds to it.
    MonitorState& state = monitor.state();

    void SetUp() override {
        // Set before any test starts a run, so start_with_kb alone watches TARGET.
        window.process_id = std::to_string(TARGET);
        // Sets the log folder, grid geometry and series capacity from the canvas. Tests that
        // change canvas_width or the folder call it again before starting.
        monitor.window_created(folder.path());
    }
    void TearDown() override { monitor.window_destroyed(); }

    // Sets bytes first so that the start's initial entry reads exactly kb. If the ASSERT fails it
    // returns only from this helper, and the calling test goes on.
    void start_with_kb(int32_t kb) {
        bytes = static_cast<uint64_t>(kb) * 1024;
        monitor.start_or_stop();
        ASSERT_EQ(window.caption, RUNNING_CAPTION);
    }
    // The default percent equals the fixture's cpu, so records read "CPU:1.5 %" unless a test
    // passes another value.
    void tick_with_kb(int32_t kb, double percent = 1.5) {
        bytes = static_cast<uint64_t>(kb) * 1024;
        cpu = percent;
        monitor.sampling_tick();
    }
    // Kept ticks of first_kb, first_kb + 1, ...
    void keep_ticks(int count, int32_t first_kb) {
        // Each tick reads one KB more than the last, so even a checked change-only box keeps every
        // one.
        for (int tick = 0; tick < count; ++tick) {
            tick_with_kb(first_kb + tick);
        }
    }
    std::string last_pane_line() const { return window.pane_lines().back(); }
};

// Geometry for the default canvas: a width of 480 gives a capacity of 480 / 5 = 96, with a grid
// every 10 pixels over 207 rows. The drawing begins with a pen change and ends with a present.
TEST_F(CannedRun, WindowCreatedSetsGeometryAndDrawsTheGridOnly) {
    EXPECT_EQ(state.log_folder, folder.with_separator());
    EXPECT_EQ(state.grid_spacing, 10);
    EXPECT_EQ(state.x_step, 5);
    EXPECT_EQ(state.series_capacity, 96);
    ASSERT_FALSE(window.drawing.events.empty());
    EXPECT_EQ(window.drawing.events.front().kind, testing::ChartEvent::PEN) << "no clear first";
    EXPECT_EQ(window.drawing.lines(), grid_lines(480, 207, 10));
    EXPECT_EQ(window.drawing.events.back().kind, testing::ChartEvent::PRESENT);
}

// Capacity is the width over 5, truncated: 484 gives 96, 479 gives 95, and 10 gives 2.
TEST(SeriesCapacity, CanvasWidthOverTheStepTruncated) {
    struct Case {
        int32_t width;
        int32_t capacity;
    };
    for (const Case& c : {Case{480, 96}, Case{484, 96}, Case{479, 95}, Case{10, 2}}) {
        RecordingWindow window;
        window.canvas_width = c.width;
        Monitor monitor(window, Probes{}, Clock{});
        monitor.window_created("/nonexistent");
        EXPECT_EQ(monitor.state().series_capacity, c.capacity) << "width " << c.width;
        EXPECT_EQ(monitor.state().log_folder, "/nonexistent/") << "a trailing separator is added";
    }
}

// 1536 bytes is 1.5 KB. The start's labels and record floor it to 1, while the tick rounds it to
// 2. CPU 12.344 shows with two decimals, as 12.34, in both places.
TEST_F(CannedRun, StartFloorsWhereTheTickRounds) {
    bytes = 1536;
    cpu = 12.344;
    monitor.start_or_stop();
    EXPECT_EQ(window.initial_memory, "初始内存：1K");
    EXPECT_EQ(window.initial_cpu, "初始cpu：12.34%");
    EXPECT_EQ(window.process_name, "target");
    EXPECT_EQ(last_pane_line(), "内存:1 K CPU:12.34 %");
    EXPECT_EQ(state.memory_min_kb, 1);
    EXPECT_EQ(state.memory_max_kb, 1);

    bytes = 1536;
    monitor.sampling_tick();
    EXPECT_EQ(state.memory_series.values(), (std::vector<double>{1, 2}));
    EXPECT_EQ(last_pane_line(), "内存:2 K CPU:12.34 %");
}

// Halves go up: 1535 / 1024 ≈ 1.499 gives 1, 1023 / 1024 ≈ 0.999 gives 1, and 1536 gives 2. The
// last case, over a million KB, stays exact through the conversion.
TEST_F(CannedRun, TickMemoryKbRoundsHalvesUp) {
    struct Case {
        uint64_t bytes;
        int32_t kb;
    };
    start_with_kb(1);
    for (const Case& c : {Case{1535, 1}, Case{1023, 1}, Case{1536, 2}, Case{1234567 * 1024ull, 1234567}}) {
        bytes = c.bytes;
        monitor.sampling_tick();
        EXPECT_EQ(state.memory_series[state.memory_series.count() - 1], c.kb) << c.bytes << " bytes";
    }
    EXPECT_EQ(last_pane_line(), "内存:1,234,567 K CPU:1.5 %") << "tick records group the KB";
}

// CPU_BASELINE_TAKEN goes into the series and the start record as -2, but the initial label shows
// 0%. The start record writes 12345 without the commas a tick record adds. With the window's
// default interval text, sampling runs every 300 ms and the elapsed timer every 1000 ms.
TEST_F(CannedRun, StartWritesPlainDigitsAndTheLabelHidesSignalValues) {
    cpu = CPU_BASELINE_TAKEN;
    start_with_kb(12345);
    EXPECT_EQ(last_pane_line(), "内存:12345 K CPU:-2 %");
    EXPECT_EQ(window.initial_cpu, "初始cpu：0%");
    EXPECT_EQ(state.cpu_series.values(), (std::vector<double>{-2.0}));
    EXPECT_EQ(window.sampling_period, 300);
    EXPECT_EQ(window.elapsed_period, 1000);
}

// A fraction is dropped before the range check: "250.75" gives 250 and "1.9" gives 1, but "0.5"
// and "0.9" give 0 and are refused. 86400000 is the top of the range, and "2147483648", past
// int32_t, is refused as well.
TEST_F(CannedRun, IntervalTextSetsTheSamplingPeriodOrTheStartIsRefused) {
    struct Case {
        const char* text;
        int32_t period;  // 0: refused
    };
    const Case cases[] = {
        {"300", 300}, {"250.75", 250}, {"1", 1}, {"1.9", 1}, {"86400000", 86400000},
        // The timer would never fire (one record, then silence) or not for weeks.
        {"0", 0}, {"-5", 0}, {"0.5", 0}, {"0.9", 0}, {"abc", 0}, {"", 0}, {"-100", 0},
        {"86400001", 0}, {"2147483648", 0},
    };
    for (const Case& c : cases) {
        window.interval = c.text;
        // Cleared for each case, so a refusal's pane holds only the empty line before the message
        // and the message itself.
        window.record_pane.content.clear();
        monitor.start_or_stop();
        if (c.period > 0) {
            EXPECT_EQ(window.caption, RUNNING_CAPTION) << c.text;
            EXPECT_EQ(window.sampling_period, c.period) << c.text;
            EXPECT_EQ(window.elapsed_period, 1000) << c.text;
            // Each accepted case is stopped again, so the next case starts from a stopped monitor.
            monitor.start_or_stop();
            EXPECT_EQ(window.caption, START_CAPTION);
            continue;
        }
        EXPECT_EQ(window.caption, START_CAPTION) << c.text;
        EXPECT_EQ(window.sampling_period, 0) << c.text;
        EXPECT_EQ(window.elapsed_period, 0) << c.text;
        // A refused interval is told in the pane, never in a message box, and neither timer is
        // set.
        EXPECT_EQ(window.pane_lines(),
                  (std::vector<std::string>{"", "无法开始监控：请填写有效间隔（1至86,400,000毫秒）"}))
            << c.text;
        EXPECT_TRUE(window.messages.empty()) << c.text;
    }
    // All accepted starts share the fixed clock and id, yet five logs are expected: one for each
    // of the five accepted texts.
    EXPECT_EQ(files_in(folder.path()).size(), 5u) << "a log for each run that started, none for a refused one";
}

// Each cause gets its own pane text. The thread refusal names the owning process so the user can
// type that id instead. A refused start leaves the series empty.
TEST_F(CannedRun, StartRefusesAProcessThatCannotBeWatchedAndSaysWhy) {
    struct Case {
        const char* shows;
        std::string typed;
        std::string said;
    };
    const Case cases[] = {
        {"no such process", "4000000", "无法开始监控：没有进程ID为4000000的进程"},
        {"an id beyond any id is named as typed", "99999999999", "无法开始监控：没有进程ID为99999999999的进程"},
        {"a thread", std::to_string(THREAD), "无法开始监控：4250是进程4242的线程ID，请填写进程ID4242"},
        {"a zombie", std::to_string(ZOMBIE), "无法开始监控：进程4260已结束"},
        {"another user's", std::to_string(GUARDED), "无法开始监控：无权读取进程4270的内存"},
    };
    for (const Case& c : cases) {
        window.process_id = c.typed;
        window.record_pane.content.clear();
        monitor.start_or_stop();
        EXPECT_EQ(window.caption, START_CAPTION) << c.shows;
        EXPECT_EQ(window.sampling_period, 0) << c.shows;
        EXPECT_EQ(window.pane_lines(), (std::vector<std::string>{"", c.said})) << c.shows;
        EXPECT_EQ(state.memory_series.count(), 0) << c.shows;
    }
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(files_in(folder.path()).empty()) << "no run, no log";
}

// Ids below one, including "00000", which parses as 0, are answered in a message box instead. The
// pane, the timers and the series stay as they were.
TEST_F(CannedRun, ProcessIdBelowOneStartsNothing) {
    for (const char* text : {"00000", "", "-5", "abc"}) {
        window.process_id = text;
        const std::string pane_before = window.record_pane.content;
        monitor.start_or_stop();
        EXPECT_EQ(window.messages.back(), INVALID_ID_MESSAGE) << text;
        EXPECT_EQ(window.caption, START_CAPTION) << text;
        EXPECT_EQ(window.sampling_period, 0) << text;
        EXPECT_EQ(window.elapsed_period, 0) << text;
        EXPECT_EQ(window.record_pane.content, pane_before) << text;
        EXPECT_EQ(state.memory_series.count(), 0) << text;
    }
    EXPECT_TRUE(files_in(folder.path()).empty()) << "no run, no log";
}

// The capacity is 96, but a tick leaves at most 95 pairs. The start plus 94 ticks fill the series
// to 95, then each of the 26 ticks from 195 to 220 KB drops the oldest. Of the readings 100 to
// 220, the last 95 are 126 to 220.
TEST_F(CannedRun, SeriesStayBelowCapacity) {
    start_with_kb(100);
    keep_ticks(94, 101);
    EXPECT_EQ(state.memory_series.count(), 95) << "after 94 kept ticks";
    for (int tick = 95; tick <= 120; ++tick) {
        keep_ticks(1, 100 + tick);
        ASSERT_EQ(state.memory_series.count(), 95) << "tick " << tick;
        ASSERT_EQ(state.cpu_series.count(), 95) << "tick " << tick;
    }
    EXPECT_EQ(state.memory_series[0], 126) << "the oldest pairs went first";
    EXPECT_EQ(state.memory_min_kb, 126) << "each evicted oldest was the minimum: recomputed";
    EXPECT_EQ(state.memory_max_kb, 220);
}

TEST_F(CannedRun, EvictingAnExtremeRecomputesAMiddleReadingDoesNot) {
    // 20 / 5 gives a capacity of 4, so a tick that would make four pairs first drops the oldest.
    window.canvas_width = 20;  // capacity 4: at most 3 pairs after a tick
    monitor.window_created(folder.path());
    ASSERT_EQ(state.series_capacity, 4);
    start_with_kb(150);
    tick_with_kb(100);
    tick_with_kb(200);
    tick_with_kb(170);  // evicts 150, strictly between the extremes
    // The evicted 150 was neither the minimum nor the maximum, so the extremes stay at 100 and 200
    // without a recompute.
    EXPECT_EQ(state.memory_series.values(), (std::vector<double>{100, 200, 170}));
    EXPECT_EQ(state.memory_min_kb, 100);
    EXPECT_EQ(state.memory_max_kb, 200);

    tick_with_kb(0);  // a failed reading still lowers the minimum
    // The zero reading is not appended: the series still holds 100, which the next tick evicts.
    EXPECT_EQ(state.memory_min_kb, 0);
    tick_with_kb(180);  // evicts 100, not an extreme any more: no recompute
    EXPECT_EQ(state.memory_series.values(), (std::vector<double>{200, 170, 180}));
    // The evicted 100 no longer equals the minimum of 0, so the minimum stays at a value no pair
    // holds.
    EXPECT_EQ(state.memory_min_kb, 0);
    tick_with_kb(190);  // evicts 200, the maximum: recomputed with the new reading
    EXPECT_EQ(state.memory_series.values(), (std::vector<double>{170, 180, 190}));
    // Recomputed over the kept pairs and the new reading, giving 170 to 190. The earlier 0 no
    // longer sets the minimum.
    EXPECT_EQ(state.memory_min_kb, 170);
    EXPECT_EQ(state.memory_max_kb, 190);
}

// With the box checked, a tick is dropped when its KB, and its CPU rounded to two decimals, match
// the last recorded pair. A dropped tick leaves the series and the pane as they were. The last
// recorded pair moves only when a checked tick is recorded.
TEST_F(CannedRun, ChangeOnlyFilter) {
    struct Case {
        const char* shows;
        bool checked;
        double last_cpu;
        int32_t last_kb;
        double cpu;
        int32_t kb;
        bool recorded;
    };
    const Case cases[] = {
        {"the zeros of process start match no kept reading", true, 0.0, 0, 0.0, 100, true},
        {"equal reading is dropped", true, 1.5, 100, 1.5, 100, false},
        {"12.344 and 12.336 both round to 12.34", true, 12.34, 100, 12.336, 100, false},
        {"12.34 and 12.35 differ", true, 12.34, 100, 12.35, 100, true},
        {"memory differs", true, 1.5, 100, 1.5, 101, true},
        {"box not checked: equal readings are recorded", false, 1.5, 100, 1.5, 100, true},
    };
    // Each case is its own run that begins with one start entry, so one series value means the
    // tick was dropped and two mean it was kept.
    for (const Case& c : cases) {
        start_with_kb(50);
        window.change_only = c.checked;
        // Set after the start, so the tick is compared with the case's pair rather than with what
        // the start left.
        state.last_recorded_cpu = c.last_cpu;
        state.last_recorded_memory_kb = c.last_kb;
        const std::string pane_before = window.record_pane.content;
        tick_with_kb(c.kb, c.cpu);
        EXPECT_EQ(state.memory_series.count(), c.recorded ? 2 : 1) << c.shows;
        EXPECT_EQ(window.record_pane.content != pane_before, c.recorded) << c.shows;
        if (c.checked && c.recorded) {
            EXPECT_EQ(state.last_recorded_memory_kb, c.kb) << c.shows;
            EXPECT_EQ(state.last_recorded_cpu, round_to_decimals(c.cpu, 2)) << c.shows;
        } else {
            EXPECT_EQ(state.last_recorded_memory_kb, c.last_kb) << c.shows << ": left alone";
        }
        // Stopped so that the next case's start begins a fresh run.
        monitor.start_or_stop();
    }
}

// The oldest pair goes before the filter decides, so a dropped tick on a full series shrinks it.
TEST_F(CannedRun, ChangeOnlyFilterOnFullSeriesRemovesWithoutAppending) {
    start_with_kb(100);
    keep_ticks(94, 101);
    window.change_only = true;
    // 500 differs from the last kept 194, so this tick is kept: one pair out, one in, still 95.
    tick_with_kb(500);
    ASSERT_EQ(state.memory_series.count(), 95);
    const std::string pane_before = window.record_pane.content;
    tick_with_kb(500);
    EXPECT_EQ(state.memory_series.count(), 94) << "the oldest pair went, the unchanged one did not come";
    EXPECT_EQ(window.record_pane.content, pane_before);
    tick_with_kb(501);
    EXPECT_EQ(state.memory_series.count(), 95) << "appended without another removal";
}

// The box is read at the start and when an edit of it is finished, never by
// a tick: an id typed digit by digit is not watched on the way.
TEST_F(CannedRun, TicksFollowTheRunsTargetWhateverTheBoxHoldsMeanwhile) {
    // Each typed text changes the KB by its length, so every tick differs and all seven are
    // recorded from TARGET. The start plus seven ticks make eight values.
    start_with_kb(100);
    for (const char* typed : {"", "0", "4", "43", "434", "4343", "-5"}) {
        window.process_id = typed;
        tick_with_kb(100 + static_cast<int32_t>(std::string(typed).size()));
        EXPECT_EQ(last_pane_line(), "内存:" + int_to_text(100 + static_cast<int32_t>(std::string(typed).size())) +
                                        " K CPU:1.5 %")
            << typed;
    }
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.process_name, "target");
    EXPECT_EQ(state.memory_series.count(), 8);
}

// target_edited reads the box and checks the id as a start would. It then begins the chart and
// records anew from the new process, while writing on into the run's log.
TEST_F(CannedRun, AFinishedEditFollowsTheNewProcessFromAnInitialEntryInTheSameLog) {
    start_with_kb(100);
    tick_with_kb(101);
    window.process_id = std::to_string(OTHER);
    // A later second, so the log shows where the edit's header begins.
    now.second = 50;
    monitor.target_edited();
    EXPECT_EQ(window.caption, RUNNING_CAPTION);
    EXPECT_EQ(window.process_name, "other") << "the name label shows the new process";
    EXPECT_EQ(window.initial_memory, "初始内存：7K");
    const auto pane = window.pane_lines();
    EXPECT_EQ(std::vector<std::string>(pane.end() - 2, pane.end()),
              (std::vector<std::string>{"已改为监控进程4343", "内存:7 K CPU:1.5 %"}));
    EXPECT_EQ(state.memory_series.values(), (std::vector<double>{7})) << "the chart begins anew";
    EXPECT_EQ(state.memory_max_kb, 7);
    // bytes is read only for TARGET. OTHER still reads other_bytes, which is 7 KB.
    tick_with_kb(999);  // TARGET's figure: no longer read
    EXPECT_EQ(last_pane_line(), "内存:7 K CPU:1.5 %");

    monitor.target_edited();  // the same id again: nothing new
    // The series holds the edit's 7 and the tick's 7, so the repeated edit added nothing.
    EXPECT_EQ(state.memory_series.count(), 2);
    monitor.start_or_stop();

    const auto files = files_in(folder.path());
    ASSERT_EQ(files, std::vector<std::string>{"2018年8月21日15时31分46秒-ID4242.txt"}) << "the file keeps its name";
    const std::string text = gbk_to_utf8(file_bytes(folder.with_separator() + files[0]));
    const auto lines = RecordingWindow::split_lines(text);
    // Each block is a time header followed by a record. An initial entry adds "初始记录" and is closed
    // by a dashed line and a blank line. The file ends with a line break, which gives the final
    // empty element.
    const std::vector<std::string> expected{"2018年8月21日15时31分46秒", "初始记录", "内存:100 K CPU:1.5 %",
                                            "------------------", "",
                                            "2018年8月21日15时31分46秒", "内存:101 K CPU:1.5 %",
                                            "2018年8月21日15时31分50秒", "初始记录", "内存:7 K CPU:1.5 %",
                                            "------------------", "",
                                            "2018年8月21日15时31分50秒", "内存:7 K CPU:1.5 %", ""};
    EXPECT_EQ(lines, expected);
    const RunFileResult read = read_run_file(folder.with_separator() + files[0]);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.file.runs, 2) << "a reader tells where the target changed";
    EXPECT_EQ(read.file.readings.size(), 2u);
}

// A refused edit puts the run's id back in the box and its name back in the label, and tells why,
// naming the id still watched. The run and its log go on.
TEST_F(CannedRun, AFinishedEditToAnIdThatCannotBeWatchedKeepsTheRunOnItsTarget) {
    struct Case {
        const char* shows;
        std::string typed;
        std::string said;
    };
    const Case cases[] = {
        {"empty", "", "未切换监控目标：请填写有效进程ID（仍在监控进程4242）"},
        {"zero", "00000", "未切换监控目标：请填写有效进程ID（仍在监控进程4242）"},
        {"negative", "-5", "未切换监控目标：请填写有效进程ID（仍在监控进程4242）"},
        {"no such process", "4000000", "未切换监控目标：没有进程ID为4000000的进程（仍在监控进程4242）"},
        {"a thread", std::to_string(THREAD), "未切换监控目标：4250是进程4242的线程ID，请填写进程ID4242（仍在监控进程4242）"},
        {"a zombie", std::to_string(ZOMBIE), "未切换监控目标：进程4260已结束（仍在监控进程4242）"},
    };
    start_with_kb(100);
    // The number of log lines after the start, counted to show that refusals write nothing there.
    const std::size_t entries = RecordingWindow::split_lines(
        gbk_to_utf8(file_bytes(folder.with_separator() + files_in(folder.path()).at(0)))).size();
    for (const Case& c : cases) {
        window.process_id = c.typed;
        window.process_name = "picked on the way";  // as the finder writes it while dragging
        monitor.target_edited();
        EXPECT_EQ(last_pane_line(), c.said) << c.shows;
        EXPECT_EQ(window.process_id, "4242") << c.shows << ": the box shows the watched id again";
        EXPECT_EQ(window.process_name, "target") << c.shows;
        EXPECT_EQ(window.caption, RUNNING_CAPTION) << c.shows;
        // Each tick adds a time line and a record line to the log: two per case.
        tick_with_kb(100);
        EXPECT_EQ(last_pane_line(), "内存:100 K CPU:1.5 %") << c.shows << ": the run goes on";
    }
    monitor.start_or_stop();
    EXPECT_EQ(RecordingWindow::split_lines(
                  gbk_to_utf8(file_bytes(folder.with_separator() + files_in(folder.path()).at(0)))).size(),
              entries + 2 * std::size(cases))
        << "only the ticks' entries were added";

    // After the stop, an edit is neither checked nor reverted, so the box keeps OTHER.
    window.process_id = std::to_string(OTHER);
    monitor.target_edited();  // no run: the start reads the box
    EXPECT_EQ(window.process_id, std::to_string(OTHER));
}

// A tick that finds the target gone, unreadable or replaced stops the run at once. The timers are
// cleared, the log is closed, one pane line is added and the series is emptied. The elapsed label
// keeps its time, with a note of the cause.
TEST_F(CannedRun, ARunWhoseTargetIsLostEndsOnceAndSaysWhy) {
    struct Case {
        const char* shows;
        uint64_t bytes;
        ReadingStatus status;
        uint64_t identity;
        std::string said;
        std::string note;
    };
    const Case cases[] = {
        {"ended (a zombie)", 0, ReadingStatus::ended, 11, "进程4242已结束，监控已停止", "（进程已结束）"},
        {"ended and reaped", 0, ReadingStatus::no_such_process, 11, "进程4242已结束，监控已停止", "（进程已结束）"},
        {"no longer readable", 0, ReadingStatus::access_denied, 11, "无权再读取进程4242的内存，监控已停止",
         "（无权读取进程）"},
        {"its id taken by another process", 100 * 1024, ReadingStatus::measured, 12,
         "进程4242已结束，其进程ID已被另一进程使用，监控已停止", "（进程已被取代）"},
    };
    for (const Case& c : cases) {
        // Reset before each start; otherwise the previous case's status and identity would refuse
        // or end the new run.
        target_status = ReadingStatus::measured;
        target_identity = 11;
        start_with_kb(100);
        // Two elapsed steps, so the label reads 2 seconds when the note is added.
        monitor.elapsed_step();
        monitor.elapsed_step();
        bytes = c.bytes;
        target_status = c.status;
        target_identity = c.identity;
        const std::size_t lines = window.pane_lines().size();
        monitor.sampling_tick();
        EXPECT_EQ(window.caption, START_CAPTION) << c.shows;
        EXPECT_EQ(window.sampling_period, 0) << c.shows;
        EXPECT_EQ(state.log_file, NO_LOG_FILE) << c.shows;
        EXPECT_EQ(window.pane_lines().size(), lines + 1) << c.shows;
        EXPECT_EQ(last_pane_line(), c.said) << c.shows;
        EXPECT_EQ(window.elapsed, "监控时间：2秒" + c.note) << c.shows;
        EXPECT_EQ(state.memory_series.count(), 0) << c.shows;
        monitor.sampling_tick();  // a timer event that was already due
        EXPECT_EQ(window.pane_lines().size(), lines + 1) << c.shows;
    }
    EXPECT_TRUE(window.messages.empty());
}

// 0 and 511 bytes both give 0 KB. Such a tick lowers the minimum to 0 and stops there: no CPU
// reading, no pair, no record and no drawing, and the run continues.
TEST_F(CannedRun, AReadingOfNothingFromALiveTargetEndsTheTickAfterWidening) {
    start_with_kb(100);
    const std::string pane_before = window.record_pane.content;
    const auto events_before = window.drawing.events.size();
    const int cpu_before = cpu_asked;
    for (uint64_t nothing : {0ull, 511ull}) {  // 511 bytes round to 0 KB
        bytes = nothing;
        // Reset each time, so the second value shows the widening on its own.
        state.memory_min_kb = 100;
        monitor.sampling_tick();
        EXPECT_EQ(state.memory_min_kb, 0) << nothing;
        EXPECT_EQ(state.memory_max_kb, 100) << nothing;
    }
    EXPECT_EQ(window.caption, RUNNING_CAPTION) << "the process is still there";
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(cpu_asked, cpu_before) << "the CPU probe is not asked";
    EXPECT_EQ(state.memory_series.count(), 1);
    EXPECT_EQ(window.record_pane.content, pane_before);
    EXPECT_EQ(window.drawing.events.size(), events_before);
}

// A kept tick clears the chart, sets the grid pen and draws the grid. It then draws the memory
// curve, scaled between the minimum 100 and the maximum 200, then the CPU curve, and presents
// last. The CPU pen is the one left set.
TEST_F(CannedRun, KeptTickRedrawsThenRecordsThenPresents) {
    start_with_kb(100);
    window.drawing.events.clear();
    tick_with_kb(200, 50);
    const auto& events = window.drawing.events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].kind, testing::ChartEvent::CLEAR);
    EXPECT_EQ(events[1], (testing::ChartEvent{testing::ChartEvent::PEN, GRID_COLOUR, {}}));
    std::vector<ChartSegment> expected = grid_lines(480, 207, 10);
    for (const auto& part : {memory_curve(207, state.memory_series, 100, 200, 5),
                             cpu_curve(207, state.cpu_series, 5)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(window.drawing.lines(), expected);
    EXPECT_EQ(events.back().kind, testing::ChartEvent::PRESENT);
    EXPECT_EQ(window.drawing.pen, CPU_COLOUR);
}

// A stop clears the run's timers, log, series and seconds. It leaves the label text, the maximum
// and the last recorded pair in place.
TEST_F(CannedRun, StopResetsTheRunAndKeepsWhatCarriesOver) {
    window.change_only = true;
    start_with_kb(100);
    tick_with_kb(300, 2.5);
    for (int second = 0; second < 5; ++second) {
        monitor.elapsed_step();
    }
    monitor.start_or_stop();
    EXPECT_EQ(window.caption, START_CAPTION);
    EXPECT_EQ(window.sampling_period, 0);
    EXPECT_EQ(window.elapsed_period, 0);
    EXPECT_EQ(state.log_file, NO_LOG_FILE);
    EXPECT_EQ(state.memory_series.count(), 0);
    EXPECT_EQ(state.cpu_series.count(), 0);
    EXPECT_EQ(state.elapsed_seconds, 0);
    EXPECT_EQ(window.elapsed, "监控时间：5秒") << "the label keeps the last time";
    EXPECT_EQ(state.memory_max_kb, 300);
    EXPECT_EQ(state.last_recorded_memory_kb, 300);
    EXPECT_EQ(state.last_recorded_cpu, 2.5);

    // A later second gives the next run a file name of its own.
    now.second = 50;
    start_with_kb(80);
    EXPECT_EQ(state.memory_min_kb, 80) << "a new start sets both extremes afresh";
    EXPECT_EQ(state.memory_max_kb, 80);
    monitor.elapsed_step();
    EXPECT_EQ(window.elapsed, "监控时间：1秒");
    EXPECT_EQ(files_in(folder.path()).size(), 2u) << "each run has its own file";
}

// While a run is going, a click stops it without reading the box or the interval, so invalid text
// there raises no message.
TEST_F(CannedRun, ClickWhileRunningAlwaysStops) {
    start_with_kb(100);
    window.process_id = "00000";
    window.interval = "";
    monitor.start_or_stop();
    EXPECT_EQ(window.caption, START_CAPTION);
    EXPECT_TRUE(window.messages.empty());
}

// elapsed_text adds a second, then writes hours, minutes and seconds without padding, leaving out
// leading units that are zero. 3725 is 1 hour, 2 minutes and 5 seconds, and hours do not wrap at
// 24.
TEST(ElapsedText, HoursMinutesSecondsWithoutPadding) {
    struct Case {
        int32_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {1, "1秒"},       {59, "59秒"},         {60, "1分0秒"},           {61, "1分1秒"},
        {3599, "59分59秒"}, {3600, "1时0分0秒"}, {3725, "1时2分5秒"}, {25 * 3600, "25时0分0秒"},
    };
    RecordingWindow window;
    Monitor monitor(window, Probes{}, Clock{});
    for (const Case& c : cases) {
        // One below the case, since elapsed_text counts the second before it formats.
        monitor.state().elapsed_seconds = c.seconds - 1;
        EXPECT_EQ(monitor.elapsed_text(), c.text) << c.seconds;
        EXPECT_EQ(monitor.state().elapsed_seconds, c.seconds);
    }
    // reset_elapsed sets the count back, so one step shows 1 second on the label.
    monitor.reset_elapsed();
    monitor.elapsed_step();
    EXPECT_EQ(window.elapsed, "监控时间：1秒");
}

// The name is the start time followed by the id as typed. On a full hour the minutes and seconds
// are left out, and a "/" becomes "_" so the name stays a single file in the folder.
TEST_F(CannedRun, LogFileNameIsFixedAtTheRunsFirstRecord) {
    struct Case {
        const char* shows;
        DateTime start;
        std::string process_id;
        std::string file;
    };
    const Case cases[] = {
        {"leading zeros kept as typed", START, "004242", "2018年8月21日15时31分46秒-ID004242.txt"},
        {"a start on the full hour", {2018, 8, 21, 15, 0, 0}, "4242", "2018年8月21日15时-ID4242.txt"},
        {"a slash replaced, the run still logged", START, "4242/3", "2018年8月21日15时31分46秒-ID4242_3.txt"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, given to window_created, so each case's file is alone
        // there.
        TempFolder logs;
        monitor.window_created(logs.path());
        now = c.start;
        // "004242" is the same process as TARGET, so the start proceeds and the file name keeps
        // the zeros.
        window.process_id = c.process_id;
        start_with_kb(100);
        window.process_id = "4242";  // a change during the run does not rename the file
        tick_with_kb(100);
        monitor.start_or_stop();
        EXPECT_EQ(files_in(logs.path()), std::vector<std::string>{c.file}) << c.shows;
        const std::string text = gbk_to_utf8(file_bytes(logs.with_separator() + c.file));
        // Records in the log end with CR LF.
        EXPECT_NE(text.find("内存:100 K CPU:1.5 %\r\n"), std::string::npos) << c.shows;
    }
}

// A plain file stands where the folder should be, so opening the log fails with ENOTDIR. The
// failure is told once, after the start record. The stop counts the initial entry and the two
// ticks as three unwritten entries. Two runs show that the report comes once per run.
TEST_F(CannedRun, LogThatCannotBeOpenedIsReportedOncePerRun) {
    const std::string in_the_way = folder.path() + "/plain-file";
    std::ofstream(in_the_way) << "x";
    monitor.window_created(in_the_way);
    const std::string report = "日志文件无法打开：" + in_the_way +
                               "/2018年8月21日15时31分46秒-ID4242.txt（" + std::strerror(ENOTDIR) + "）";
    for (int run = 0; run < 2; ++run) {
        window.record_pane.content.clear();
        start_with_kb(100);
        tick_with_kb(200);
        tick_with_kb(300);
        monitor.start_or_stop();
        EXPECT_EQ(window.pane_lines(),
                  (std::vector<std::string>{"", "内存:100 K CPU:1.5 %", report, "内存:200 K CPU:1.5 %",
                                            "内存:300 K CPU:1.5 %", "本次监控共有3条记录未写入日志"}))
            << "run " << run;
    }
}

TEST_F(CannedRun, FailedWriteIsReportedOnceAndTheRunGoesOn) {
    start_with_kb(100);
    const std::string path = folder.with_separator() + files_in(folder.path()).at(0);
    const auto size = std::filesystem::file_size(path);

    // A file-size limit makes the kernel refuse further bytes with EFBIG.
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit low = old_limit;
    // The start's entry is already written. 10 more bytes are too few for the next entry, so the
    // first tick's write fails.
    low.rlim_cur = size + 10;
    // SIGXFSZ is ignored because its default action would end the test process, whereas ignored,
    // the write fails with EFBIG.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &low);
    tick_with_kb(200);
    tick_with_kb(300);
    // Restored before any assertion, so later writes are not refused.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(state.memory_series.count(), 3);
    const auto lines = window.pane_lines();
    // The lines are: the empty first line, the start record, the tick record, the failure told
    // once after it, and the second tick with no second report.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "内存:200 K CPU:1.5 %");
    EXPECT_EQ(lines[3], "日志写入失败：" + path + "（" + std::strerror(EFBIG) + "）");
    EXPECT_EQ(lines[4], "内存:300 K CPU:1.5 %");
}

// While entries do not go into the log the elapsed label says so, however the
// pane starts over; the first entry that goes in again tells how many did
// not, and the stop tells the run's total.
TEST_F(CannedRun, WhileTheLogFailsTheLabelSaysSoAndTheLostEntriesAreCounted) {
    start_with_kb(100);
    monitor.elapsed_step();
    EXPECT_EQ(window.elapsed, "监控时间：1秒");
    const std::string path = folder.with_separator() + files_in(folder.path()).at(0);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit low = old_limit;
    low.rlim_cur = std::filesystem::file_size(path) + 10;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &low);
    // The first failing entry marks the label at once, before any elapsed step.
    tick_with_kb(200);
    const std::string told_at_once = window.elapsed;
    monitor.elapsed_step();
    const std::string told_a_second_later = window.elapsed;
    tick_with_kb(300);
    tick_with_kb(400);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(told_at_once, "监控时间：1秒（日志未写入）");
    EXPECT_EQ(told_a_second_later, "监控时间：2秒（日志未写入）");

    // With the limit lifted, the next entry is written and tells of the three lost entries (200,
    // 300 and 400 KB), with the log's path.
    tick_with_kb(500);
    EXPECT_EQ(window.elapsed, "监控时间：2秒") << "writing works again";
    EXPECT_EQ(last_pane_line(), "日志已恢复写入，此前3条记录未写入：" + path);
    tick_with_kb(600);
    EXPECT_EQ(last_pane_line(), "内存:600 K CPU:1.5 %") << "told once";
    monitor.start_or_stop();
    EXPECT_EQ(last_pane_line(), "本次监控共有3条记录未写入日志");
    // The lost entries are absent from the file, while the entry after recovery is there.
    EXPECT_EQ(gbk_to_utf8(file_bytes(path)).find("内存:200 K"), std::string::npos);
    EXPECT_NE(gbk_to_utf8(file_bytes(path)).find("内存:500 K"), std::string::npos);
}

TEST_F(CannedRun, WindowDestroyedStopsSamplingAndClosesTheLog) {
    start_with_kb(100);
    const std::string log = state.log_path;
    // Finds the log among this process's open descriptors by resolving each link under
    // /proc/self/fd to its path.
    const auto log_open = [&log] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error).string() == log) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(log_open()) << log;
    monitor.window_destroyed();
    EXPECT_EQ(window.sampling_period, 0);
    EXPECT_FALSE(log_open()) << "the log file's descriptor is closed";
    // Marked closed by hand, since TearDown calls window_destroyed a second time.
    state.log_file = NO_LOG_FILE;
}

// A child that sleeps: a real target for the real probes.
class RealTarget : public ::testing::Test {
protected:
    // Stays -1 until posix_spawn fills it, so TearDown kills nothing if the spawn failed.
    pid_t child = -1;

    void SetUp() override {
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = {program, seconds, nullptr};
        ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
        // Clears the shared CPU baseline, so the start's first CPU reading of the child takes a
        // fresh one.
        cpu_baseline() = {};
    }
    void TearDown() override {
        if (child > 0) {
            // Killed and reaped, so no zombie of the child outlives the test.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
};

TEST_F(RealTarget, WholeRunIsRecordedInThePaneAndTheLog) {
    TempFolder logs;
    DateTime now = START;
    RecordingWindow window;
    window.process_id = std::to_string(child);
    // The clock reads now by reference, so changing its second changes the next headers.
    Monitor monitor(window, real_probes(), [&now] { return now; });
    monitor.window_created(logs.path());

    monitor.start_or_stop();
    ASSERT_EQ(window.caption, RUNNING_CAPTION);
    EXPECT_EQ(window.process_name, "sleep");
    EXPECT_EQ(window.initial_cpu, "初始cpu：0%") << "a fresh baseline gives -2, shown as 0";
    const MonitorState& state = monitor.state();
    // The real memory is not known in advance, so the expected records are built from what the
    // series holds.
    const int32_t initial_kb = static_cast<int32_t>(state.memory_series[0]);
    EXPECT_GT(initial_kb, 0);
    EXPECT_EQ(window.pane_lines().back(), "内存:" + int_to_text(initial_kb) + " K CPU:-2 %");

    now.second = 47;
    monitor.sampling_tick();
    monitor.sampling_tick();
    ASSERT_EQ(state.memory_series.count(), 3);
    // A sleeping child may not have used any CPU time yet, and the probe then
    // takes its baseline again: the records carry whatever the series hold.
    std::vector<std::string> tick_lines;
    for (int32_t k = 1; k <= 2; ++k) {
        // tick_record formats a pair as the pane does, so the expected lines follow whatever CPU
        // the probe gave.
        tick_lines.push_back(tick_record(static_cast<int32_t>(state.memory_series[k]), state.cpu_series[k]));
    }
    const auto pane = window.pane_lines();
    EXPECT_EQ(std::vector<std::string>(pane.end() - 2, pane.end()), tick_lines);

    monitor.start_or_stop();
    EXPECT_EQ(state.log_file, NO_LOG_FILE);
    const std::string name = "2018年8月21日15时31分46秒-ID" + window.process_id + ".txt";
    ASSERT_EQ(files_in(logs.path()), std::vector<std::string>{name});

    const std::string bytes = file_bytes(logs.with_separator() + name);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
    const std::string text = gbk_to_utf8(bytes);
    const auto lines = RecordingWindow::split_lines(text);
    const std::vector<std::string> expected{"2018年8月21日15时31分46秒",
                                            "初始记录",
                                            "内存:" + int_to_text(initial_kb) + " K CPU:-2 %",
                                            "------------------",
                                            "",
                                            "2018年8月21日15时31分47秒",
                                            tick_lines[0],
                                            "2018年8月21日15时31分47秒",
                                            tick_lines[1],
                                            ""};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'))
        << "every line ends with CR LF";

    now.second = 48;
    // A start and a stop at a later second make a second log beside the first.
    monitor.start_or_stop();
    monitor.start_or_stop();
    EXPECT_EQ(files_in(logs.path()).size(), 2u) << "the next run opens a new file";
    // No fixture owns this monitor, so it is destroyed here to close what it holds.
    monitor.window_destroyed();
}

}  // namespace
}  // namespace tessivo
