#include "ui/window_run.h"

#include <cmath>
#include <utility>

#include "monitor/log_reader.h"
#include "probes/platform.h"
#include "text/number_text.h"
#include "text/terminal_text.h"
#include "ui/window_texts.h"

namespace tessivo {

namespace {

// While entries do not go into the log: after the time in 标签用时, so that it
// stays in view whatever the pane does.
const char* const LOG_FAILING_NOTE = "（日志未写入）";
constexpr int32_t ELAPSED_PERIOD_MS = 1000;

// "5秒", "2分5秒", "1时2分5秒" for a count of seconds.
std::string elapsed_text_of(int32_t c);

// The id as the messages name it: the number read from the box, or the box's
// text itself where that number is beyond any id (it was cut to the largest).
std::string id_for_message(const std::string& text, int32_t process_id) {
    constexpr double LARGEST_ID = 2147483647.0;
    constexpr std::size_t LONGEST_SHOWN = 24;  // bytes; a longer text is cut and marked
    if (!(text_to_number(text) > LARGEST_ID)) {
        return int_to_text(process_id);
    }
    std::string shown = escape_for_terminal(text);
    if (shown.size() > LONGEST_SHOWN) {
        std::size_t cut = LONGEST_SHOWN;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) {
            --cut;  // not inside a character
        }
        shown = shown.substr(0, cut) + "…";
    }
    return shown;
}

// Why the process cannot be watched, in the window's words; empty when it can.
std::string problem_text(const TargetCheck& check, const std::string& id) {
    switch (check.problem) {
        case TargetProblem::none:
            return {};
        case TargetProblem::no_such_process:
            return window_text("没有进程ID为%1的进程", {id});
        case TargetProblem::thread:
            return window_text("%1是进程%2的线程ID，请填写进程ID%2", {id, int_to_text(check.process_id)});
        case TargetProblem::access_denied:
            return window_text("无权读取进程%1的内存", {id});
        case TargetProblem::ended:
            return window_text("进程%1已结束", {id});
        case TargetProblem::no_memory:
            return window_text("进程%1没有可监控的内存", {id});
    }
    return {};
}

// A count as the window's language writes it: %1 plain ("1234"), %2 grouped
// ("1,234"), for a text to take the one its language uses.
std::string count_text(const char* source, int64_t count, std::string_view third = {},
                       std::string_view fourth = {}) {
    return window_text(source, {int_to_text(count), number_to_grouped_text(static_cast<double>(count)), third, fourth});
}

// "每秒55次", or "每3秒1次" below one a second.
std::string rate_text(double rate) {
    return rate >= 1.0 ? count_text("每秒%1次", std::llround(rate))
                       : count_text("每%1秒1次", std::llround(1.0 / rate));
}

// "间隔1毫秒无法保持，实际约每秒55次".
std::string pace_text(int32_t interval_ms, double rate) {
    return count_text("间隔%1毫秒无法保持，实际约%3", interval_ms, rate_text(rate));
}

}  // namespace

// The record as the pane shows it in the window's language; in Chinese the
// text the log holds. The log keeps its Chinese whatever the pane shows.
std::string pane_record(const Reading& reading) {
    const std::string cpu = double_to_text(reading.cpu_percent);
    const std::string grouped = number_to_grouped_text(reading.memory_kb);
    return reading.initial ? window_text("内存:%1 K CPU:%3 %", {int_to_text(reading.memory_kb), grouped, cpu})
                           : window_text("内存:%2 K CPU:%3 %", {int_to_text(reading.memory_kb), grouped, cpu});
}

Monitor::Monitor(MonitorWindow& window, Probes probes, Clock clock)
    : window_(window), session_(std::move(probes), std::move(clock)) {}

void Monitor::window_created() { window_created(prepare_log_folder()); }

