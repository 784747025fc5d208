#pragma once
// Stand-ins for the chart's canvases and the record pane that record what is
// done to them, and the files and folders the tests look at.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "monitor/chart.h"
#include "monitor/monitor_state.h"
#include "monitor/record_log.h"
#include "tests/support/temp_folder.h"

namespace tessivo::testing {

// Everything the chart does, in order.
struct ChartEvent {
    enum Kind { PEN, CLEAR, LINE, PRESENT };
    Kind kind = CLEAR;
    Rgb colour;            // PEN
    ChartSegment segment;  // LINE, in the pen colour of the moment
    // Unused fields stay default-built, so an expected event must leave them default to compare
    // equal.
    bool operator==(const ChartEvent&) const = default;
};

class RecordingChart : public ChartSurface {
public:
    int32_t canvas_width = 480;
    int32_t canvas_height = 207;
    Rgb pen;
    std::vector<ChartEvent> events;

    int32_t width() const override { return canvas_width; }
    int32_t height() const override { return canvas_height; }
    void set_pen_colour(Rgb colour) override {
        // Kept so that later draw_line calls carry this colour in their segment.
        pen = colour;
        events.push_back(ChartEvent{ChartEvent::PEN, colour, {}});
    }
    void clear() override { events.push_back(ChartEvent{ChartEvent::CLEAR, {}, {}}); }
    void draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
        events.push_back(ChartEvent{ChartEvent::LINE, {}, ChartSegment{pen, x1, y1, x2, y2}});
    }
    void present() override { events.push_back(ChartEvent{ChartEvent::PRESENT, {}, {}}); }

    // Keeps drawing order and drops pen, clear and present events.
    std::vector<ChartSegment> lines() const {
        std::vector<ChartSegment> result;
        for (const ChartEvent& event : events) {
            if (event.kind == ChartEvent::LINE) {
                result.push_back(event.segment);
            }
        }
        return result;
    }
};

class RecordingPane : public RecordPane {
public:
    std::string content;
    std::string text() const override { return content; }
    void set_text(const std::string& text) override { content = text; }
    // Adds no separator; callers supply any line breaks.
    void append_at_end(const std::string& text) override { content += text; }
};

inline SampleSeries series_of(const std::vector<double>& values) {
    SampleSeries series;
    for (double value : values) {
        series.append(value);
    }
    return series;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
inline std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    // Lists only the folder's top level; a missing folder throws
    // std::filesystem::filesystem_error.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting is needed because directory_iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}


}  // namespace tessivo::testing
