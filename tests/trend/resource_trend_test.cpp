// The lines of what grows besides memory, for the Windows counts: GDI and
// USER objects are told the time left to their 10,000 per process, handles
// and threads no limit (Windows sets none that a process meets first).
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

}  // namespace
}  // namespace tessivo
