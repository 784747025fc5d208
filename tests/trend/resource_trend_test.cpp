// The lines of what grows besides memory, for the Windows counts: GDI and
// USER objects are told the time left to their 10,000 per process, handles
// and threads no limit (Windows sets none that a process meets first).
// Shared memory fills the same room under the memory limit as the private
// figure; and nothing is said not to grow before anything can be judged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trend/resource_trend.h"

namespace tessivo {
namespace {

TEST(WindowsResourceLines, GuiObjectsReachTheirLimitAndHandlesHaveNone) {
    ResourceTracker tracker({Resource::threads, Resource::handles, Resource::gdi_objects, Resource::user_objects,
                             Resource::private_bytes_kb},
                            false);
    // A reading a second for 90 s: GDI objects +10 a second from 9,000 (at
    // 89 s 9,890, so 110 left: 11 s), handles +5 a second, the rest steady.
    for (int second = 0; second < 90; ++second) {
        ResourceSample sample;
        sample.values[Resource::threads] = 4;
        sample.values[Resource::handles] = 100 + 5 * second;
        sample.values[Resource::gdi_objects] = 9000 + 10 * second;
        sample.values[Resource::user_objects] = 30;
        sample.values[Resource::private_bytes_kb] = 2048;
        tracker.add(second, sample);
    }
    ResourceLimits limits;
    limits.gdi_objects = 10'000;
    limits.user_objects = 10'000;
    const std::vector<std::string> lines = resource_lines(tracker.figures(limits, -1, Trend{}, 0));
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("handles: growing +18,000/h")) << lines[0];
    EXPECT_EQ(lines[0].find("limit"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("GDI objects: growing +36,000/h")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("9,000 to 9,890; reaches the GDI object limit 10,000 in about 11 s")) << lines[1];
}

// A reading a second for `seconds`: shared memory from 10,000 KB, by
// `shared_per_s` KB a second.
ResourceTracker shared_memory_run(int seconds, int64_t shared_per_s) {
    ResourceTracker tracker({Resource::threads, Resource::shared_kb}, false);
    for (int second = 0; second < seconds; ++second) {
        ResourceSample sample;
        sample.values[Resource::threads] = 4;
        sample.values[Resource::shared_kb] = 10'000 + shared_per_s * second;
        tracker.add(second, sample);
    }
    return tracker;
}

TEST(SharedMemoryLines, TheTimeToTheMemoryLimitIsOfTheRoomThatPrivateAndSharedMemoryFillTogether) {
    // The private figure at 50,000 KB with 7,200 KB left under the limit;
    // shared memory grows by 3,600 KB an hour (its last reading 10,089 KB, its
    // limit 10,089 + 7,200 KB: 16.9 MB).
    Trend private_growing;
    private_growing.verdict = TrendVerdict::growing;
    private_growing.kb_per_hour = 3600;
    const struct {
        const char* shows;
        Trend memory;
        std::string shared_line_ends;
        double memory_time_s;
    } rows[] = {
        {"shared memory alone grows: two hours", Trend{}, "; reaches the memory limit 16.9 MB in about 2 h 0 min",
         -1},
        {"both grow as fast: one hour for each", private_growing,
         "; reaches the memory limit 16.9 MB in about 1 h 0 min", 3600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shows);
        const RunResources run = shared_memory_run(90, 1).figures({}, 57'200, row.memory, 50'000);
        const std::vector<std::string> lines = resource_lines(run);
        ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_TRUE(lines[0].starts_with("shared memory: growing +3.5 MB/h")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(row.shared_line_ends)) << lines[0];
        EXPECT_DOUBLE_EQ(run.memory_time_to_limit_s, row.memory_time_s);
    }
    const std::vector<std::string> no_limit = resource_lines(shared_memory_run(90, 1).figures({}, -1, Trend{}, 50'000));
    ASSERT_EQ(no_limit.size(), 1u);
    EXPECT_EQ(no_limit[0].find("limit"), std::string::npos) << no_limit[0];
}

TEST(SharedMemoryLines, NothingIsSaidNotToGrowBeforeATrendCanBeJudged) {
    const struct {
        const char* shows;
        int seconds;
        std::string line;
    } rows[] = {
        {"15 s: too short to judge", 15, "nothing else can be judged yet"},
        {"90 s, flat: judged", 90, "nothing else grows"},
    };
    for (const auto& row : rows) {
        const std::vector<std::string> lines = resource_lines(shared_memory_run(row.seconds, 0).figures({}, -1, Trend{}, 0));
        EXPECT_EQ(lines, std::vector<std::string>{row.line}) << row.shows;
    }
}

}  // namespace
}  // namespace tessivo
