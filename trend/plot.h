#pragma once
// The picture of a whole run: memory against time with the memory trend line
// and its 95 % band, under it one panel per further figure (the memory split
// by kind as stacked areas, each resource that changed, CPU as its mean and
// range per pixel column), each with its own axis and units, and clock-time
// labels below, in the window's colours on a light or a dark background. Pure
// geometry: a scene of lines, polygons and texts that a painter (an SVG
// writer, an image) draws in the order given. No two texts overlap: their
// widths are estimated on the wide side (text_box).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/chart.h"
#include "monitor/log_reader.h"
#include "trend/trend.h"

namespace tessivo {

// Dark orange: it reads on white as on black (the lighter orange of old was
// faint on white).
inline constexpr Rgb TREND_COLOUR{225, 105, 0};
// The memory kinds' areas, in the order of MemoryKind (heap at the bottom).
inline constexpr Rgb MEMORY_KIND_COLOURS[MEMORY_KIND_COUNT] = {
    {65, 105, 225}, {147, 112, 219}, {0, 160, 160}, {150, 150, 150}};

// The colours of a picture on its background. Every curve reads on it: a
// contrast of at least 3 to 1 (as WCAG asks of graphics). On white the
// window's own blue and red; on black the window's blue is too dark to see,
// so memory is a lighter blue there, and the resources' colours lighter ones.
struct PlotColours {
    Rgb background;
    Rgb foreground;  // texts and frames
    Rgb memory;
    Rgb cpu;
    Rgb trend;
    std::array<Rgb, 4> resources;  // one after another, for the resources' curves
};
const PlotColours& plot_colours(bool dark);
// How far apart two colours read, from 1 (the same) to 21 (black on white):
// WCAG's contrast ratio of their relative luminances.
double contrast_ratio(Rgb a, Rgb b);

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PlotLine {
    Rgb colour;
    double width = 1.0;
    bool clipped = false;           // drawn only inside the plotting area of its panel
    double dash = 0.0;              // length of dashes and gaps; 0: solid
    std::vector<PlotPoint> points;  // a polyline
    std::size_t panel = 0;          // where it is clipped: an index into PlotScene::panels
};

struct PlotPolygon {
    Rgb colour;
    double opacity = 1.0;
    bool clipped = true;
    std::vector<PlotPoint> points;
    std::size_t panel = 0;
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

struct PlotBox {
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

// The width a text takes at `size` pixels at most, in the sans-serif fonts a
// painter finds (wide Latin ones, CJK at a full em).
double text_width_at_most(std::string_view text, double size);
// The box a text's glyphs lie in, at most.
PlotBox text_box(const PlotText& text);

// One chart of the picture: its plotting area, where its data lie.
struct PlotPanel {
    std::string name;  // "memory", "memory_kinds", "cpu", or a resource's name ("threads", ...)
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};

// Drawn in the order of the members: the background, the grid, the areas
// and bands, the lines (curves, trend, frames, legend), the texts.
struct PlotScene {
    int32_t width = 0;
    int32_t height = 0;
    Rgb background;
    std::vector<PlotLine> grid;
    std::vector<PlotPolygon> polygons;
    std::vector<PlotLine> lines;
    std::vector<PlotText> texts;
    // The charts from the top down, the memory chart first.
    std::vector<PlotPanel> panels;
    // The memory chart's plotting area.
    double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    // The trend line's ends, where one is drawn (else both 0, 0).
    PlotPoint trend_from, trend_to;
};

// The picture is `width` wide. `height` is that of the memory and CPU charts
// with the texts; each further panel adds a quarter of it (100 to 300 pixels)
// below, and texts that need more room than a small size leaves make it taller.
struct PlotSettings {
    int32_t width = 1200;
    int32_t height = 600;
    bool dark = false;
    std::string title;  // the file's name and the process, for instance
};

PlotScene plot_scene(const RunFile& run, const Trend& trend, const PlotSettings& settings);

// The memory trend of a run read back from its file.
Trend run_trend(const RunFile& run, const TrendSettings& settings = {});

// The scene as an SVG document; every text escaped.
std::string plot_svg(const PlotScene& scene);

}  // namespace tessivo
