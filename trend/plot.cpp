/*
 * Builds a picture of one run's readings as a scene of stacked panels, then writes that scene out
 * as SVG. The panels are memory, its split by kind when read, each resource that changed, and CPU.
 * plot_scene runs the steps in a fixed order: run_extent measures the readings, plan_panels picks
 * panels and units, lay_out wraps the texts and sizes every panel, and choose_axes picks ticks
 * whose widest label sets the left margin. place_panels then fixes the panel boxes, and only after
 * that do the time axis, curves and captions draw, because they reach those boxes through
 * Geometry. Text widths are estimated on the wide side rather than measured, and curves are
 * thinned per pixel column.
 */
#include "trend/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <array>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "text/markup.h"

namespace tessivo {

namespace {

// Colours in the order background, foreground, memory, CPU, trend, then the resource colours,
// which panels take in turn; the dark set differs in background, foreground, memory and resource
// colours.
constexpr PlotColours LIGHT_COLOURS{{255, 255, 255}, {0, 0, 0}, MEMORY_COLOUR, CPU_COLOUR, TREND_COLOUR,
                                    {{{148, 0, 211}, {0, 139, 139}, {165, 42, 42}, {199, 21, 133}}}};
constexpr PlotColours DARK_COLOURS{BACKGROUND_COLOUR, {220, 220, 220}, {100, 149, 255}, CPU_COLOUR, TREND_COLOUR,
                                   {{{186, 85, 211}, {0, 206, 209}, {205, 92, 92}, {255, 105, 180}}}};
constexpr double LABEL_SIZE = 12.0;
constexpr double TITLE_SIZE = 15.0;
constexpr double KB_PER_MB = 1024.0;
// Caps every tick loop, so that a step tiny against its range cannot emit an endless run of grid
// lines and labels.
constexpr int MAX_TICKS = 40;  // per axis

// Formats with a fixed count of decimals. A result made only of minus, zeros and a point loses its
// minus, so -0.0001 at one decimal prints "0.0", not "-0.0".
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string result(text, end);
    if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-') {
        result.erase(0, 1);
    }
    return result;
}

// The last two decimal digits of a non-negative value, zero-padded: 7 gives "07", 123 gives "23".
std::string two_digits(int value) {
    const char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), '\0'};
    return digits;
}

// A step of 1, 2, 2.5 or 5 times a power of ten that cuts `range` into about `count` parts.
double nice_step(double range, double count) {
    // Example: a range of 130 in 6 parts gives a rough step of 21.67 and a power of 10; factors 1
    // and 2 fall short, so the step is 25.
    const double rough = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10.0 * power;
}

// The fewest decimals, up to 6, at which the step is whole within 1e-6: 20 gives 0, 2.5 gives 1,
// 0.25 gives 2.
int decimals_of(double step) {
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6) {
        ++decimals;
    }
    return decimals;
}

struct Axis {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
};

// Bounds are rounded outward to multiples of the step: 3 to 133 in 6 parts takes step 25 and
// becomes 0 to 150.
Axis nice_axis(double low, double high, double count) {
    // When high does not exceed low, both are pushed apart by 5 % of |low|, at least 1, so the
    // step is never zero: 200 and 200 become 190 and 210.
    if (!(high > low)) {
        const double pad = std::max(1.0, std::fabs(low) * 0.05);
        low -= pad;
        high += pad;
    }
    Axis axis;
    axis.step = nice_step(high - low, count);
    axis.low = std::floor(low / axis.step) * axis.step;
    axis.high = std::ceil(high / axis.step) * axis.step;
    return axis;
}

// Steps of the time axis, in seconds, each a clock-friendly division.
constexpr double TIME_STEPS[] = {1,    2,    5,    10,    15,    30,    60,    120,   300,    600,   900,
                                 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};

// The time is rounded to the second. Steps of a day or more show month-day, steps under a minute
// add seconds: step 30 gives "14:05:30", step 300 gives "14:05".
std::string clock_label(double clock_s, double step) {
    const DateTime time = clock_time(std::round(clock_s));
    if (step >= 86400) return two_digits(time.month) + "-" + two_digits(time.day);
    std::string label = two_digits(time.hour);
    label += ':';
    label += two_digits(time.minute);
    if (step < 60) {
        label += ':';
        label += two_digits(time.second);
    }
    return label;
}

std::string date_text(double clock_s) {
    const DateTime time = clock_time(clock_s);
    return std::to_string(time.year) + "-" + two_digits(time.month) + "-" + two_digits(time.day) + " " +
           two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
}

// Rounded to whole seconds; from an hour on the seconds are dropped. 59.6 gives "1 min 0 s", and
// 3725 gives "1 h 2 min".
std::string duration_text(double seconds) {
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    if (whole < 3600) return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

// One curve of a series, a polyline per stretch of readings that have a
// value, thinned to at most four points per pixel column (the first, the
// lowest and the highest in their order, the last), so that a million
// readings draw as fast as a thousand and a single spike still shows.
template <typename Value, typename ToX, typename ToY>
void add_curve(std::vector<PlotLine>& lines, const std::vector<RunReading>& readings, Value value, ToX to_x,
               ToY to_y, Rgb colour, double width, std::size_t panel) {
    PlotLine line{colour, width, true, 0.0, {}, panel};
    // The lowest int64 marks "no column open", so a flush before a stretch's first reading adds
    // nothing.
    int64_t column = std::numeric_limits<int64_t>::min();
    double first = 0, lowest = 0, highest = 0, last = 0;
    std::size_t lowest_at = 0, highest_at = 0;
    const auto flush = [&] {
        if (column == std::numeric_limits<int64_t>::min()) return;
        const double x = static_cast<double>(column);
        // The lowest and the highest go out in the order they were read, so the line keeps its
        // shape in time. Readings 5, 9, 2, 4 in one column give the points 5, 9, 2, 4.
        const double ordered[4] = {first, lowest_at <= highest_at ? lowest : highest,
                                   lowest_at <= highest_at ? highest : lowest, last};
        for (const double v : ordered) {
            const PlotPoint point{x, to_y(v)};
            // A point equal to the one before is dropped, so a flat column adds a single point
            // instead of four.
            if (line.points.empty() || line.points.back().x != point.x || line.points.back().y != point.y) {
                line.points.push_back(point);
            }
        }
    };
    // A reading without a value closes the polyline, so a gap shows as a break rather than a
    // straight join.
    const auto end_line = [&] {
        flush();
        column = std::numeric_limits<int64_t>::min();
        if (!line.points.empty()) lines.push_back(line);
        line.points.clear();
    };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        double v = 0.0;
        if (!value(readings[i], v)) {
            end_line();
            continue;
        }
        // Readings are grouped by the whole pixel column their x falls in.
        const auto here = static_cast<int64_t>(std::floor(to_x(readings[i].seconds)));
        if (here != column) {
            flush();
            column = here;
            first = lowest = highest = v;
            lowest_at = highest_at = i;
        }
        if (v < lowest) lowest = v, lowest_at = i;
        if (v > highest) highest = v, highest_at = i;
        last = v;
    }
    end_line();
}

}  // namespace

