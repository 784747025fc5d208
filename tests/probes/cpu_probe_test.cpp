/*
 * Checks the CPU probe in two layers: arithmetic tests give next_cpu_reading, filetime_to_count
 * and claim_baseline hand-made values, and fixture tests run cpu_usage_percent against real child
 * processes started from support programs. next_cpu_reading works on a CpuBaseline the caller
 * owns. It divides kernel plus user time by the processor count and compares the change in that
 * figure with the change in system time. It writes both new figures back unless system time stood
 * still. claim_baseline ties the baseline to a process id and start time, zeroing the times when
 * either differs. cpu_usage_percent keeps one baseline for the whole program, reached through
 * cpu_baseline(), so each fixture test resets it first.
 */
#include "probes/cpu_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probes/platform.h"
#include "tests/support/child_process.h"

namespace tessivo {
namespace {

using testing::ChildProcess;
using testing::support_program;

// Process time is (kernel + user) / processors. In the first case 1500000 / 4 = 375000, a change
// of 75000 against a system-time change of 3000000, so 75000 * 100 / 3000000 = 2.5 %. A zero in
// either stored figure gives CPU_BASELINE_TAKEN but still stores the new figures. An unchanged
// system time gives CPU_NO_READING and stores nothing. Negative changes are divided through, not
// rejected.
TEST(NextCpuReading, FormulaSignalsAndBaselineRules) {
    struct Case {
        const char* shows;
        CpuBaseline before;
        int64_t kernel, user;
        int32_t processors;
        int64_t now;
        double result;
        CpuBaseline after;
    };
    const Case cases[] = {
        {"a reading: 75000 of 3000000 counts is 2.5 %", {300000, 10000000}, 1000000, 500000, 4,
         13000000, 2.5, {375000, 13000000}},
        {"system time unchanged: no reading, baseline kept", {300000, 10000000}, 1000000, 500000,
         4, 10000000, CPU_NO_READING, {300000, 10000000}},
        {"no process time in the baseline: baseline taken", {0, 10000000}, 1000000, 500000, 4,
         13000000, CPU_BASELINE_TAKEN, {375000, 13000000}},
        {"no system time in the baseline: baseline taken", {300000, 0}, 1000000, 500000, 4,
         13000000, CPU_BASELINE_TAKEN, {375000, 13000000}},
        {"process time under the processor count truncates to 0", {}, 5, 2, 8, 500,
         CPU_BASELINE_TAKEN, {0, 500}},
        {"a baseline of a busier process: passed on negative", {9000000, 10000000}, 0, 400, 4,
         13000000, -8999900.0 * 100.0 / 3000000.0, {100, 13000000}},
        {"system time that went back: passed on negative", {300000, 10000000}, 0, 1300000, 4,
         7000000, -2500000.0 / 3000000.0, {325000, 7000000}},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy, since next_cpu_reading updates the baseline in place and
        // the after-values are checked against that copy.
        CpuBaseline baseline = c.before;
        EXPECT_DOUBLE_EQ(next_cpu_reading(baseline, c.kernel, c.user, c.processors, c.now),
                         c.result)
            << c.shows;
        EXPECT_EQ(baseline.process_time, c.after.process_time) << c.shows;
        EXPECT_EQ(baseline.system_time, c.after.system_time) << c.shows;
    }
}

// (5 + 2) / 8 truncates to 0, so the stored process time stays 0. Every later call then sees a
// baseline with no process time, while only the system time moves on, here to 2000.
TEST(NextCpuReading, ProcessTimeUnderProcessorCountKeepsTakingBaselines) {
    CpuBaseline baseline;
    EXPECT_EQ(next_cpu_reading(baseline, 5, 2, 8, 1000), CPU_BASELINE_TAKEN);
    EXPECT_EQ(next_cpu_reading(baseline, 5, 2, 8, 2000), CPU_BASELINE_TAKEN);
    EXPECT_EQ(baseline.process_time, 0);
    EXPECT_EQ(baseline.system_time, 2000);
}

// FileTime holds the low half, then the high half; the count is high * 2^32 + low. So {5, 2} gives
// 2 * 4294967296 + 5 = 8589934597, and a low half of all ones must not sign-extend to -1.
TEST(FiletimeToCount, HalvesAreUnsigned) {
    struct Case {
        const char* shows;
        FileTime time;
        int64_t count;
    };
    const Case cases[] = {
        {"low half all ones is not -1", {0xFFFFFFFFu, 0}, 4294967295},
        {"high half counts 2^32", {0, 1}, 4294967296},
        {"both halves", {5, 2}, 8589934597},
        {"zero", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filetime_to_count(c.time), c.count) << c.shows;
    }
}

// claim_baseline returns true only when both the id and the start time match. Otherwise it records
// the new owner and zeroes both times. Comparing start times catches an id the kernel has handed
// to a later process.
TEST(ClaimBaseline, AnotherProcessStartsAfresh) {
    const CpuBaseline owned{375000, 13000000, 42, 9000};
    struct Case {
        const char* shows;
        CpuBaseline before;
        int32_t process_id;
        uint64_t process_start;
        bool same;
    };
    const Case cases[] = {
        {"the same process keeps its baseline", owned, 42, 9000, true},
        {"another process id", owned, 43, 9000, false},
        {"the same id reused by a process started later", owned, 42, 9100, false},
        {"the program's first reading", CpuBaseline{}, 42, 9000, false},
    };
    for (const Case& c : cases) {
        CpuBaseline baseline = c.before;
        EXPECT_EQ(claim_baseline(baseline, c.process_id, c.process_start), c.same) << c.shows;
        EXPECT_EQ(baseline.process_id, c.process_id) << c.shows;
        EXPECT_EQ(baseline.process_start, c.process_start) << c.shows;
        const CpuBaseline expected_times = c.same ? c.before : CpuBaseline{};
        EXPECT_EQ(baseline.process_time, expected_times.process_time) << c.shows;
        EXPECT_EQ(baseline.system_time, expected_times.system_time) << c.shows;
        // A cleared baseline makes the next reading a new baseline.
        EXPECT_EQ(next_cpu_reading(baseline, 0, 4000000, 4, 14000000) == CPU_BASELINE_TAKEN,
                  !c.same)
            << c.shows;
    }
}

// Real targets: the program's one baseline is reset before each test.
class CpuUsagePercent : public ::testing::Test {
protected:
    // Without this reset, a baseline left by an earlier test, possibly of another process, could
    // turn a test's first call into a reading.
    void SetUp() override { cpu_baseline() = CpuBaseline{}; }