void Monitor::window_created(const std::string& log_folder) {
    session_.set_log_folder(log_folder);
    MonitorState& state = session_.state();
    state.grid_spacing = GRID_SPACING;
    state.x_step = X_STEP;
    // Readings that fit across the chart; computed once, the canvas does not resize.
    state.series_capacity = truncate_to_int32(static_cast<double>(window_.drawing_canvas_width()) /
                                              static_cast<double>(state.x_step));
    // The canvas is still blank: the grid goes on without a clear.
    draw_grid(window_.chart(), state);
    note_drawing(false);
}

// The sampling timer stops before the log closes, so no tick writes to a closed file.
void Monitor::window_destroyed() {
    window_.set_sampling_period(0);
    close_log(session_.state());
}

void Monitor::start_or_stop() {
    if (window_.start_caption() == window_text(START_CAPTION)) {
        start();
    } else {
        stop();
    }
}

void Monitor::start() {
    const std::string process_id_text = window_.process_id_text();
    const int32_t process_id = text_to_int(process_id_text);
    if (process_id < 1) {
        window_.show_message(window_text(INVALID_ID_MESSAGE));
        return;
    }
    // Milliseconds. Below one the timer never fires, and past a day it
    // cannot hold the period: either run would record nothing after its start.
    const double interval = text_to_number(window_.interval_text());
    if (!(interval >= 1.0) || interval > LONGEST_SAMPLING_INTERVAL_MS) {
        add_record_to_pane(window_.pane(), window_text("无法开始监控：请填写有效间隔（1至%1毫秒）",
                                                       {number_to_grouped_text(LONGEST_SAMPLING_INTERVAL_MS)}));
        return;
    }
    const std::string problem =
        problem_text(check_target(session_.probes(), process_id), id_for_message(process_id_text, process_id));
    if (!problem.empty()) {
        add_record_to_pane(window_.pane(), window_text("无法开始监控：%1", {problem}));
        return;
    }
    log_failure_reported_ = false;
    log_recreated_reported_ = false;
    log_failing_ = false;
    pace_note_.clear();

    ChartSurface& chart = window_.chart();
    clear_drawing_canvas(chart);
    draw_grid(chart, session_.state());

    SessionSettings settings;
    settings.process_id = process_id;
    settings.process_id_text = process_id_text;
    settings.change_only = window_.change_only_checked();
    settings.series_capacity = session_.state().series_capacity;
    settings.interval_ms = truncate_to_int32(interval);
    const Reading reading = session_.start(settings);
    note_reading_time(true);
    note_drawing(false);
    resources_.restart();
    take_resources(reading);
    window_.set_process_name(session_.process_name());
    show_record(reading);
    show_initial_values(reading);

    window_.set_sampling_period(settings.interval_ms);
    window_.set_start_caption(window_text(RUNNING_CAPTION));
    window_.set_elapsed_period(ELAPSED_PERIOD_MS);
}

void Monitor::show_initial_values(const Reading& reading) {
    window_.set_initial_memory(count_text("初始内存：%1K", reading.memory_kb));
    // The label shows a signal value as 0; the series and the record keep it.
    const double cpu_for_label = reading.cpu_percent < -TOLERANCE ? 0.0 : reading.cpu_percent;
    window_.set_initial_cpu(window_text("初始cpu：%1%", {double_to_text(cpu_for_label)}));
}

void Monitor::target_edited() {
    if (!session_.running()) {
        return;  // the start reads the box
    }
    const std::string process_id_text = window_.process_id_text();
    const int32_t process_id = text_to_int(process_id_text);
    const int32_t watched = session_.settings().process_id;
    if (process_id == watched) {
        return;
    }
    const std::string problem =
        process_id < 1 ? window_text("请填写有效进程ID")
                       : problem_text(check_target(session_.probes(), process_id),
                                      id_for_message(process_id_text, process_id));
    if (!problem.empty()) {
        // The box and the name label show again what the run watches.
        add_record_to_pane(window_.pane(),
                           window_text("未切换监控目标：%1（仍在监控进程%2）", {problem, int_to_text(watched)}));
        window_.set_process_id_text(int_to_text(watched));
        window_.set_process_name(session_.process_name());
        return;
    }
    ChartSurface& chart = window_.chart();
    clear_drawing_canvas(chart);
    draw_grid(chart, session_.state());
    add_record_to_pane(window_.pane(), window_text("已改为监控进程%1", {int_to_text(process_id)}));
    const Reading reading = session_.retarget(process_id);
    note_reading_time(true);
    note_drawing(false);
    resources_.restart();
    take_resources(reading);
    window_.set_process_name(session_.process_name());
    show_record(reading);
    show_initial_values(reading);
}