namespace {

// What a text's width is estimated from: the advance of each character in
// ems, on the wide side of the common sans-serif fonts (DejaVu Sans is the
// widest of them), plus a pixel for the rounding of each advance.
double em_width(uint32_t code) {
    if (code >= 0x80) return 1.0;  // CJK takes a full em, and nothing else takes more
    const char c = static_cast<char>(code);
    if (std::string_view(" .,:;'|!ilIj()[]/\\`").find(c) != std::string_view::npos) return 0.42;
    if (std::string_view("mwMW%@").find(c) != std::string_view::npos) return 1.0;
    if (std::string_view("+<>=#~&").find(c) != std::string_view::npos) return 0.84;
    if (c >= 'A' && c <= 'Z') return 0.84;
    // Lowercase letters, digits and anything not listed above take 0.68 em.
    return 0.68;
}

// Calls visit(code point, its bytes) for each character; a stray byte is one character.
template <typename Visit>
void for_each_character(std::string_view text, Visit visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The length comes from the lead byte alone: continuation bytes are not checked, and a
        // sequence cut off by the end is shortened to what remains. A lone continuation byte
        // passes with its own value, which is also at least 0x80.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - at);
        uint32_t code = lead;
        if (length > 1) {
            code = 0x80;  // any character beyond ASCII counts alike
        }
        visit(code, text.substr(at, length));
        at += length;
    }
}

// Lines of at most `width` pixels, broken between words, or inside a word
// (a file name) that is longer than a line.
std::vector<std::string> wrapped(std::string_view text, double size, double width) {
    std::vector<std::string> lines;
    std::string line;
    double line_width = 0.0;
    // A whole text's width carries one extra pixel; taking it off counts a space between words as
    // its advance alone.
    const double space = text_width_at_most(" ", size) - 1.0;
    std::size_t start = 0;
    // The loop runs until start passes the end, so the word after the last space is taken too; the
    // empty words made by repeated spaces are skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        const double word_width = text_width_at_most(word, size);
        // Joined words are summed word by word, which can differ slightly from measuring the
        // joined text at once.
        if (!line.empty() && line_width + space + word_width <= width) {
            line += ' ';
            line += word;
            line_width += space + word_width;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        line_width = 0.0;
        if (word_width <= width) {
            line = word;
            line_width = word_width;
            continue;
        }
        // A word wider than a line is cut character by character, re-measuring the growing line
        // each time. Its last piece stays open so that the next words may join it.
        for_each_character(word, [&](uint32_t, std::string_view character) {
            if (!line.empty() && text_width_at_most(line + std::string(character), size) > width) {
                lines.push_back(line);
                line.clear();
            }
            line += character;
        });
        line_width = text_width_at_most(line, size);
    }
    if (!line.empty()) lines.push_back(line);
    // An empty text still yields one empty line, so the layout always sets room aside for it.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

}  // namespace

// Ems times size, plus half a pixel per character and one pixel for the text. "ab" at 12 gives 2 ×
// 0.68 × 12 + 1.0 + 1.0 = 18.32.
double text_width_at_most(std::string_view text, double size) {
    double ems = 0.0;
    double characters = 0.0;
    for_each_character(text, [&](uint32_t code, std::string_view) {
        ems += em_width(code);
        characters += 1.0;
    });
    return ems * size + characters * 0.5 + 1.0;
}

// Example: a 40-pixel wide text at (100, 50), size 12, anchored in the middle and not upright,
// spans x 80 to 120 and y 38 to 53.
PlotBox text_box(const PlotText& text) {
    const double width = text_width_at_most(text.text, text.size);
    const double before = text.anchor == TextAnchor::start ? 0.0 : text.anchor == TextAnchor::middle ? width / 2 : width;
    // Along the baseline from `before` behind the anchor; across it from the
    // ascent (at most the size) to the descent (a quarter of it).
    const double along_from = -before, along_to = width - before;
    const double across_from = -text.size, across_to = text.size * 0.25;
    if (!text.upright) {
        return {text.at.x + along_from, text.at.y + across_from, text.at.x + along_to, text.at.y + across_to};
    }
    // Turned a quarter to the left: along the baseline is up the picture.
    return {text.at.x + across_from, text.at.y - along_to, text.at.x + across_to, text.at.y - along_from};
}

const PlotColours& plot_colours(bool dark) { return dark ? DARK_COLOURS : LIGHT_COLOURS; }

// Ratio of the lighter colour's sRGB relative luminance plus 0.05 to the darker one's, from 1 for
// equal colours to 21 for black against white.
double contrast_ratio(Rgb a, Rgb b) {
    const auto luminance = [](Rgb colour) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
    };
    const double one = luminance(a) + 0.05;
    const double other = luminance(b) + 0.05;
    return std::max(one, other) / std::min(one, other);
}

