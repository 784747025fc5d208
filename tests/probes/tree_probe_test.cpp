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
    struct Case {
        const char* shows;
        std::vector<ProcessTime> before;
        std::vector<ProcessTime> now;
        double percent;
    };
    const std::vector<Case> cases = {
        {"one process, half a second of time in one second on two processors",
         {{10, 1, 4 * SECOND}}, {{10, 1, 4 * SECOND + SECOND / 2}}, 25.0},
        {"parent and child summed",
         {{10, 1, SECOND}, {11, 2, SECOND}}, {{10, 1, 2 * SECOND}, {11, 2, 2 * SECOND}}, 100.0},
        {"a child that ended counts nothing more, and the sum does not go negative",
         {{10, 1, SECOND}, {11, 2, 50 * SECOND}}, {{10, 1, SECOND + SECOND / 5}}, 10.0},
        {"a child born since counts all its time",
         {{10, 1, SECOND}}, {{10, 1, SECOND}, {12, 3, SECOND / 2}}, 25.0},
        {"an id handed to a new process counts as new",
         {{10, 1, SECOND}, {11, 2, 9 * SECOND}}, {{10, 1, SECOND}, {11, 7, SECOND / 10}}, 5.0},
        {"the order of the list does not matter",
         {{12, 3, 0}, {10, 1, 0}}, {{10, 1, SECOND / 2}, {12, 3, SECOND / 2}}, 50.0},
        {"a time that runs backwards counts 0",
         {{10, 1, 5 * SECOND}}, {{10, 1, 4 * SECOND}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TreeCpuBaseline baseline;
        EXPECT_EQ(next_tree_cpu_reading(baseline, c.before, 2, 100 * SECOND), CPU_BASELINE_TAKEN);
        EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, c.now, 2, 101 * SECOND), c.percent);
    }
}

TEST(TreeCpu, TheBaselineMovesOnWithEachReading) {
    TreeCpuBaseline baseline;
    next_tree_cpu_reading(baseline, {{10, 1, 0}}, 1, SECOND);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, SECOND}}, 1, 2 * SECOND), 100.0);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, SECOND}}, 1, 3 * SECOND), 0.0);
    // No time has passed: no reading, and the baseline stays.
    EXPECT_EQ(next_tree_cpu_reading(baseline, {{10, 1, 2 * SECOND}}, 1, 3 * SECOND), CPU_NO_READING);
    EXPECT_DOUBLE_EQ(next_tree_cpu_reading(baseline, {{10, 1, 2 * SECOND}}, 1, 4 * SECOND), 100.0);
}

}  // namespace
}  // namespace tessivo