void Monitor::stop() {
    const int64_t unwritten = session_.stop();
    if (unwritten > 0) {
        add_record_to_pane(window_.pane(), count_text("本次监控共有%1条记录未写入日志", unwritten));
    }
    log_failing_ = false;
    window_.set_elapsed_period(0);
    reset_elapsed();
    window_.set_sampling_period(0);
    window_.set_start_caption(window_text(START_CAPTION));
}

void Monitor::sampling_tick() {
    if (!session_.running()) {
        return;
    }
    session_.set_change_only(window_.change_only_checked());

    const Reading reading = session_.tick();
    if (reading.short_rate > 0.0) {
        // Told once in the pane; the elapsed label keeps the rate in view.
        add_record_to_pane(window_.pane(), pace_text(session_.settings().interval_ms, reading.short_rate));
        pace_note_ = window_text("（实际约%1）", {rate_text(reading.short_rate)});
        show_elapsed(session_.state().elapsed_seconds > 0 ? elapsed_text_of(session_.state().elapsed_seconds)
                                                          : std::string());
    }
    if (reading.status != ReadingStatus::measured) {
        lose_target(reading);
        return;
    }
    take_resources(reading);
    if (!reading.recorded) {
        return;
    }
    note_reading_time(false);
    ChartSurface& chart = window_.chart();
    clear_drawing_canvas(chart);
    draw_grid(chart, session_.state());
    draw_curves(chart, session_.state());
    note_drawing(true);
    show_record(reading);
    show_chart(chart);
}

// The pane says why, and the elapsed label keeps saying it after the stop,
// beside the time the run lasted.
void Monitor::lose_target(const Reading& reading) {
    const std::string id = int_to_text(reading.process_id);
    std::string why;
    std::string note;
    switch (reading.status) {
        case ReadingStatus::measured:
            return;
        case ReadingStatus::replaced:
            why = window_text("进程%1已结束，其进程ID已被另一进程使用，监控已停止", {id});
            note = window_text("（进程已被取代）");
            break;
        case ReadingStatus::access_denied:
            why = window_text("无权再读取进程%1的内存，监控已停止", {id});
            note = window_text("（无权读取进程）");
            break;
        case ReadingStatus::ended:
        case ReadingStatus::no_such_process:
            why = window_text("进程%1已结束，监控已停止", {id});
            note = window_text("（进程已结束）");
            break;
    }
    const int32_t seconds = session_.state().elapsed_seconds;
    add_record_to_pane(window_.pane(), why);
    stop();
    window_.set_elapsed(
        window_text("监控时间：%1%2", {seconds > 0 ? elapsed_text_of(seconds) : std::string(), note}));
}

// Every reading with a memory figure, recorded or not: the verdicts are of
// the process, not of what the change-only filter lets into the log.
void Monitor::take_resources(const Reading& reading) {
    if (reading.status == ReadingStatus::measured && reading.memory_kb > 0) {
        // On the clock the log is stamped with, so that the resources' trends
        // and the memory trend read back from the log share one time.
        resources_.take(reading.process_id, reading.memory_kb, clock_seconds(session_.clock()()));
    }
}