// Hands every reading's time and memory to estimate_trend, in the file's order and as recorded.
Trend run_trend(const RunFile& run, const TrendSettings& settings) {
    std::vector<TimedReading> readings;
    readings.reserve(run.readings.size());
    for (const RunReading& reading : run.readings) {
        readings.push_back({reading.seconds, reading.memory_kb});
    }
    return estimate_trend(readings, settings);
}

namespace {

constexpr double EDGE = 12.0;         // between the picture's edges and its texts
constexpr double TITLE_LINE = 20.0;   // baseline to baseline
constexpr double LINE = 16.0;         // of the texts at LABEL_SIZE
constexpr double PANEL_GAP = 10.0;    // below a panel's area, above the next one's heading
constexpr double SAMPLE = 18.0;       // a legend's sample line
// Floors on area heights, so a small picture or one full of headings still leaves room to draw in.
constexpr double MIN_MEMORY_AREA = 60.0;
constexpr double MIN_AREA = 30.0;
// Shared by the CPU range area and its legend sample, so the two look alike.
constexpr double CPU_RANGE_OPACITY = 0.3;


// A size axis in KiB, MiB or GiB, whichever keeps its numbers short.
struct SizeUnit {
    double kb = 1.0;
    const char* name = "KiB";
};

// A unit is taken only from ten of it upward, so axis numbers stay at least 10: 15000 KiB switches
// to MiB (the switch comes at 10240), 9000 KiB stays in KiB.
SizeUnit size_unit(double largest_kb) {
    if (largest_kb >= 10.0 * KB_PER_MB * KB_PER_MB) return {KB_PER_MB * KB_PER_MB, "GiB"};
    if (largest_kb >= 10.0 * KB_PER_MB) return {KB_PER_MB, "MiB"};
    return {};
}

struct LegendItem {
    std::string text;
    Rgb colour;
    bool band = false;  // an area, else a line
    double opacity = 0.8;  // of the area
};

// A panel as planned before it is placed: its heading row(s), its figures.
struct PanelPlan {
    std::string name;
    std::string heading;
    Rgb heading_colour;
    std::vector<LegendItem> legend;
    double area_height = 0.0;
    double low = 0.0, high = 1.0;  // the values it shows, in its unit
    bool whole = false;            // counts: whole steps
    bool from_zero = false;
    Axis axis;
};

PanelPlan planned(std::string name, std::string heading, Rgb heading_colour, std::vector<LegendItem> legend = {}) {
    PanelPlan plan;
    plan.name = std::move(name);
    plan.heading = std::move(heading);
    plan.heading_colour = heading_colour;
    plan.legend = std::move(legend);
    return plan;
}

// The heading and the legend, left to right from EDGE, onto as many rows as
// the width needs; calls place(item index or -1 for the heading, x, row) for each.
template <typename Place>
int flow_heading(const PanelPlan& plan, double width, Place place) {
    // The heading is always on row 0. An item moves to a new row only when it overflows and the
    // row already holds something, so an item wider than the picture gets a row of its own.
    // lay_out calls this with a no-op to count rows and add_heading calls it to draw, so both
    // agree.
    int row = 0;
    double x = EDGE;
    place(-1, x, row);
    x += text_width_at_most(plan.heading, LABEL_SIZE) + 20.0;
    for (std::size_t i = 0; i < plan.legend.size(); ++i) {
        const double item = SAMPLE + 6.0 + text_width_at_most(plan.legend[i].text, LABEL_SIZE);
        if (x + item > width - EDGE && x > EDGE) {
            ++row;
            x = EDGE;
        }
        place(static_cast<int>(i), x, row);
        x += item + 16.0;
    }
    return row + 1;
}

// Per pixel column of one stretch of readings: the lowest, the highest and the mean.
struct ColumnFigures {
    double x = 0.0;
    double low = 0.0, high = 0.0, sum = 0.0;
    int64_t count = 0;
};

template <typename Value, typename ToX>
std::vector<std::vector<ColumnFigures>> columns_of(const std::vector<RunReading>& readings, Value value, ToX to_x) {
    // A reading without a value starts a new stretch, but only when the current one is not empty,
    // so a run of missing readings makes one break. An empty last stretch is dropped; no readings
    // at all give no stretches.
    std::vector<std::vector<ColumnFigures>> stretches(1);
    for (const RunReading& reading : readings) {
        double v = 0.0;
        if (!value(reading, v)) {
            if (!stretches.back().empty()) stretches.emplace_back();
            continue;
        }
        const double x = std::floor(to_x(reading.seconds));
        std::vector<ColumnFigures>& stretch = stretches.back();
        if (stretch.empty() || stretch.back().x != x) {
            // A new column opens with low and high at v and a zero sum, and the lines after it add
            // v once. Readings 3 and 7 in one column give low 3, high 7, sum 10, count 2, mean 5.
            stretch.push_back({x, v, v, 0.0, 0});
        }
        ColumnFigures& column = stretch.back();
        column.low = std::min(column.low, v);
        column.high = std::max(column.high, v);
        column.sum += v;
        ++column.count;
    }
    if (stretches.back().empty()) stretches.pop_back();
    return stretches;
}

// What the readings span: the time, the memory, CPU and the memory split.
struct RunExtent {
    double t_first = 0.0, t_last = 1.0;
    double kb_low = 0.0, kb_high = 0.0;
    double cpu_high = 0.0;
    double kinds_high = 0.0;
    bool has_kinds = false;
    int64_t cpu_readings = 0;
};

RunExtent run_extent(const RunFile& run) {
    RunExtent extent;
    const std::vector<RunReading>& readings = run.readings;
    // Memory bounds come only from readings above zero.
    double kb_low = std::numeric_limits<double>::infinity(), kb_high = -kb_low;
    if (!readings.empty()) {
        extent.t_first = extent.t_last = readings.front().seconds;
        for (const RunReading& reading : readings) {
            extent.t_first = std::min(extent.t_first, reading.seconds);
            extent.t_last = std::max(extent.t_last, reading.seconds);
            if (reading.memory_kb > 0) {
                kb_low = std::min(kb_low, reading.memory_kb);
                kb_high = std::max(kb_high, reading.memory_kb);
            }
            // A CPU value below zero is unread: it sets neither the top nor the count.
            if (reading.cpu_percent >= 0) extent.cpu_high = std::max(extent.cpu_high, reading.cpu_percent), ++extent.cpu_readings;
            double total = 0.0;
            for (const int64_t kb : reading.kinds_kb) {
                // The split total sums only the kinds that were read (at least zero). The split is
                // shown only when some kind was read and the file says it has kinds.
                if (kb >= 0) extent.has_kinds = true, total += static_cast<double>(kb);
            }
            extent.kinds_high = std::max(extent.kinds_high, total);
        }
    }
    // If no reading has memory above zero, the infinite bounds stay crossed and memory keeps 0 to
    // 0.
    if (kb_high >= kb_low) {
        extent.kb_low = kb_low;
        extent.kb_high = kb_high;
    }
    // A single reading, or none, still spans one second, so Geometry::x never divides by zero.
    if (extent.t_last <= extent.t_first) extent.t_last = extent.t_first + 1.0;
    extent.has_kinds = extent.has_kinds && run.has_kinds;
    return extent;
}

// The panels from the top down: memory, its split by kind, each resource
// that changed, CPU; and the units their figures are drawn in.
struct PanelPlans {
    std::vector<PanelPlan> plans;
    SizeUnit memory_unit;
    SizeUnit kinds_unit;
    std::vector<Resource> shown;  // the resources that changed, in the file's order
    std::vector<SizeUnit> shown_units;
    bool has_kinds = false;  // a panel of the memory split, the second
};

// The colours of the texts: coloured headings on white; on black, blue and
// red are hard to read.
struct TextColours {
    Rgb foreground;
    bool dark = false;
    Rgb heading(Rgb colour) const { return dark ? foreground : colour; }
};

// A resource gets a panel only when its read values (those at least zero) differ. Kilobyte
// resources take a size unit and fractional steps; the others are counts with whole steps and no
// unit.
void plan_resources(const RunFile& run, const PlotColours& colours, const TextColours& text, PanelPlans& planned_panels) {
    for (const Resource resource : run.resources) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const RunReading& reading : run.readings) {
            const int64_t value = reading.resources[resource];
            if (value < 0) continue;
            low = std::min(low, static_cast<double>(value));
            high = std::max(high, static_cast<double>(value));
        }
        if (!(high > low)) continue;
        const ResourceInfo& info = resource_info(resource);
        const SizeUnit unit = info.kilobytes ? size_unit(high) : SizeUnit{1.0, ""};
        // The colour index is the count of panels shown so far, cycling through the resource
        // colours. add_curves picks by the same index r, so heading and curve agree.
        const Rgb colour = colours.resources[planned_panels.shown.size() % colours.resources.size()];
        PanelPlan panel = planned(info.name, std::string(info.label) + (info.kilobytes ? std::string(" (") + unit.name + ")" : ""),
                                  text.heading(colour));
        panel.low = low / unit.kb;
        panel.high = high / unit.kb;
        panel.whole = !info.kilobytes;
        planned_panels.plans.push_back(panel);
        planned_panels.shown.push_back(resource);
        planned_panels.shown_units.push_back(unit);
    }
}

