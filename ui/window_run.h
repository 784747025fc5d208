#pragma once
// The window's binding of a watch: its button, timers, boxes, labels, pane and
// canvases turned into a Session of the core and back. It knows nothing about
// widgets: it reads and writes the window through MonitorWindow, so a test
// drives whole runs of the window's logic without a display.
#include <cstdint>
#include <functional>
#include <string>

#include "monitor/chart.h"
#include "monitor/monitor_state.h"
#include "monitor/record_log.h"
#include "monitor/session.h"
#include "trend/resource_watch.h"
#include "ui/chart_scale.h"

namespace tessivo {

inline constexpr const char* START_CAPTION = "开始监控";
inline constexpr const char* RUNNING_CAPTION = "正在监控";
inline constexpr const char* INVALID_ID_MESSAGE = "请填写有效进程ID!";
// The longest sampling interval a run takes: one day, in milliseconds. A
// longer one is a mistake (the timer could not even hold it).
inline constexpr int32_t LONGEST_SAMPLING_INTERVAL_MS = 24 * 60 * 60 * 1000;
inline constexpr int32_t GRID_SPACING = 10;
inline constexpr int32_t X_STEP = 5;
// The window reads what its process holds besides its memory (threads, open
// files, ...) for the chart menu's verdicts at most this often, in seconds:
// enough readings for a trend within a minute or two, at a cost that stays
// small beside the window's own at a short interval.
inline constexpr double RESOURCE_GAP_S = 2.0;

// The record of a reading as the pane shows it.
std::string pane_record(const Reading& reading);

// The controls of the main window, as the run reads and writes them.
class MonitorWindow {
public:
    virtual ~MonitorWindow() = default;
    virtual std::string process_id_text() const = 0;       // 编辑框进程ID
    virtual void set_process_id_text(const std::string& text) = 0;
    virtual std::string interval_text() const = 0;         // 编辑框速度
    virtual bool change_only_checked() const = 0;          // 选择框变化时抓取
    virtual std::string start_caption() const = 0;         // 按钮开始监控
    virtual void set_start_caption(const std::string& caption) = 0;
    virtual void set_process_name(const std::string& caption) = 0;     // 标签进程名
    virtual void set_initial_memory(const std::string& caption) = 0;   // 标签初始内存
    virtual void set_initial_cpu(const std::string& caption) = 0;      // 标签初始cpu
    virtual void set_elapsed(const std::string& caption) = 0;          // 标签用时
    virtual void set_sampling_period(int32_t milliseconds) = 0;        // 时钟1; 0 or less stops
    virtual void set_elapsed_period(int32_t milliseconds) = 0;         // 时钟计时; 0 stops
    // A modal message owned by the main window, titled "信息："; returns when dismissed.
    virtual void show_message(const std::string& text) = 0;
    virtual RecordPane& pane() = 0;                                    // 编辑框文本显示
    virtual ChartSurface& chart() = 0;                                 // 画板1 and 画板2
    virtual int32_t drawing_canvas_width() const = 0;                  // 画板1, outer width
};

class Monitor {
public:
    Monitor(MonitorWindow& window, Probes probes, Clock clock);

    // The log folder is chosen and made here (see prepare_log_folder).
    void window_created();
    void window_created(const std::string& log_folder);  // with a folder already chosen
    void window_destroyed();
    void start_or_stop();   // 按钮开始监控 clicked
    // The process-id box was edited to its end (Enter, or it lost the focus),
    // or the finder was dropped: a running run follows the id in the box from
    // now on, when that id can be watched.
    void target_edited();
    void sampling_tick();   // 时钟1
    void elapsed_step();    // 时钟计时
    std::string elapsed_text();  // adds one second, returns the text
    void reset_elapsed();

    MonitorState& state() { return session_.state(); }
    const MonitorState& state() const { return session_.state(); }
    Session& session() { return session_; }
    // What the current (or last) run's process holds besides its memory.
    const ResourceWatch& resources() const { return resources_; }
    // The readings the chart shows now, as its curves were last drawn (the
    // picture stays after a run stops, and so does this).
    const ChartPicture& chart_picture() const { return drawn_; }

private:
    void start();
    void stop();
    void show_record(const Reading& reading);
    void show_initial_values(const Reading& reading);
    void show_elapsed(const std::string& elapsed);
    void take_resources(const Reading& reading);
    // Notes when a reading of the series was taken; `fresh` begins anew.
    void note_reading_time(bool fresh);
    // The chart was drawn: the grid alone (`curves` false) or with the curves.
    void note_drawing(bool curves);
    // Ends the run because its process can no longer be watched, and says why.
    void lose_target(const Reading& reading);

    MonitorWindow& window_;
    Session session_;
    ResourceWatch resources_{RESOURCE_GAP_S};
    bool log_failure_reported_ = false;      // the user hears of a failed log once per run
    bool log_recreated_reported_ = false;    // and of a deleted log file made again
    bool log_failing_ = false;               // the last entry did not go into the log
    std::string pace_note_;                  // the rate a run keeps, when not its interval
    std::vector<int64_t> reading_times_;     // when each reading of the series was taken
    ChartPicture drawn_;
};

}  // namespace tessivo
