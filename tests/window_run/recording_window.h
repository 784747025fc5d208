#pragma once
// A stand-in for the main window: it holds the pane text and records what the
// run sets (captions, timer periods, messages) and what the chart draws.
#include <functional>
#include <string>
#include <vector>

#include "tests/monitor/recording_surfaces.h"
#include "ui/window_run.h"

namespace tessivo::testing {

class RecordingWindow : public MonitorWindow {
public:
    std::string process_id = "1";
    std::string interval = "300";
    bool change_only = false;
    std::string caption = START_CAPTION;
    std::string process_name;
    std::string initial_memory = "初始内存：";
    std::string initial_cpu = "初始cpu：";
    std::string elapsed = "监控时间：";
    int32_t sampling_period = 0;
    int32_t elapsed_period = 0;
    std::vector<std::string> messages;
    // Runs inside show_message, as the nested event loop of a modal box would.
    std::function<void()> while_message_shown;
    RecordingPane record_pane;
    RecordingChart drawing;
    int32_t canvas_width = 480;

    std::string process_id_text() const override { return process_id; }
    void set_process_id_text(const std::string& text) override { process_id = text; }
    std::string interval_text() const override { return interval; }
    bool change_only_checked() const override { return change_only; }
    std::string start_caption() const override { return caption; }
    void set_start_caption(const std::string& text) override { caption = text; }
    void set_process_name(const std::string& text) override { process_name = text; }
    void set_initial_memory(const std::string& text) override { initial_memory = text; }
    void set_initial_cpu(const std::string& text) override { initial_cpu = text; }
    void set_elapsed(const std::string& text) override { elapsed = text; }
    void set_sampling_period(int32_t milliseconds) override { sampling_period = milliseconds; }
    void set_elapsed_period(int32_t milliseconds) override { elapsed_period = milliseconds; }
    void show_message(const std::string& text) override {
        messages.push_back(text);
        if (while_message_shown) {
            while_message_shown();
        }
    }
    RecordPane& pane() override { return record_pane; }
    ChartSurface& chart() override { return drawing; }
    int32_t drawing_canvas_width() const override { return canvas_width; }

    // The pane's records, one per line (the pane starts empty, so line 0 is empty).
    std::vector<std::string> pane_lines() const { return split_lines(record_pane.content); }

    static std::vector<std::string> split_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t begin = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos;
             end = text.find("\r\n", begin)) {
            lines.push_back(text.substr(begin, end - begin));
            begin = end + 2;
        }
        lines.push_back(text.substr(begin));
        return lines;
    }
};

}  // namespace tessivo::testing