// Panels go in the order memory, kinds, resources, CPU. lay_out relies on memory being first and
// CPU last, and add_curves numbers panels in this same order.
PanelPlans plan_panels(const RunFile& run, const RunExtent& extent, bool has_trend, double width,
                       const PlotColours& colours, const TextColours& text) {
    PanelPlans result;
    result.memory_unit = size_unit(extent.kb_high);
    PanelPlan memory = planned("memory", std::string("private memory (") + result.memory_unit.name + ")",
                               text.heading(colours.memory), {{"memory", colours.memory, false}});
    if (has_trend) memory.legend.push_back({"trend, 95 % band", colours.trend, false});
    // With no memory readings, low and high are both 0, and nice_axis later widens them to -1 to
    // 1.
    memory.low = extent.kb_low / result.memory_unit.kb;
    memory.high = extent.kb_high / result.memory_unit.kb;
    result.plans.push_back(memory);
    result.kinds_unit = size_unit(extent.kinds_high);
    if (extent.has_kinds) {
        PanelPlan kinds = planned("memory_kinds", std::string("private memory by kind (") + result.kinds_unit.name + ")",
                                  text.foreground);
        for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
            kinds.legend.push_back({memory_kind_label(static_cast<MemoryKind>(kind)), MEMORY_KIND_COLOURS[kind], true});
        }
        kinds.from_zero = true;
        kinds.high = extent.kinds_high / result.kinds_unit.kb;
        result.plans.push_back(kinds);
        result.has_kinds = true;
    }
    plan_resources(run, colours, text, result);
    PanelPlan cpu = planned("cpu", "CPU (% of the machine)", text.heading(colours.cpu));
    // Readings that surely share pixel columns: tell what the line and the area are.
    if (static_cast<double>(extent.cpu_readings) > 2.0 * width) {
        cpu.legend = {{"mean", colours.cpu, false}, {"lowest to highest", colours.cpu, true, CPU_RANGE_OPACITY}};
    }
    cpu.from_zero = true;
    // CPU's top is at least 1 %, so an idle run still gets an axis from 0 to 1.
    cpu.high = std::max(extent.cpu_high, 1.0);
    result.plans.push_back(cpu);
    return result;
}

// The texts above and below the panels, wrapped to the width, and the room
// each part of the picture takes from the top down.
struct Layout {
    std::vector<std::string> title_lines;
    std::vector<std::string> verdict_lines;
    std::vector<std::string> caption_lines;
    double header_bottom = 0.0;
    double footer = 0.0;
    std::vector<double> heading_heights;
};