void Monitor::note_reading_time(bool fresh) {
    if (fresh) {
        reading_times_.clear();
    }
    const int32_t count = session_.state().memory_series.count();
    if (count == 0) {
        return;  // the run keeps no series
    }
    reading_times_.push_back(platform::system_time_count());
    // The oldest reading left the series when it was full.
    if (static_cast<int32_t>(reading_times_.size()) > count) {
        reading_times_.erase(reading_times_.begin(),
                             reading_times_.begin() + (static_cast<std::ptrdiff_t>(reading_times_.size()) - count));
    }
}

void Monitor::note_drawing(bool curves) {
    const MonitorState& state = session_.state();
    const int32_t interval = session_.settings().interval_ms;
    if (curves) {
        drawn_ = picture_of(state, window_.chart().height(), interval, reading_times_);
        return;
    }
    MonitorState grid_only;  // no readings drawn yet
    grid_only.series_capacity = state.series_capacity;
    grid_only.x_step = state.x_step;
    drawn_ = picture_of(grid_only, window_.chart().height(), interval, {});
}

void Monitor::elapsed_step() { show_elapsed(elapsed_text()); }

void Monitor::show_elapsed(const std::string& elapsed) {
    window_.set_elapsed(window_text("监控时间：%1%2", {elapsed, (log_failing_ ? window_text(LOG_FAILING_NOTE) : std::string()) +
                                                                 pace_note_}));
}

std::string Monitor::elapsed_text() {
    MonitorState& state = session_.state();
    ++state.elapsed_seconds;
    return elapsed_text_of(state.elapsed_seconds);
}

namespace {

std::string elapsed_text_of(int32_t c) {
    if (c <= 59) {
        return window_text("%1秒", {int_to_text(c)});
    }
    if (c <= 3599) {
        const int32_t minutes = floor_to_int(c / 60.0);
        const int32_t seconds = truncate_to_int32(remainder(c, 60.0));
        return window_text("%1分%2秒", {int_to_text(minutes), int_to_text(seconds)});
    }
    const int32_t hours = floor_to_int(c / 3600.0);
    const int32_t rest = truncate_to_int32(remainder(c, 3600.0));
    const int32_t minutes = floor_to_int(rest / 60.0);
    const int32_t seconds = truncate_to_int32(remainder(rest, 60.0));
    return count_text("%1时%3分%4秒", hours, int_to_text(minutes), int_to_text(seconds));
}

}  // namespace

void Monitor::reset_elapsed() { session_.state().elapsed_seconds = 0; }

// The record in the pane, then what writing it to the log met. A log that
// cannot be opened or written, and a log file deleted and made again, are each
// told once per run, in the pane, after the record that met them; while
// entries do not go in, the elapsed label says so too, and the first entry
// that goes in again tells how many did not.
void Monitor::show_record(const Reading& reading) {
    RecordPane& pane = window_.pane();
    add_record_to_pane(pane, pane_record(reading));
    const LogWriteResult& result = reading.log;
    const bool failing = result.open_failed || result.write_failed;
    if (failing != log_failing_) {
        log_failing_ = failing;
        const int32_t seconds = session_.state().elapsed_seconds;
        show_elapsed(seconds > 0 ? elapsed_text_of(seconds) : std::string());
    }
    if (result.unwritten_before > 0) {
        add_record_to_pane(pane, count_text("日志已恢复写入，此前%1条记录未写入：%3", result.unwritten_before, result.path));
    }
    if (result.recreated && !log_recreated_reported_) {
        log_recreated_reported_ = true;
        add_record_to_pane(pane, window_text("日志文件已被删除，已重新创建：%1", {result.path}));
    }
    if (log_failure_reported_ || !(result.open_failed || result.write_failed)) {
        return;
    }
    log_failure_reported_ = true;
    const char* const what = result.open_failed ? "日志文件无法打开：%1（%2）" : "日志写入失败：%1（%2）";
    add_record_to_pane(pane, window_text(what, {result.path, result.error}));
}

}  // namespace tessivo
