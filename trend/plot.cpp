#include "trend/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/markup.h"

namespace tessivo {

namespace {

constexpr Rgb LIGHT_BACKGROUND{255, 255, 255};
constexpr Rgb LIGHT_FOREGROUND{0, 0, 0};
constexpr Rgb DARK_FOREGROUND{220, 220, 220};
constexpr double MARGIN_LEFT = 90.0;
constexpr double MARGIN_RIGHT = 80.0;
constexpr double MARGIN_TOP = 56.0;
constexpr double MARGIN_BOTTOM = 62.0;
constexpr double LABEL_SIZE = 12.0;
constexpr double TITLE_SIZE = 15.0;
constexpr double KB_PER_MB = 1024.0;
constexpr int MAX_TICKS = 40;  // per axis

std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string result(text, end);
    if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-') {
        result.erase(0, 1);
    }
    return result;
}

std::string two_digits(int value) {
    const char digits[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10), '\0'};
    return digits;
}

// A step of 1, 2, 2.5 or 5 times a power of ten that cuts `range` into about `count` parts.
double nice_step(double range, double count) {
    const double rough = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10.0 * power;
}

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

Axis nice_axis(double low, double high, double count) {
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
               ToY to_y, Rgb colour, double width) {
    PlotLine line{colour, width, true, 0.0, {}};
    int64_t column = std::numeric_limits<int64_t>::min();
    double first = 0, lowest = 0, highest = 0, last = 0;
    std::size_t lowest_at = 0, highest_at = 0;
    const auto flush = [&] {
        if (column == std::numeric_limits<int64_t>::min()) return;
        const double x = static_cast<double>(column);
        const double ordered[4] = {first, lowest_at <= highest_at ? lowest : highest,
                                   lowest_at <= highest_at ? highest : lowest, last};
        for (const double v : ordered) {
            const PlotPoint point{x, to_y(v)};
            if (line.points.empty() || line.points.back().x != point.x || line.points.back().y != point.y) {
                line.points.push_back(point);
            }
        }
    };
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

Trend run_trend(const RunFile& run, const TrendSettings& settings) {
    std::vector<TimedReading> readings;
    readings.reserve(run.readings.size());
    for (const RunReading& reading : run.readings) {
        readings.push_back({reading.seconds, reading.memory_kb});
    }
    return estimate_trend(readings, settings);
}

PlotScene plot_scene(const RunFile& run, const Trend& trend, const PlotSettings& settings) {
    PlotScene scene;
    scene.width = std::max(settings.width, 320);
    scene.height = std::max(settings.height, 200);
    scene.background = settings.dark ? BACKGROUND_COLOUR : LIGHT_BACKGROUND;
    const Rgb foreground = settings.dark ? DARK_FOREGROUND : LIGHT_FOREGROUND;
    scene.left = MARGIN_LEFT;
    scene.top = MARGIN_TOP;
    scene.right = scene.width - MARGIN_RIGHT;
    scene.bottom = scene.height - MARGIN_BOTTOM;

    const std::vector<RunReading>& readings = run.readings;
    double t_first = 0.0, t_last = 1.0;
    double kb_low = std::numeric_limits<double>::infinity(), kb_high = -kb_low;
    double cpu_high = 0.0;
    if (!readings.empty()) {
        t_first = t_last = readings.front().seconds;
        for (const RunReading& reading : readings) {
            t_first = std::min(t_first, reading.seconds);
            t_last = std::max(t_last, reading.seconds);
            if (reading.memory_kb > 0) {
                kb_low = std::min(kb_low, reading.memory_kb);
                kb_high = std::max(kb_high, reading.memory_kb);
            }
            if (reading.cpu_percent >= 0) cpu_high = std::max(cpu_high, reading.cpu_percent);
        }
    }
    if (!(kb_high >= kb_low)) kb_low = kb_high = 0.0;
    if (t_last <= t_first) t_last = t_first + 1.0;

    // Memory in MB from 10 MB on, else in KB.
    const bool in_mb = kb_high >= 10 * KB_PER_MB;
    const double unit = in_mb ? KB_PER_MB : 1.0;
    const Axis memory = nice_axis(kb_low / unit, kb_high / unit, 6);
    const Axis cpu = nice_axis(0.0, std::max(cpu_high, 1.0), 5);

    const double area_width = scene.right - scene.left;
    const double area_height = scene.bottom - scene.top;
    const auto x_of = [&](double seconds) { return scene.left + (seconds - t_first) / (t_last - t_first) * area_width; };
    const auto y_of_kb = [&](double kb) {
        return scene.bottom - (kb / unit - memory.low) / (memory.high - memory.low) * area_height;
    };
    const auto y_of_cpu = [&](double percent) {
        return scene.bottom - (percent - cpu.low) / (cpu.high - cpu.low) * area_height;
    };

    // Grid and labels: memory on the left, CPU on the right, time below.
    const int memory_decimals = decimals_of(memory.step);
    // Ticks are counted, not stepped: a step too small to move a huge value
    // (a damaged file) cannot make the loop endless.
    for (int i = 0; i <= MAX_TICKS && memory.low + i * memory.step <= memory.high + memory.step / 2; ++i) {
        const double v = memory.low + i * memory.step;
        const double y = y_of_kb(v * unit);
        scene.grid.push_back({GRID_COLOUR, 1.0, false, 0.0, {{scene.left, y}, {scene.right, y}}});
        scene.texts.push_back({fixed(v, memory_decimals), {scene.left - 8, y + 4}, TextAnchor::end, foreground,
                               LABEL_SIZE, false});
    }
    const int cpu_decimals = decimals_of(cpu.step);
    for (int i = 0; i <= MAX_TICKS && cpu.low + i * cpu.step <= cpu.high + cpu.step / 2; ++i) {
        const double v = cpu.low + i * cpu.step;
        scene.texts.push_back({fixed(v, cpu_decimals), {scene.right + 8, y_of_cpu(v) + 4}, TextAnchor::start,
                               foreground, LABEL_SIZE, false});
    }
    const double span = t_last - t_first;
    // Beyond eight weeks, whole days.
    double time_step = std::ceil(span / 8 / 86400) * 86400;
    for (const double step : TIME_STEPS) {
        if (span / step <= 8) {
            time_step = step;
            break;
        }
    }
    const double clock_first = run.start_clock_s + t_first;
    const double first_tick = std::ceil(clock_first / time_step) * time_step;
    for (int i = 0; i <= MAX_TICKS && first_tick + i * time_step <= run.start_clock_s + t_last + 1e-6; ++i) {
        const double tick = first_tick + i * time_step;
        const double x = x_of(tick - run.start_clock_s);
        scene.grid.push_back({GRID_COLOUR, 1.0, false, 0.0, {{x, scene.top}, {x, scene.bottom}}});
        scene.texts.push_back(
            {clock_label(tick, time_step), {x, scene.bottom + 18}, TextAnchor::middle, foreground, LABEL_SIZE, false});
    }

    // The trend band (the lines of the interval's two slopes through the
    // line's centre) and the trend line, over the span of the readings.
    const bool has_trend = trend.verdict != TrendVerdict::too_short;
    if (has_trend) {
        const auto kb_at = [&](double per_hour, double seconds) {
            return trend.centre_kb + per_hour * (seconds - trend.centre_s) / 3600.0;
        };
        const double centre = std::clamp(trend.centre_s, t_first, t_last);
        PlotPolygon band{TREND_COLOUR, 0.25, true, {}};
        for (const double t : {t_first, centre, t_last}) {
            band.points.push_back({x_of(t), y_of_kb(std::max(kb_at(trend.low, t), kb_at(trend.high, t)))});
        }
        for (const double t : {t_last, centre, t_first}) {
            band.points.push_back({x_of(t), y_of_kb(std::min(kb_at(trend.low, t), kb_at(trend.high, t)))});
        }
        scene.polygons.push_back(band);
        scene.trend_from = {x_of(t_first), y_of_kb(kb_at(trend.kb_per_hour, t_first))};
        scene.trend_to = {x_of(t_last), y_of_kb(kb_at(trend.kb_per_hour, t_last))};
    }

    add_curve(
        scene.lines, readings,
        [](const RunReading& r, double& v) { return v = r.cpu_percent, r.cpu_percent >= 0; }, x_of, y_of_cpu,
        CPU_COLOUR, 1.0);
    add_curve(
        scene.lines, readings,
        [](const RunReading& r, double& v) { return v = r.memory_kb, r.memory_kb > 0; }, x_of, y_of_kb,
        MEMORY_COLOUR, 2.0);
    if (has_trend) {
        // Dashed, so that memory lying along it still shows.
        scene.lines.push_back({TREND_COLOUR, 2.0, true, 8.0, {scene.trend_from, scene.trend_to}});
    }
    scene.lines.push_back({foreground, 1.0, false, 0.0,
                           {{scene.left, scene.top}, {scene.right, scene.top}, {scene.right, scene.bottom},
                            {scene.left, scene.bottom}, {scene.left, scene.top}}});

    // Titles, axis names and the legend.
    const std::string verdict = trend_text(trend);
    scene.texts.push_back({settings.title, {scene.left, 22}, TextAnchor::start, foreground, TITLE_SIZE, false});
    scene.texts.push_back({"memory trend " + verdict, {scene.left, 42}, TextAnchor::start, foreground, LABEL_SIZE,
                           false});
    scene.texts.push_back({std::string("private memory (") + (in_mb ? "MB" : "KB") + ")",
                           {22, (scene.top + scene.bottom) / 2}, TextAnchor::middle, settings.dark ? foreground : MEMORY_COLOUR, LABEL_SIZE, true});
    scene.texts.push_back({"CPU (% of the machine)", {scene.width - 14.0, (scene.top + scene.bottom) / 2},
                           TextAnchor::middle, settings.dark ? foreground : CPU_COLOUR, LABEL_SIZE, true});
    scene.texts.push_back({"local time, from " + date_text(clock_first) + ", " + duration_text(span),
                           {(scene.left + scene.right) / 2, scene.height - 16.0}, TextAnchor::middle, foreground,
                           LABEL_SIZE, false});
    double legend_x = scene.right - 300;
    for (const auto& [name, colour] : {std::pair<const char*, Rgb>{"memory", MEMORY_COLOUR}, {"CPU", CPU_COLOUR},
                                       {"trend, 95 % band", TREND_COLOUR}}) {
        scene.lines.push_back({colour, 3.0, false, 0.0, {{legend_x, 38}, {legend_x + 18, 38}}});
        scene.texts.push_back({name, {legend_x + 24, 42}, TextAnchor::start, foreground, LABEL_SIZE, false});
        legend_x += 80;
    }
    return scene;
}

namespace {

std::string rgb(Rgb colour) {
    return "rgb(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue) + ")";
}

std::string points_text(const std::vector<PlotPoint>& points) {
    std::string text;
    for (const PlotPoint& point : points) {
        if (!text.empty()) text += ' ';
        text += fixed(point.x, 1) + "," + fixed(point.y, 1);
    }
    return text;
}

std::string line_element(const PlotLine& line) {
    return "<polyline fill=\"none\" stroke=\"" + rgb(line.colour) + "\" stroke-width=\"" + fixed(line.width, 1) +
           "\" stroke-linejoin=\"round\"" +
           (line.dash > 0 ? " stroke-dasharray=\"" + fixed(line.dash, 1) + "\"" : "") + (line.clipped ? " clip-path=\"url(#area)\"" : "") + " points=\"" +
           points_text(line.points) + "\"/>\n";
}

}  // namespace

std::string plot_svg(const PlotScene& scene) {
    const std::string width = std::to_string(scene.width);
    const std::string height = std::to_string(scene.height);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                      "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
    svg += "<defs><clipPath id=\"area\"><rect x=\"" + fixed(scene.left, 1) + "\" y=\"" + fixed(scene.top, 1) +
           "\" width=\"" + fixed(scene.right - scene.left, 1) + "\" height=\"" + fixed(scene.bottom - scene.top, 1) +
           "\"/></clipPath></defs>\n";
    svg += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"" + rgb(scene.background) + "\"/>\n";
    for (const PlotLine& line : scene.grid) svg += line_element(line);
    for (const PlotPolygon& polygon : scene.polygons) {
        svg += "<polygon fill=\"" + rgb(polygon.colour) + "\" fill-opacity=\"" + fixed(polygon.opacity, 2) + "\"" +
               (polygon.clipped ? " clip-path=\"url(#area)\"" : "") + " points=\"" + points_text(polygon.points) +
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