// Heights: the title and the verdict above, wrapped to the width; the clock
// times and the span below; memory and CPU share what the given height
// leaves, every other panel adds its own. Returns the picture's height.
double lay_out(const RunFile& run, const Trend& trend, const RunExtent& extent, const PlotSettings& settings,
               double width, std::vector<PanelPlan>& plans, Layout& layout) {
    // Example at base 600: one line each of title, verdict and caption gives header_bottom 50 and
    // footer 44, and one-row headings are 24 each. Then shared = 600 − 50 − 4 − 24 − 10 − 24 − 44
    // = 444, CPU gets 111, memory gets 333, and the summed height comes back to exactly 600.
    const double base_height = std::max(settings.height, 200);
    layout.title_lines = wrapped(settings.title, TITLE_SIZE, width - 2 * EDGE);
    layout.verdict_lines = wrapped("memory trend " + trend_text(trend), LABEL_SIZE, width - 2 * EDGE);
    layout.header_bottom = EDGE + TITLE_LINE * static_cast<double>(layout.title_lines.size()) +
                           LINE * static_cast<double>(layout.verdict_lines.size()) + 2.0;
    layout.caption_lines = wrapped("local time, from " + date_text(run.start_clock_s + extent.t_first) + ", " +
                                       duration_text(extent.t_last - extent.t_first),
                                   LABEL_SIZE, width - 2 * EDGE);
    layout.footer = 26.0 + 18.0 * static_cast<double>(layout.caption_lines.size());
    for (const PanelPlan& plan : plans) {
        layout.heading_heights.push_back(LINE * flow_heading(plan, width, [](int, double, int) {}) + 8.0);
    }
    const std::vector<double>& headings = layout.heading_heights;
    // Each panel between memory and CPU takes a block of a quarter of the base height, kept within
    // 100 to 300 pixels, heading and gap included. The picture grows by that much per such panel,
    // and it also grows when the minimum areas apply.
    const double extra_block = std::clamp(std::round(base_height / 4), 100.0, 300.0);
    const double shared =
        base_height - layout.header_bottom - 4.0 - headings.front() - PANEL_GAP - headings.back() - layout.footer;
    const double cpu_area = std::max(MIN_AREA, std::round(shared * 0.25));
    plans.back().area_height = cpu_area;
    plans.front().area_height = std::max(MIN_MEMORY_AREA, shared - cpu_area);
    for (std::size_t i = 1; i + 1 < plans.size(); ++i) {
        plans[i].area_height = std::max(MIN_AREA, extra_block - headings[i] - PANEL_GAP);
    }
    double height = layout.header_bottom + 4.0 + layout.footer;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        height += headings[i] + plans[i].area_height + (i + 1 < plans.size() ? PANEL_GAP : 0.0);
    }
    return height;
}

// Axes: a tick every 36 pixels or more, so that their labels keep apart.
// Returns the widest of the labels, which decides the left margin.
double choose_axes(std::vector<PanelPlan>& plans) {
    double widest_label = 0.0;
    for (PanelPlan& plan : plans) {
        // One tick per 36 pixels, from 1 to 6; an area of 111 pixels gets 3.
        const double count = std::clamp(std::floor(plan.area_height / 36.0), 1.0, 6.0);
        plan.axis = nice_axis(plan.from_zero ? 0.0 : plan.low, plan.high, count);
        // Counts never step below 1, and their bounds are rounded out to whole numbers.
        if (plan.whole && plan.axis.step < 1.0) {
            plan.axis.step = 1.0;
            plan.axis.low = std::floor(plan.axis.low);
            plan.axis.high = std::ceil(plan.axis.high);
        }
        const int decimals = decimals_of(plan.axis.step);
        // The same loop as in place_panels, running to half a step past high to absorb rounding.
        // The margin therefore fits every label that is drawn.
        for (int i = 0; i <= MAX_TICKS && plan.axis.low + i * plan.axis.step <= plan.axis.high + plan.axis.step / 2; ++i) {
            widest_label = std::max(widest_label, text_width_at_most(fixed(plan.axis.low + i * plan.axis.step, decimals), LABEL_SIZE));
        }
    }
    return widest_label;
}

// Where a time and a panel's value lie in the picture.
struct Geometry {
    double t_first = 0.0, t_last = 1.0;
    double left = 0.0, right = 0.0;
    const std::vector<PanelPlan>* plans = nullptr;
    const std::vector<PlotPanel>* panels = nullptr;

    // x maps t_first to t_last onto left to right. y maps the axis low to the panel's bottom and
    // its high to the top. Both read through pointers, so Geometry must be built after
    // place_panels has filled scene.panels.
    double x(double seconds) const { return left + (seconds - t_first) / (t_last - t_first) * (right - left); }
    double y(std::size_t p, double v) const {
        const PanelPlan& plan = (*plans)[p];
        const Axis& axis = plan.axis;
        return (*panels)[p].bottom - (v - axis.low) / (axis.high - axis.low) * plan.area_height;
    }
};

// A panel's heading and legend, on as many rows as the width needs.
void add_heading(PlotScene& scene, const PanelPlan& plan, double block_top, Rgb foreground) {
    flow_heading(plan, scene.width, [&](int item, double x, int row) {
        // Each row's baseline is 12 pixels below the block's top plus 16 per row. A band sample is
        // an 18 × 9 box resting on the baseline; a line sample is 3 pixels thick, 4 above it.
        const double baseline = block_top + 12.0 + LINE * row;
        if (item < 0) {
            scene.texts.push_back({plan.heading, {x, baseline}, TextAnchor::start, plan.heading_colour, LABEL_SIZE, false});
            return;
        }
        const LegendItem& legend = plan.legend[static_cast<std::size_t>(item)];
        if (legend.band) {
            scene.polygons.push_back({legend.colour, legend.opacity, false,
                                      {{x, baseline - 9}, {x + SAMPLE, baseline - 9}, {x + SAMPLE, baseline}, {x, baseline}}, 0});
        } else {
            scene.lines.push_back({legend.colour, 3.0, false, 0.0, {{x, baseline - 4}, {x + SAMPLE, baseline - 4}}, 0});
        }
        scene.texts.push_back({legend.text, {x + SAMPLE + 6.0, baseline}, TextAnchor::start, foreground, LABEL_SIZE, false});
    });
}

