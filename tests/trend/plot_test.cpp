// The picture's scene on runs of every shape, the odd ones included: it ends,
// its coordinates are numbers, and its ticks stay few; at every size its texts
// keep apart; its panels follow what the run read, each axis with its unit.
#include "trend/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tessivo {
namespace {

// Wraps readings in a RunFile with a fixed start clock and a run count of one, so scenes built
// from it differ only in their readings.
RunFile run_of(std::vector<RunReading> readings) {
    RunFile run;
    run.start_clock_s = clock_seconds({2026, 12, 12, 8, 0, 0});
    run.readings = std::move(readings);
    run.runs = 1;
    return run;
}

// Builds count readings step_s apart, with memory rising by kb_per_step from from_kb and CPU
// cycling through 0 to 6 percent. For example, ramp(3, 1, 20000, 1) gives 20000, 20001 and 20002
// KB at 0, 1 and 2 s.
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

// A point passes only if both coordinates are finite; NaN or infinity in either one fails it.
bool finite(const PlotPoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// The rows cover degenerate runs: no reading or one, all readings at one time, no memory figure (0
// or -1), two hundred days, a value near 1e12 KB that moves by one, and a huge CPU figure. Each is
// drawn light and dark.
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
            // Default settings give a width of 1200. Grid lines are capped at 100 and texts at
            // 120, whatever the span or scale of the run.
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
            // A non-finite number written into the SVG would show as nan or inf, so neither text
            // may appear.
            const std::string svg = plot_svg(scene);
            EXPECT_EQ(svg.find("nan"), std::string::npos);
            EXPECT_EQ(svg.find("inf"), std::string::npos);
        }
    }
}

// An hour of 1 KB/s must be judged growing. The trend line then spans the plotting area from left
// to right. Screen y grows downward, so its start has a greater y than its end, and both lie
// strictly between top and bottom.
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


// A run such as the watcher's CSV holds: every 300 ms, memory growing, CPU
// jumping between 0 and 100 %, threads rising, open files and swap steady,
// shared memory growing (not read at first), the memory split read every
// tenth reading.
RunFile csv_run(int count, bool with_resources, bool with_kinds) {
    // Readings are 0.3 s apart, with memory from 40000 KB rising 12 KB each. The resource list and
    // has_kinds decide which extra figures the scene can draw.
    RunFile run = run_of(ramp(count, 0.3, 40000, 12));
    run.kind = RunFileKind::csv;
    if (with_resources) run.resources = {Resource::threads, Resource::open_files, Resource::swap_kb, Resource::shared_kb};
    run.has_kinds = with_kinds;
    for (std::size_t i = 0; i < run.readings.size(); ++i) {
        RunReading& reading = run.readings[i];
        reading.process_id = 4242;
        // CPU is 100 on every third reading and otherwise (i % 5) * 3. For example, i = 3 gives
        // 100, i = 4 gives 12 and i = 5 gives 0.
        reading.cpu_percent = i % 3 == 0 ? 100.0 : static_cast<double>(i % 5) * 3.0;
        if (with_resources) {
            // Threads step up by one every 200 readings, while open files and swap stay constant.
            // Shared memory is -1, meaning not read, for the first ten readings, then 30000 + 20 *
            // i KB, so i = 10 gives 30200.
            reading.resources[Resource::threads] = 4 + static_cast<int64_t>(i / 200);
            reading.resources[Resource::open_files] = 12;
            reading.resources[Resource::swap_kb] = 0;
            reading.resources[Resource::shared_kb] = i < 10 ? -1 : 30000 + static_cast<int64_t>(i) * 20;
        }
        // Every tenth reading carries a four-part split: 60 % and 30 % of the memory figure by
        // integer division, then 132 and 300 KB. A reading of 40000 KB gives 24000, 12000, 132 and
        // 300.
        if (with_kinds && i % 10 == 0) {
            const auto kb = static_cast<int64_t>(reading.memory_kb);
            reading.kinds_kb = {kb * 6 / 10, kb * 3 / 10, 132, 300};
        }
    }
    return run;
}

