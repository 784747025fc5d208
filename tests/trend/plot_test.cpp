// The picture's scene on runs of every shape, the odd ones included: it ends,
// its coordinates are numbers, and its ticks stay few.
#include "trend/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tessivo {
namespace {

RunFile run_of(std::vector<RunReading> readings) {
    RunFile run;
    run.start_clock_s = clock_seconds({2026, 12, 12, 8, 0, 0});
    run.readings = std::move(readings);
    run.runs = 1;
    return run;
}

std::vector<RunReading> ramp(int count, double step_s, double from_kb, double kb_per_step) {
    std::vector<RunReading> readings;
    for (int i = 0; i < count; ++i) {
        RunReading reading;
        reading.seconds = i * step_s;
        reading.memory_kb = from_kb + i * kb_per_step;
        reading.cpu_percent = 1.0 * (i % 7);
        readings.push_back(reading);
    }
    return readings;
}

bool finite(const PlotPoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

TEST(PlotScene, EveryShapeOfRunGivesAFiniteSceneWithFewTicks) {
    const struct {
        const char* name;
        std::vector<RunReading> readings;
    } rows[] = {
        {"an hour growing", ramp(3600, 1, 20000, 1)},
        {"no readings", {}},
        {"one reading", {{0, 5000, -2}}},
        {"all at one time", {{3, 5000, 1}, {3, 6000, 2}, {3, 7000, 3}}},
        {"no memory figure at all", {{0, 0, -1}, {1, -1, -1}, {2, 0, -1}}},
        {"two hundred days", ramp(200, 86400, 1000, 10)},
        {"a petabyte that moves by one KB", {{0, 1e12, 1}, {60, 1e12 - 1, 1}, {120, 1e12, 1}}},
        {"CPU of a million percent", {{0, 100, 1e6}, {60, 100, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RunFile run = run_of(row.readings);
        const Trend trend = run_trend(run);
        for (const bool dark : {false, true}) {
            PlotSettings settings;
            settings.dark = dark;
            settings.title = row.name;
            const PlotScene scene = plot_scene(run, trend, settings);
            EXPECT_EQ(scene.width, 1200);
            EXPECT_LE(scene.grid.size(), 100u);
            EXPECT_LE(scene.texts.size(), 120u);
            for (const auto* lines : {&scene.grid, &scene.lines}) {
                for (const PlotLine& line : *lines) {
                    for (const PlotPoint& point : line.points) ASSERT_TRUE(finite(point));
                }
            }
            for (const PlotPolygon& polygon : scene.polygons) {
                for (const PlotPoint& point : polygon.points) ASSERT_TRUE(finite(point));
            }
            const std::string svg = plot_svg(scene);
            EXPECT_EQ(svg.find("nan"), std::string::npos);
            EXPECT_EQ(svg.find("inf"), std::string::npos);
        }
    }
}

TEST(PlotScene, TheTrendLineRunsAlongTheGrowingMemory) {
    const RunFile run = run_of(ramp(3600, 1, 20000, 1));
    const Trend trend = run_trend(run);
    ASSERT_EQ(trend.verdict, TrendVerdict::growing);
    const PlotScene scene = plot_scene(run, trend, {});
    // From the lower left to the upper right of the plotting area, over the whole run.
    EXPECT_DOUBLE_EQ(scene.trend_from.x, scene.left);
    EXPECT_DOUBLE_EQ(scene.trend_to.x, scene.right);
    EXPECT_GT(scene.trend_from.y, scene.trend_to.y);
    EXPECT_GT(scene.trend_from.y, scene.top);
    EXPECT_LT(scene.trend_from.y, scene.bottom);
    EXPECT_GT(scene.trend_to.y, scene.top);
    // A run too short for a trend draws no line and no band.
    const RunFile short_run = run_of(ramp(5, 1, 20000, 1));
    const PlotScene bare = plot_scene(short_run, run_trend(short_run), {});
    EXPECT_TRUE(bare.polygons.empty());
    for (const PlotLine& line : bare.lines) EXPECT_FALSE(line.colour == TREND_COLOUR && line.clipped);
}

}  // namespace
}  // namespace tessivo