// Headings, legends, areas, grids and axis labels, panel by panel.
void place_panels(PlotScene& scene, const std::vector<PanelPlan>& plans, const Layout& layout, double left, double right,
                  Rgb foreground) {
    // Panels stack from just below the header. Each area starts below its heading block, and the
    // next heading begins PANEL_GAP below the area, the same sums lay_out used for the height.
    // scene.panels keeps the plans' order, which the curves' panel indices and the clip paths
    // depend on.
    double block_top = layout.header_bottom + 4.0;
    for (std::size_t p = 0; p < plans.size(); ++p) {
        const PanelPlan& plan = plans[p];
        add_heading(scene, plan, block_top, foreground);
        PlotPanel panel{plan.name, left, block_top + layout.heading_heights[p], right, 0.0};
        panel.bottom = panel.top + plan.area_height;
        scene.panels.push_back(panel);
        const Axis& axis = plan.axis;
        const int decimals = decimals_of(axis.step);
        for (int i = 0; i <= MAX_TICKS && axis.low + i * axis.step <= axis.high + axis.step / 2; ++i) {
            const double v = axis.low + i * axis.step;
            // The same mapping as Geometry::y, which does not exist yet at this point.
            const double y = panel.bottom - (v - axis.low) / (axis.high - axis.low) * plan.area_height;
            scene.grid.push_back({GRID_COLOUR, 1.0, false, 0.0, {{left, y}, {right, y}}, p});
            scene.texts.push_back({fixed(v, decimals), {left - 8, y + 4}, TextAnchor::end, foreground, LABEL_SIZE, false});
        }
        block_top = panel.bottom + PANEL_GAP;
    }
    // The scene's own box is the memory panel's.
    const PlotPanel& top_panel = scene.panels.front();
    scene.left = top_panel.left;
    scene.top = top_panel.top;
    scene.right = top_panel.right;
    scene.bottom = top_panel.bottom;
}

// Clock times below the last panel, as many as their labels leave room for.
void add_time_axis(PlotScene& scene, const RunFile& run, const Geometry& at, Rgb foreground) {
    const double span = at.t_last - at.t_first;
    const double label_width = text_width_at_most("00:00:00", LABEL_SIZE);
    // Tick count: how many "00:00:00" labels with 16-pixel gaps fit, kept within 1 to 8.
    const double most_ticks = std::clamp(std::floor((at.right - at.left) / (label_width + 16.0)), 1.0, 8.0);
    double time_step = std::ceil(span / most_ticks / 86400) * 86400;  // beyond the table: whole days
    // The first step that needs no more ticks than that: a span of 3600 s with room for 6 takes
    // 600, since 300 would need 12.
    for (const double step : TIME_STEPS) {
        if (span / step <= most_ticks) {
            time_step = step;
            break;
        }
    }
    const double last_bottom = scene.panels.back().bottom;
    const double clock_first = run.start_clock_s + at.t_first;
    // Ticks fall on multiples of the step in clock seconds, the first at or after the first
    // reading. Every panel gets a grid line at each tick.
    const double first_tick = std::ceil(clock_first / time_step) * time_step;
    double last_label_right = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= MAX_TICKS && first_tick + i * time_step <= run.start_clock_s + at.t_last + 1e-6; ++i) {
        const double tick = first_tick + i * time_step;
        const double x = at.x(tick - run.start_clock_s);
        for (std::size_t p = 0; p < scene.panels.size(); ++p) {
            scene.grid.push_back({GRID_COLOUR, 1.0, false, 0.0, {{x, scene.panels[p].top}, {x, scene.panels[p].bottom}}, p});
        }
        const PlotText label{clock_label(tick, time_step), {x, last_bottom + 20}, TextAnchor::middle, foreground, LABEL_SIZE, false};
        const PlotBox box = text_box(label);
        // A label that would leave the picture or touch the one before keeps its grid line only.
        if (box.left < 2.0 || box.right > scene.width - 2.0 || box.left < last_label_right + 6.0) continue;
        scene.texts.push_back(label);
        last_label_right = box.right;
    }
}

// The band: the lines of the interval's two slopes through the line's centre;
// and where the trend line runs.
void add_trend_band(PlotScene& scene, const Trend& trend, const Geometry& at, SizeUnit memory_unit, Rgb colour) {
    // The value at a time on a line through the trend's centre with the given slope per hour.
    const auto kb_at = [&](double per_hour, double seconds) {
        return trend.centre_kb + per_hour * (seconds - trend.centre_s) / 3600.0;
    };
    const auto y_of_kb = [&](double kb) { return at.y(0, kb / memory_unit.kb); };
    // Both interval lines pass through the centre, so the band narrows to a point there. Clamping
    // keeps that point inside the shown time.
    const double centre = std::clamp(trend.centre_s, at.t_first, at.t_last);
    PlotPolygon band{colour, 0.25, true, {}, 0};
    for (const double t : {at.t_first, centre, at.t_last}) {
        // Upper edge left to right, then lower edge back, each through the outer of the two lines.
        // With slopes −100 and 300 kB/h around a centre at 1800 s, the band at 0 s runs from
        // centre − 150 to centre + 50 kB.
        band.points.push_back({at.x(t), y_of_kb(std::max(kb_at(trend.low, t), kb_at(trend.high, t)))});
    }
    for (const double t : {at.t_last, centre, at.t_first}) {
        band.points.push_back({at.x(t), y_of_kb(std::min(kb_at(trend.low, t), kb_at(trend.high, t)))});
    }
    scene.polygons.push_back(band);
    // The ends of the trend line are kept in the scene for add_curves, which draws the dashed line
    // after the memory curve.
    scene.trend_from = {at.x(at.t_first), y_of_kb(kb_at(trend.kb_per_hour, at.t_first))};
    scene.trend_to = {at.x(at.t_last), y_of_kb(kb_at(trend.kb_per_hour, at.t_last))};
}