// The comparisons are strict, so boxes that only touch at an edge do not count as overlapping.
bool overlap(const PlotBox& a, const PlotBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Four runs, from a too-short one to a CSV with every panel, are laid out at seven sizes. A title
// long enough to wrap is used. Every text box must stay inside the picture and clear every other
// box.
TEST(PlotScene, NoTwoTextsOverlapAtAnySize) {
    const struct {
        const char* name;
        RunFile run;
    } runs[] = {
        {"a log growing for an hour", run_of(ramp(3600, 1, 20000, 1))},
        {"a steady run", run_of(ramp(400, 1, 20000, 0))},
        {"too short", run_of(ramp(5, 1, 20000, 1))},
        {"a busy CSV with every panel", csv_run(3000, true, true)},
    };
    const struct {
        int32_t width, height;
    } sizes[] = {{1200, 600}, {800, 400}, {200, 200}, {320, 200}, {500, 900}, {1920, 300}, {10000, 10000}};
    for (const auto& row : runs) {
        const Trend trend = run_trend(row.run);
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            PlotSettings settings;
            settings.width = size.width;
            settings.height = size.height;
            settings.title = "2026年12月12日8时-ID4242.txt, a title long enough to need a second line at the smallest sizes";
            const PlotScene scene = plot_scene(row.run, trend, settings);
            // A width below 320 is raised to 320, so 200 gives 320. The height may exceed the
            // request because extra panels add room.
            EXPECT_EQ(scene.width, std::max(size.width, 320));
            EXPECT_GE(scene.height, size.height);
            for (std::size_t i = 0; i < scene.texts.size(); ++i) {
                const PlotBox box = text_box(scene.texts[i]);
                EXPECT_GE(box.left, 0.0) << scene.texts[i].text;
                EXPECT_GE(box.top, 0.0) << scene.texts[i].text;
                EXPECT_LE(box.right, scene.width) << scene.texts[i].text;
                EXPECT_LE(box.bottom, scene.height) << scene.texts[i].text;
                for (std::size_t j = i + 1; j < scene.texts.size(); ++j) {
                    EXPECT_FALSE(overlap(box, text_box(scene.texts[j])))
                        << "\"" << scene.texts[i].text << "\" and \"" << scene.texts[j].text << "\"";
                }
            }
            // Panels one under the other, inside the picture.
            for (std::size_t p = 0; p < scene.panels.size(); ++p) {
                // Each panel needs positive height, must end inside the picture, and must start
                // strictly below the previous panel's bottom, leaving a gap between them.
                EXPECT_LT(scene.panels[p].top, scene.panels[p].bottom);
                EXPECT_LE(scene.panels[p].bottom, scene.height);
                if (p > 0) {
                    EXPECT_GT(scene.panels[p].top, scene.panels[p - 1].bottom);
                }
            }
        }
    }
}

// Collects the strings of all texts in drawing order, for looking up headings.
std::vector<std::string> texts_of(const PlotScene& scene) {
    std::vector<std::string> texts;
    for (const PlotText& text : scene.texts) texts.push_back(text.text);
    return texts;
}

// A Windows watcher's CSV: handles and the commit charge grow, the rest stays.
RunFile windows_run(int count) {
    // Starts from a CSV run without extra resources, then sets five Windows counts. Handles grow
    // by one per reading and private bytes track memory plus 5000 KB; threads, GDI objects and
    // USER objects stay fixed.
    RunFile run = csv_run(count, false, false);
    run.resources = {Resource::threads, Resource::handles, Resource::gdi_objects, Resource::user_objects,
                     Resource::private_bytes_kb};
    for (std::size_t i = 0; i < run.readings.size(); ++i) {
        RunReading& reading = run.readings[i];
        reading.resources[Resource::threads] = 9;
        reading.resources[Resource::handles] = 200 + static_cast<int64_t>(i);
        reading.resources[Resource::gdi_objects] = 4;
        reading.resources[Resource::user_objects] = 0;
        reading.resources[Resource::private_bytes_kb] = static_cast<int64_t>(reading.memory_kb) + 5000;
    }
    return run;
}

