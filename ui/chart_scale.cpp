/*
 * Builds the chart's tooltip text from a snapshot of what the curves were drawn from. picture_of
 * copies the series, the memory extremes and the geometry out of the monitor's state into a
 * ChartPicture. memory_at_row and cpu_at_row invert the curves' row mappings to give each scale's
 * edges. chart_tooltip joins the scale lines and the span of the readings, plus the reading
 * nearest the pointer's column when there is one.
 */
#include "ui/chart_scale.h"

#include <algorithm>
#include <cmath>

#include "text/number_text.h"
#include "ui/window_texts.h"

namespace tessivo {

namespace {

constexpr double TICKS_PER_SECOND = 1e7;  // system_time_count() counts 100 ns

std::string kb_text(double kb) { return number_to_grouped_text(std::round(kb)); }

// "28.8秒", "4分48秒", "1时2分5秒" in the window's language.
std::string duration_text(double seconds) {
    if (seconds < 60.0) {
        // Below ten seconds one decimal is kept; from ten up to a minute, none.
        return window_text("%1秒", {double_to_text(round_to_decimals(seconds, seconds < 10.0 ? 1 : 0))});
    }
    // Seconds are rounded once, so the minutes and seconds below come from the same whole number.
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    if (whole < 3600) {
        return window_text("%1分%2秒", {int_to_text(whole / 60), int_to_text(whole % 60)});
    }
    return window_text("%1时%3分%4秒", {int_to_text(whole / 3600), number_to_grouped_text(static_cast<double>(whole / 3600)),
                                      int_to_text(whole % 3600 / 60), int_to_text(whole % 60)});
}

double seconds_between(int64_t earlier, int64_t later) {
    return static_cast<double>(later - earlier) / TICKS_PER_SECOND;
}

}  // namespace

ChartPicture picture_of(const MonitorState& state, int32_t height, int32_t interval_ms,
                        std::vector<int64_t> reading_times) {
    ChartPicture picture;
    picture.memory_series = state.memory_series;
    picture.cpu_series = state.cpu_series;
    picture.memory_min_kb = state.memory_min_kb;
    picture.memory_max_kb = state.memory_max_kb;
    picture.x_step = state.x_step;
    picture.height = height;
    picture.series_capacity = state.series_capacity;
    picture.interval_ms = interval_ms;
    picture.reading_times = std::move(reading_times);
    return picture;
}

// The inverse of memory_curve's mapping, before its rounding to pixels.
double memory_at_row(const ChartPicture& picture, double row) {
    const double max = static_cast<double>(picture.memory_max_kb);
    const double min = static_cast<double>(picture.memory_min_kb);
    // At least 1, so a flat series (min equal to max) does not divide by zero in the scale.
    const int32_t range = std::max(truncate_to_int32(max - min), 1);
    // Pixels per KB: the span max − min fills three fifths of the height. Example: height 200, min
    // 1000, max 2000 gives 120 / 1000 = 0.12.
    const double scale = ((static_cast<double>(picture.height) * 3.0) / 5.0) / static_cast<double>(range);
    const int32_t half = truncate_to_int32(static_cast<double>(picture.height) / 2.0);
    const int32_t mid = truncate_to_int32(static_cast<double>(floor_to_int(max + min)) / 2.0);
    // Memory grows upward from the middle row. With the numbers above (half 100, mid 1500), row 0
    // gives 1500 + 100 / 0.12 ≈ 2333 and row 200 gives about 667.
    return static_cast<double>(mid) + (static_cast<double>(half) - row) / scale;
}

double cpu_at_row(int32_t height, double row) {
    const double slope = (static_cast<double>(height) * 18.0) / 2000.0;
    const double base = (static_cast<double>(height) * 19.0) / 20.0;
    // Example: height 200 gives slope 1.8 and base 190, so row 190 is 0 % and row 10 is 100 %.
    return (base - row) / slope;
}

namespace {

// A line after those before it (two appends: no temporary string to copy into).
void add_line(std::string& text, const std::string& line) {
    if (!text.empty()) text += '\n';
    text += line;
}

// The memory's edges and the readings' range.
void add_memory_scale(std::string& text, const ChartPicture& picture, int32_t rows) {
    if (picture.memory_series.count() == 0) {
        add_line(text, window_text("内存刻度：尚无读数"));
        return;
    }
    // The edges are read at the drawable area's rows, which may differ from the height the curves
    // were drawn for.
    const double bottom = memory_at_row(picture, static_cast<double>(rows));
    const double top = memory_at_row(picture, 0.0);
    const double low = static_cast<double>(picture.memory_min_kb);
    const double high = static_cast<double>(picture.memory_max_kb);
    const std::string share =
        low > 0.0 ? double_to_text(round_to_decimals((high - low) / low * 100.0, 2)) : std::string("0");
    add_line(text, window_text("内存刻度：底边 %1 K，顶边 %2 K", {kb_text(bottom), kb_text(top)}));
    add_line(text, window_text("读数 %1 K 至 %2 K（相差 %3 K，%4%）占中间五分之三的高度",
                               {kb_text(low), kb_text(high), kb_text(high - low), share}));
}

}  // namespace

std::string chart_tooltip(const ChartPicture& picture, int32_t rows, int32_t pointer_x) {
    // The shorter series sets the count, so index k below is valid in both series.
    const int32_t count = std::min(picture.memory_series.count(), picture.cpu_series.count());
    std::string text;
    add_memory_scale(text, picture, rows);
    add_line(text, window_text("CPU刻度：底边 %1%，顶边 %2%",
                               {double_to_text(round_to_decimals(cpu_at_row(picture.height, rows), 1)),
                                double_to_text(round_to_decimals(cpu_at_row(picture.height, 0.0), 1))}));
    const std::string capacity = number_to_grouped_text(picture.series_capacity);
    const std::string interval = number_to_grouped_text(picture.interval_ms);
    const std::string readings = number_to_grouped_text(count);
    // Times are used only when there is exactly one per reading. A span also needs at least two
    // readings.
    const bool timed = static_cast<int32_t>(picture.reading_times.size()) == count && count > 0;
    if (timed && count > 1) {
        const double span = seconds_between(picture.reading_times.front(), picture.reading_times.back());
        add_line(text, window_text("横跨：%1 条读数，历时%2（满宽 %3 条，间隔 %4 毫秒）",
                                   {readings, duration_text(span), capacity, interval}));
    } else {
        add_line(text, window_text("横跨：%1 条读数（满宽 %2 条，间隔 %3 毫秒）", {readings, capacity, interval}));
    }
    // No reading is named when there are none, the step is not positive, or the pointer is left of
    // the drawable area.
    if (count == 0 || picture.x_step <= 0 || pointer_x < 0) {
        return text;
    }
    // The nearest reading to the pointer: pointer_x 25 with x_step 10 gives lround(2.5) = 3, which
    // is shown as reading 4.
    const auto k = static_cast<int32_t>(std::lround(static_cast<double>(pointer_x) / picture.x_step));
    if (k >= count) {
        return text;  // right of the newest reading
    }
    const std::string memory = kb_text(picture.memory_series[k]);
    const std::string cpu = double_to_text(picture.cpu_series[k]);
    const std::string number = number_to_grouped_text(k + 1);
    if (timed) {
        // The reading's age is measured back from the newest reading, not from the current time.
        const double age =
            seconds_between(picture.reading_times[static_cast<std::size_t>(k)], picture.reading_times.back());
        add_line(text, window_text("指针处：第 %1 条读数，内存 %2 K，CPU %3%，早于最新读数%4",
                                   {number, memory, cpu, duration_text(age)}));
    } else {
        add_line(text, window_text("指针处：第 %1 条读数，内存 %2 K，CPU %3%", {number, memory, cpu}));
    }
    return text;
}

}  // namespace tessivo