// Stacked from the heap up, at the last split read in each pixel column.
void add_kind_areas(PlotScene& scene, const std::vector<RunReading>& readings, const Geometry& at, SizeUnit kinds_unit,
                    std::size_t panel) {
    std::vector<std::pair<double, std::array<double, MEMORY_KIND_COUNT>>> columns;
    for (const RunReading& reading : readings) {
        // A reading with no kind read at all adds no column; a kind not read counts as 0 in the
        // others.
        if (std::all_of(reading.kinds_kb.begin(), reading.kinds_kb.end(), [](int64_t kb) { return kb < 0; })) continue;
        std::array<double, MEMORY_KIND_COUNT> stacked{};
        double total = 0.0;
        for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
            // Running sums make each kind's area lie between the sum below it and its own. With
            // kinds 100 and 50, the second area spans 100 to 150.
            total += static_cast<double>(std::max<int64_t>(reading.kinds_kb[kind], 0)) / kinds_unit.kb;
            stacked[kind] = total;
        }
        const double x = std::floor(at.x(reading.seconds));
        // Within one pixel column, the last reading replaces the earlier ones.
        if (!columns.empty() && columns.back().first == x) {
            columns.back().second = stacked;
        } else {
            columns.push_back({x, stacked});
        }
    }
    for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
        PlotPolygon area{MEMORY_KIND_COLOURS[kind], 0.8, true, {}, panel};
        for (const auto& [x, stacked] : columns) area.points.push_back({x, at.y(panel, stacked[kind])});
        // Back along the previous kind's top, or along zero for the first, closing each band.
        for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
            area.points.push_back({column->first, at.y(panel, kind == 0 ? 0.0 : column->second[kind - 1])});
        }
        scene.polygons.push_back(area);
    }
}

// A resource the watcher did not read at a reading (its field empty) is
// joined across: its value did not go missing.
void add_resource_curve(PlotScene& scene, const std::vector<RunReading>& readings, const Geometry& at, Resource resource,
                        SizeUnit unit, Rgb colour, std::size_t panel) {
    // Only read values are kept, and the value function always succeeds, so add_curve never breaks
    // this line.
    std::vector<RunReading> read;
    std::copy_if(readings.begin(), readings.end(), std::back_inserter(read),
                 [resource](const RunReading& reading) { return reading.resources[resource] >= 0; });
    add_curve(
        scene.lines, read,
        [resource](const RunReading& reading, double& v) {
            v = static_cast<double>(reading.resources[resource]);
            return true;
        },
        [&](double seconds) { return at.x(seconds); }, [&](double value) { return at.y(panel, value / unit.kb); },
        colour, 2.0, panel);
}

// CPU: many readings a pixel apart would stack into a solid block, so each
// column shows its range as a light area and its mean as the line.
void add_cpu(PlotScene& scene, const std::vector<RunReading>& readings, const Geometry& at, Rgb colour, std::size_t panel) {
    for (const std::vector<ColumnFigures>& stretch :
         columns_of(readings, [](const RunReading& r, double& v) { return v = r.cpu_percent, r.cpu_percent >= 0; },
                    [&](double seconds) { return at.x(seconds); })) {
        // The range polygon runs along the columns' highs and back along their lows. It is added
        // only when some column has a spread; otherwise it has no area.
        PlotPolygon range{colour, CPU_RANGE_OPACITY, true, {}, panel};
        PlotLine mean{colour, 1.5, true, 0.0, {}, panel};
        bool has_range = false;
        for (const ColumnFigures& column : stretch) {
            range.points.push_back({column.x, at.y(panel, column.high)});
            mean.points.push_back({column.x, at.y(panel, column.sum / static_cast<double>(column.count))});
            has_range = has_range || column.high > column.low;
        }
        for (auto column = stretch.rbegin(); column != stretch.rend(); ++column) {
            range.points.push_back({column->x, at.y(panel, column->low)});
        }
        if (has_range) scene.polygons.push_back(range);
        scene.lines.push_back(mean);
    }
}

// The curves and areas, panel by panel, and each panel's frame.
void add_curves(PlotScene& scene, const RunFile& run, const Trend& trend, const PanelPlans& planned_panels,
                const Geometry& at, const PlotColours& colours) {
    const std::vector<RunReading>& readings = run.readings;
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    if (has_trend) add_trend_band(scene, trend, at, planned_panels.memory_unit, colours.trend);
    // Memory at zero or below breaks the curve instead of dropping it to the axis.
    add_curve(
        scene.lines, readings, [](const RunReading& r, double& v) { return v = r.memory_kb, r.memory_kb > 0; },
        [&](double seconds) { return at.x(seconds); },
        [&](double kb) { return at.y(0, kb / planned_panels.memory_unit.kb); }, colours.memory, 2.0, 0);
    if (has_trend) {
        // Dashed, so that memory lying along it still shows.
        scene.lines.push_back({colours.trend, 2.0, true, 8.0, {scene.trend_from, scene.trend_to}, 0});
    }
    // Panel indices after memory follow plan_panels' order: kinds if any, then each shown
    // resource, then CPU.
    std::size_t next = 1;
    if (planned_panels.has_kinds) add_kind_areas(scene, readings, at, planned_panels.kinds_unit, next++);
    for (std::size_t r = 0; r < planned_panels.shown.size(); ++r, ++next) {
        add_resource_curve(scene, readings, at, planned_panels.shown[r], planned_panels.shown_units[r],
                           colours.resources[r % colours.resources.size()], next);
    }
    add_cpu(scene, readings, at, colours.cpu, next);
    // Frames are pushed last among the lines, so they are drawn over the curves.
    for (std::size_t p = 0; p < scene.panels.size(); ++p) {
        const PlotPanel& panel = scene.panels[p];
        scene.lines.push_back({colours.foreground, 1.0, false, 0.0,
                               {{panel.left, panel.top}, {panel.right, panel.top}, {panel.right, panel.bottom},
                                {panel.left, panel.bottom}, {panel.left, panel.top}}, p});
    }
}