    // The median of several readings taken ~300 ms apart, after a baseline.
    static double median_reading(int32_t process_id) {
        constexpr int READINGS = 5;
        // The first call only stores a baseline. Sorting the five readings and taking index 2
        // keeps one scheduling hiccup from deciding the result.
        EXPECT_EQ(cpu_usage_percent(process_id), CPU_BASELINE_TAKEN);
        std::vector<double> readings;
        for (int i = 0; i < READINGS; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            readings.push_back(cpu_usage_percent(process_id));
        }
        std::sort(readings.begin(), readings.end());
        return readings[READINGS / 2];
    }
};

// The kernel's own account of a process's CPU time (utime + stime of
// /proc/PID/stat), in percent of the whole machine over `wall_seconds`.
double kernel_share(uint64_t ticks_before, uint64_t ticks_after, double wall_seconds) {
    // With 100 ticks per second, 100 ticks over 1.0 s of wall time on 4 processors gives 1 / 1 *
    // 100 / 4 = 25 %.
    const double seconds = static_cast<double>(ticks_after - ticks_before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return seconds / wall_seconds * 100.0 / platform::processor_count();
}

uint64_t kernel_ticks(int32_t process_id) {
    std::ifstream in("/proc/" + std::to_string(process_id) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name in field 2 may hold spaces and parentheses, so splitting starts after the last ')'
    // and its space. The count then begins at 3, the state field, which puts utime at field 14 and
    // stime at field 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    uint64_t utime = 0;
    uint64_t stime = 0;
    for (int number = 3; fields >> field; ++number) {
        if (number == 14) {
            utime = std::stoull(field);
        } else if (number == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

// Compared with the kernel's account over the same second rather than with
// a whole processor's share, so that other work on a busy machine, which
// slows the spinner down, cannot fail the comparison.
TEST_F(CpuUsagePercent, OneSpinningThreadReadsItsShareOfTheMachine) {
    ChildProcess spinner(support_program("spin_child"));
    ASSERT_GT(spinner.pid(), 0);
    // A process just started may have no processor time in the kernel's
    // account yet, until the scheduler next updates it; a baseline of no time
    // is no baseline, and the next reading would take one again.
    platform::ProcessTimes used;
    // Waits up to 2000 * 10 ms for kernel plus user time of at least twice the processor count.
    // That makes the divided process time at least 2, so the baseline taken next is a real one.
    for (int tries = 0; tries < 2000; ++tries) {
        if (platform::read_process_times(spinner.pid(), used) &&
            used.kernel + used.user >= 2 * platform::processor_count()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(cpu_usage_percent(spinner.pid()), CPU_BASELINE_TAKEN);
    // The kernel's ticks are read right around the probe's baseline and reading so both cover
    // about the same second. The wall time is measured rather than taken as exactly one second.
    const uint64_t ticks_before = kernel_ticks(spinner.pid());
    const auto wall_before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double reading = cpu_usage_percent(spinner.pid());
    const uint64_t ticks_after = kernel_ticks(spinner.pid());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double kernel = kernel_share(ticks_before, ticks_after, wall);
    ASSERT_GT(kernel, 0.0) << "the spinner never ran";
    // The kernel's account moves in 10 ms ticks: 1 % of a processor over a
    // second, spread over the machine's processors; a few more for the reads
    // not being taken at the same instant.
    EXPECT_NEAR(reading, kernel, 3.0 + 2.0 / platform::processor_count());
    // A single spinning thread can fill at most one processor, i.e. 100 / processors percent of
    // the machine (25 % on 4). A 10 % margin is allowed on top.
    EXPECT_LE(reading, 100.0 / platform::processor_count() * 1.1);
}

TEST_F(CpuUsagePercent, AnIdleProcessReadsNearZero) {
    ChildProcess idle(support_program("memory_child"), {"0"});
    ASSERT_GT(idle.pid(), 0);
    const double reading = median_reading(idle.pid());
    EXPECT_GE(reading, 0.0);
    EXPECT_LE(reading, 1.0);
}

// The busy process's baseline holds far more process time than the fresh one has. Measured against
// it, the fresh process would come out negative, so each change of target must first answer
// CPU_BASELINE_TAKEN.
TEST_F(CpuUsagePercent, ABaselineOfAnotherProcessIsNeverMeasuredAgainst) {
    ChildProcess busy(support_program("spin_child"));
    ChildProcess fresh(support_program("memory_child"), {"0"});
    ASSERT_GT(busy.pid(), 0);
    ASSERT_GT(fresh.pid(), 0);
    // Let the spinner gather far more processor time than the fresh process has.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cpu_usage_percent(busy.pid()), CPU_BASELINE_TAKEN);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(cpu_usage_percent(busy.pid()), 0.0);

    EXPECT_EQ(cpu_usage_percent(fresh.pid()), CPU_BASELINE_TAKEN) << "switched to another process";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(cpu_usage_percent(fresh.pid()), 0.0) << "the same process, measured against itself";
    EXPECT_EQ(cpu_usage_percent(busy.pid()), CPU_BASELINE_TAKEN) << "switched back";
}

TEST_F(CpuUsagePercent, NoProcessGivesNoReadingAndKeepsTheBaseline) {
    ChildProcess ended(support_program("memory_child"), {"0"});
    ASSERT_GT(ended.pid(), 0);
    const int32_t reaped = ended.stop();
    // The kept baseline belongs to this test process, a live id. A call for a missing process must
    // leave even process_id as it was instead of claiming the baseline.
    const CpuBaseline kept{375000, 13000000, static_cast<int32_t>(::getpid()), 9000};
    struct Case {
        const char* shows;
        int32_t process_id;
    };
    const Case cases[] = {
        {"a child that exited and was reaped", reaped},
        {"an id above any the kernel hands out", INT32_MAX},
        {"id 0", 0},
        {"a negative id", -5},
    };
    for (const Case& c : cases) {
        cpu_baseline() = kept;
        EXPECT_EQ(cpu_usage_percent(c.process_id), CPU_NO_READING) << c.shows;
        EXPECT_EQ(cpu_baseline().process_time, kept.process_time) << c.shows;
        EXPECT_EQ(cpu_baseline().system_time, kept.system_time) << c.shows;
        EXPECT_EQ(cpu_baseline().process_id, kept.process_id) << c.shows;
    }
}

}  // namespace
}  // namespace tessivo
