#pragma once
// What the chart's picture stands for, told in its tooltip: the memory its
// height spans, the CPU scale, the time across it and the reading under the
// pointer. The chart draws without a scale; this reads the same numbers the
// curves were drawn from. No toolkit here.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor_state.h"

namespace tessivo {

// The readings and the chart's geometry as the curves were last drawn.
struct ChartPicture {
    SampleSeries memory_series;  // KB
    SampleSeries cpu_series;     // percent, or a CPU signal value
    int32_t memory_min_kb = 0;
    int32_t memory_max_kb = 0;
    int32_t x_step = 0;           // pixels between readings
    int32_t height = 0;           // the height the curves were drawn for
    int32_t series_capacity = 0;  // readings across the whole width
    int32_t interval_ms = 0;      // the run's sampling interval
    // When each reading was taken, on platform::system_time_count()'s clock
    // (100-ns units), oldest first; one per reading of the series.
    std::vector<int64_t> reading_times;
};

// The picture of the readings in `state` as drawn for a canvas `height` high.
ChartPicture picture_of(const MonitorState& state, int32_t height, int32_t interval_ms,
                        std::vector<int64_t> reading_times);

// The memory at a row of the chart (0 at the top edge), by the scale the
// memory curve is drawn with: the readings between the extremes fill the
// middle three fifths of the height.
double memory_at_row(const ChartPicture& picture, double row);
// The CPU percent at a row: 0 % at 95 % of the height, 100 % at 5 %.
double cpu_at_row(int32_t height, double row);

// The tooltip in the window's language, lines separated by "\n". `rows` is
// the height of the canvas's drawable area, `pointer_x` the pointer's column
// in it (outside the readings: no reading is named).
std::string chart_tooltip(const ChartPicture& picture, int32_t rows, int32_t pointer_x);

}  // namespace tessivo
