// CPU share of a process with its descendants: the step that sums their times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probes/cpu_probe.h"
#include "probes/tree_probe.h"

namespace tessivo {
namespace {

// Times in 100-ns units; 2 processors; a second between readings.
constexpr int64_t SECOND = 10'000'000;

TEST(TreeCpu, EachProcessCountsOnlyWhatItUsedSinceThePreviousReading) {
    // The clock before and after each reading of the tree: by default the
    // readings take no time and lie a second apart.
    struct Frame {
        int64_t start = 100 * SECOND;
        int64_t end = 100 * SECOND;
    };
    struct Case {
        const char* shows;
        std::vector<ProcessTime> before;
        std::vector<ProcessTime> now;
        double percent;
        Frame before_frame = {};
        Frame now_frame = {101 * SECOND, 101 * SECOND};
    };
    const std::vector<Case> cases = {
        {"one process, half a second of time in one second on two processors",
         {{10, 1, 4 * SECOND}}, {{10, 1, 4 * SECOND + SECOND / 2}}, 25.0},
        {"parent and child summed",
         {{10, 1, SECOND}, {11, 2, SECOND}}, {{10, 1, 2 * SECOND}, {11, 2, 2 * SECOND}}, 100.0},
        {"a child that ended counts nothing more, and the sum does not go negative",
         {{10, 1, SECOND}, {11, 2, 50 * SECOND}}, {{10, 1, SECOND + SECOND / 5}}, 10.0},
        {"a child born since counts all its time",
         {{10, 1, SECOND}}, {{10, 1, SECOND}, {12, 3, SECOND / 2, 100 * SECOND + SECOND / 2}}, 25.0},
        {"a child whose start is not known counts all its time",
         {{10, 1, SECOND}}, {{10, 1, SECOND}, {12, 3, SECOND / 2}}, 25.0},
        {"a child the previous listing missed counts only the part of its life since that reading",
         {{10, 1, SECOND}}, {{10, 1, SECOND}, {12, 3, 10 * SECOND, 91 * SECOND}}, 50.0},
        {"an id handed to a new process counts as new",
         {{10, 1, SECOND}, {11, 2, 9 * SECOND}}, {{10, 1, SECOND}, {11, 7, SECOND / 10, 100 * SECOND + 1}}, 5.0},
        {"the order of the list does not matter",
         {{12, 3, 0}, {10, 1, 0}}, {{10, 1, SECOND / 2}, {12, 3, SECOND / 2}}, 50.0},
        {"a time that runs backwards counts 0",
         {{10, 1, 5 * SECOND}}, {{10, 1, 4 * SECOND}}, 0.0},
        // Two busy processes, each read late in a slow reading and early in a
        // fast one: 1.2 s of time each between the moments they were read,
        // all inside the 1.2 s from the first frame's start to the second's end.
        {"a tree read slowly is a share of the whole frame, never above the machine",
         {{10, 1, 0}, {11, 2, 0}}, {{10, 1, 12 * SECOND / 10}, {11, 2, 12 * SECOND / 10}}, 100.0,
         {100 * SECOND, 100 * SECOND}, {101 * SECOND, 101 * SECOND + SECOND / 5}},
        {"a missed child's estimate is held to what the machine has",
         {{10, 1, 0}, {11, 2, 0}}, {{10, 1, SECOND}, {11, 2, SECOND}, {12, 3, 10 * SECOND, 91 * SECOND}}, 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TreeCpuBaseline baseline;
        EXPECT_EQ(next_tree_cpu_reading(baseline, c.before, 2, c.before_frame.start, c.before_frame.end),
                  CPU_BASELINE_TAKEN);
        EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, c.now, 2, c.now_frame.start, c.now_frame.end), c.percent);
    }
}

TEST(TreeCpu, TheBaselineMovesOnWithEachReading) {
    TreeCpuBaseline baseline;
    next_tree_cpu_reading(baseline, {{10, 1, 0}}, 1, SECOND, SECOND);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, SECOND}}, 1, 2 * SECOND, 2 * SECOND), 100.0);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, SECOND}}, 1, 3 * SECOND, 3 * SECOND), 0.0);
    // No time has passed: no reading, and the baseline stays.
    EXPECT_EQ(next_tree_cpu_reading(baseline, {{10, 1, 2 * SECOND}}, 1, 3 * SECOND, 3 * SECOND), CPU_NO_READING);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, 2 * SECOND}}, 1, 4 * SECOND, 4 * SECOND), 100.0);
}

}  // namespace
}  // namespace tessivo
