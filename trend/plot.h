#pragma once
// The picture of a whole run: memory and CPU against time, the memory trend
// line with its 95 % band, axes with units and clock-time labels, in the
// window's colours on a light or a dark background. Pure geometry: a scene of
// lines, polygons and texts that a painter (an SVG writer, an image) draws in
// the order given.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/chart.h"
#include "monitor/log_reader.h"
#include "trend/trend.h"

namespace tessivo {

inline constexpr Rgb TREND_COLOUR{255, 140, 0};

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PlotLine {
    Rgb colour;
    double width = 1.0;
    bool clipped = false;           // drawn only inside the plotting area
    double dash = 0.0;              // length of dashes and gaps; 0: solid
    std::vector<PlotPoint> points;  // a polyline
};

struct PlotPolygon {
    Rgb colour;
    double opacity = 1.0;
    bool clipped = true;
    std::vector<PlotPoint> points;
};

enum class TextAnchor { start, middle, end };

struct PlotText {
    std::string text;  // UTF-8, may come from a file name: painters escape it
    PlotPoint at;      // the baseline's anchor point
    TextAnchor anchor = TextAnchor::start;
    Rgb colour;
    double size = 12.0;     // pixels
    bool upright = false;   // turned a quarter to the left, read from below
};

// Drawn in the order of the members: the background, the grid, the band,
// the lines (CPU, memory, trend, frame, legend), the texts.
struct PlotScene {
    int32_t width = 0;
    int32_t height = 0;
    Rgb background;
    std::vector<PlotLine> grid;
    std::vector<PlotPolygon> polygons;
    std::vector<PlotLine> lines;
    std::vector<PlotText> texts;
    // The plotting area, where the data lie; clipped items stay inside it.
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    // The trend line's ends, where one is drawn (else both 0, 0).
    PlotPoint trend_from, trend_to;
};

struct PlotSettings {
    int32_t width = 1200;
    int32_t height = 600;
    bool dark = false;
    std::string title;  // the file's name, for instance
};

PlotScene plot_scene(const RunFile& run, const Trend& trend, const PlotSettings& settings);

// The memory trend of a run read back from its file.
Trend run_trend(const RunFile& run, const TrendSettings& settings = {});

// The scene as an SVG document; every text escaped.
std::string plot_svg(const PlotScene& scene);

}  // namespace tessivo