// The title and the verdict above, the span below.
void add_captions(PlotScene& scene, const Layout& layout, Rgb foreground) {
    double baseline = EDGE + 15.0;
    for (const std::string& line : layout.title_lines) {
        scene.texts.push_back({line, {EDGE, baseline}, TextAnchor::start, foreground, TITLE_SIZE, false});
        baseline += TITLE_LINE;
    }
    // The verdict starts 12 pixels below the title lines. The caption starts 38 pixels below the
    // last panel, under the time labels at 20, inside the footer lay_out set aside.
    baseline = EDGE + TITLE_LINE * static_cast<double>(layout.title_lines.size()) + 12.0;
    for (const std::string& line : layout.verdict_lines) {
        scene.texts.push_back({line, {EDGE, baseline}, TextAnchor::start, foreground, LABEL_SIZE, false});
        baseline += LINE;
    }
    baseline = scene.panels.back().bottom + 20.0 + 18.0;
    for (const std::string& line : layout.caption_lines) {
        scene.texts.push_back({line, {scene.width / 2.0, baseline}, TextAnchor::middle, foreground, LABEL_SIZE, false});
        baseline += 18.0;
    }
}

}  // namespace

PlotScene plot_scene(const RunFile& run, const Trend& trend, const PlotSettings& settings) {
    PlotScene scene;
    // Width is at least 320. The height comes from lay_out before the axes are chosen, since tick
    // counts depend on area heights.
    scene.width = std::max(settings.width, 320);
    const double width = scene.width;
    const PlotColours& colours = plot_colours(settings.dark);
    scene.background = colours.background;
    const TextColours text{colours.foreground, settings.dark};

    const RunExtent extent = run_extent(run);
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    PanelPlans planned_panels = plan_panels(run, extent, has_trend, width, colours, text);
    std::vector<PanelPlan>& plans = planned_panels.plans;
    Layout layout;
    scene.height = static_cast<int32_t>(std::ceil(lay_out(run, trend, extent, settings, width, plans, layout)));
    // The widest tick label sets the left edge: a widest label of 30 gives round(12 + 30 + 8) =
    // 50.
    const double left = std::round(EDGE + choose_axes(plans) + 8.0);
    const double right = width - 24.0;
    place_panels(scene, plans, layout, left, right, text.foreground);

    const Geometry at{extent.t_first, extent.t_last, left, right, &plans, &scene.panels};
    add_time_axis(scene, run, at, text.foreground);
    add_curves(scene, run, trend, planned_panels, at, colours);
    add_captions(scene, layout, text.foreground);
    return scene;
}

namespace {

std::string rgb(Rgb colour) {
    return "rgb(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue) + ")";
}

// Points as "x,y" pairs to one decimal, separated by spaces.
std::string points_text(const std::vector<PlotPoint>& points) {
    std::string text;
    for (const PlotPoint& point : points) {
        if (!text.empty()) text += ' ';
        text += fixed(point.x, 1) + "," + fixed(point.y, 1);
    }
    return text;
}

// Clipped to its panel's area (the clip paths are named area0, area1, ...).
std::string clip_attribute(bool clipped, std::size_t panel) {
    // The index names the clip paths plot_svg writes, one per entry of scene.panels.
    return clipped ? " clip-path=\"url(#area" + std::to_string(panel) + ")\"" : "";
}

// A positive dash gives equal dash and gap lengths.
std::string line_element(const PlotLine& line) {
    return "<polyline fill=\"none\" stroke=\"" + rgb(line.colour) + "\" stroke-width=\"" + fixed(line.width, 1) +
           "\" stroke-linejoin=\"round\"" +
           (line.dash > 0 ? " stroke-dasharray=\"" + fixed(line.dash, 1) + "\"" : "") + clip_attribute(line.clipped, line.panel) + " points=\"" +
           points_text(line.points) + "\"/>\n";
}

}  // namespace

// Painted in order background, grid, polygons, lines, texts, so each later kind covers the earlier
// ones. An upright text is turned −90 degrees about its anchor, as text_box assumes. Only the text
// itself is escaped; every other attribute is a number or a fixed word.
std::string plot_svg(const PlotScene& scene) {
    const std::string width = std::to_string(scene.width);
    const std::string height = std::to_string(scene.height);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                      "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
    svg += "<defs>";
    for (std::size_t p = 0; p < scene.panels.size(); ++p) {
        const PlotPanel& panel = scene.panels[p];
        svg += "<clipPath id=\"area" + std::to_string(p) + "\"><rect x=\"" + fixed(panel.left, 1) + "\" y=\"" +
               fixed(panel.top, 1) + "\" width=\"" + fixed(panel.right - panel.left, 1) + "\" height=\"" +
               fixed(panel.bottom - panel.top, 1) + "\"/></clipPath>";
    }
    svg += "</defs>\n";
    svg += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"" + rgb(scene.background) + "\"/>\n";
    for (const PlotLine& line : scene.grid) svg += line_element(line);
    for (const PlotPolygon& polygon : scene.polygons) {
        svg += "<polygon fill=\"" + rgb(polygon.colour) + "\" fill-opacity=\"" + fixed(polygon.opacity, 2) + "\"" +
               clip_attribute(polygon.clipped, polygon.panel) + " points=\"" + points_text(polygon.points) +
               "\"/>\n";
    }
    for (const PlotLine& line : scene.lines) svg += line_element(line);
    for (const PlotText& text : scene.texts) {
        const char* anchor = text.anchor == TextAnchor::start ? "start" : text.anchor == TextAnchor::middle ? "middle" : "end";
        svg += "<text x=\"" + fixed(text.at.x, 1) + "\" y=\"" + fixed(text.at.y, 1) + "\" fill=\"" + rgb(text.colour) +
               "\" font-family=\"sans-serif\" font-size=\"" + fixed(text.size, 0) + "\" text-anchor=\"" + anchor + "\"" +
               (text.upright ? " transform=\"rotate(-90 " + fixed(text.at.x, 1) + " " + fixed(text.at.y, 1) + ")\"" : "") +
               ">" + xml_escaped(text.text) + "</text>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace tessivo