// Each row lists the expected panels in order and headings that must appear among the texts. Only
// figures that change get a panel, so open files and swap, held constant, never do. The memory
// heading's unit follows the level: 5000 KB gives KiB, 40000 KB gives MiB, and 20 * 1024 * 1024 KB
// gives GiB.
TEST(PlotScene, APanelForEachFigureThatChangedWithItsUnit) {
    // With threads pinned at 4, shared memory is the only resource left that changes.
    RunFile shared_only = csv_run(600, true, false);
    for (RunReading& reading : shared_only.readings) reading.resources[Resource::threads] = 4;
    const struct {
        const char* name;
        RunFile run;
        std::vector<std::string> panels;
        std::vector<std::string> headings;
    } rows[] = {
        {"a log: memory and CPU", run_of(ramp(600, 1, 5000, 1)), {"memory", "cpu"},
         {"private memory (KiB)", "CPU (% of the machine)"}},
        {"a log of gibibytes", run_of(ramp(600, 1, 20.0 * 1024 * 1024, 100)), {"memory", "cpu"}, {"private memory (GiB)"}},
        {"a CSV of the first four columns", csv_run(600, false, false), {"memory", "cpu"}, {"private memory (MiB)"}},
        {"threads and shared memory changed; open files and swap did not", csv_run(600, true, false),
         {"memory", "threads", "shared_kb", "cpu"}, {"threads", "shared memory (MiB)"}},
        {"only shared memory changed", shared_only, {"memory", "shared_kb", "cpu"}, {"shared memory (MiB)"}},
        {"the memory split", csv_run(600, false, true), {"memory", "memory_kinds", "cpu"},
         {"private memory by kind (MiB)", "heap", "anonymous mappings", "stack", "written file pages"}},
        {"everything", csv_run(600, true, true), {"memory", "memory_kinds", "threads", "shared_kb", "cpu"}, {}},
        {"a Windows CSV: handles and the commit charge changed", windows_run(600),
         {"memory", "handles", "private_bytes_kb", "cpu"}, {"handles", "private bytes (MiB)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PlotScene scene = plot_scene(row.run, run_trend(row.run), {});
        std::vector<std::string> panels;
        for (const PlotPanel& panel : scene.panels) panels.push_back(panel.name);
        EXPECT_EQ(panels, row.panels);
        const std::vector<std::string> texts = texts_of(scene);
        for (const std::string& heading : row.headings) {
            EXPECT_NE(std::find(texts.begin(), texts.end(), heading), texts.end()) << heading;
        }
        // Sizes are in powers of 1024 and say so.
        for (const std::string& text : texts) {
            EXPECT_EQ(text.find("(MB)"), std::string::npos) << text;
            EXPECT_EQ(text.find("(KB)"), std::string::npos) << text;
        }
        // The picture grows by a quarter of the given height for each panel beyond memory and CPU.
        EXPECT_EQ(scene.height, 600 + 150 * static_cast<int32_t>(row.panels.size() - 2));
        // The split is drawn as four areas in its own panel, and only there.
        std::size_t kind_areas = 0;
        for (const PlotPolygon& polygon : scene.polygons) {
            // A polygon counts as a split area only if it is clipped and drawn in one of the kind
            // colours. The total must equal MEMORY_KIND_COUNT when the split panel exists, and
            // zero otherwise.
            for (const Rgb colour : MEMORY_KIND_COLOURS) kind_areas += polygon.colour == colour && polygon.clipped ? 1 : 0;
        }
        const bool split = std::find(panels.begin(), panels.end(), "memory_kinds") != panels.end();
        EXPECT_EQ(kind_areas, split ? MEMORY_KIND_COUNT : 0u);
    }
}

TEST(PlotScene, TheMemorySplitIsStackedFromTheHeapUp) {
    const RunFile run = csv_run(600, false, true);
    const PlotScene scene = plot_scene(run, run_trend(run), {});
    ASSERT_GE(scene.panels.size(), 2u);
    // Without extra resources the split panel comes second, at index 1. Its clipped polygons are
    // taken as the stacked areas in drawing order, heap first.
    const PlotPanel& panel = scene.panels[1];
    ASSERT_EQ(panel.name, "memory_kinds");
    std::vector<const PlotPolygon*> areas;
    for (const PlotPolygon& polygon : scene.polygons) {
        if (polygon.panel == 1 && polygon.clipped) areas.push_back(&polygon);
    }
    ASSERT_EQ(areas.size(), MEMORY_KIND_COUNT);
    // Each area's upper edge (the first half of its points) lies on or above the one below it.
    for (std::size_t kind = 1; kind < areas.size(); ++kind) {
        // Each outline is an upper edge followed by a lower edge of equal length, so the point
        // count must be even. Point i of the upper half is compared with the same point of the
        // area below. A smaller y is higher, and 1e-9 of slack absorbs rounding.
        const std::size_t half = areas[kind]->points.size() / 2;
        ASSERT_EQ(half * 2, areas[kind]->points.size());
        for (std::size_t i = 0; i < half; ++i) EXPECT_LE(areas[kind]->points[i].y, areas[kind - 1]->points[i].y + 1e-9);
    }
    // The heap stands on the axis's zero, the panel's bottom.
    EXPECT_NEAR(areas[0]->points.back().y, panel.bottom, 1e-9);
}

}  // namespace
}  // namespace tessivo
