#include "ui/window_run.h"

#include <cmath>
#include <utility>

#include "text/number_text.h"

namespace tessivo {

namespace {

const char* const ELAPSED_PREFIX = "监控时间：";
const char* const INITIAL_MEMORY_PREFIX = "初始内存：";
const char* const INITIAL_CPU_PREFIX = "初始cpu：";
const char* const LOG_OPEN_FAILED = "日志文件无法打开：";
const char* const LOG_WRITE_FAILED = "日志写入失败：";
const char* const LOG_RECREATED = "日志文件已被删除，已重新创建：";
// While entries do not go into the log: after the time in 标签用时, so that it
// stays in view whatever the pane does.
const char* const LOG_FAILING_NOTE = "（日志未写入）";
constexpr int32_t ELAPSED_PERIOD_MS = 1000;

// "5秒", "2分5秒", "1时2分5秒" for a count of seconds.
std::string elapsed_text_of(int32_t c);

}  // namespace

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
}

// The sampling timer stops before the log closes, so no tick writes to a closed file.
void Monitor::window_destroyed() {
    window_.set_sampling_period(0);
    close_log(session_.state());
}

void Monitor::start_or_stop() {
    if (window_.start_caption() == START_CAPTION) {
        start();
    } else {
        stop();
    }
}

void Monitor::start() {
    const int32_t process_id = text_to_int(window_.process_id_text());
    if (process_id < 1) {
        window_.show_message(INVALID_ID_MESSAGE);
        return;
    }
    log_failure_reported_ = false;
    log_recreated_reported_ = false;
    log_failing_ = false;

    ChartSurface& chart = window_.chart();
    clear_drawing_canvas(chart);
    draw_grid(chart, session_.state());

    SessionSettings settings;
    settings.process_id = process_id;
    settings.process_id_text = window_.process_id_text();
    settings.change_only = window_.change_only_checked();
    settings.series_capacity = session_.state().series_capacity;
    const Reading reading = session_.start(settings);
    window_.set_process_name(session_.process_name());
    show_record(reading);

    window_.set_initial_memory(INITIAL_MEMORY_PREFIX + int_to_text(reading.memory_kb) + "K");
    // The label shows a signal value as 0; the series and the record keep it.
    const double cpu_for_label = reading.cpu_percent < -TOLERANCE ? 0.0 : reading.cpu_percent;
    window_.set_initial_cpu(INITIAL_CPU_PREFIX + double_to_text(cpu_for_label) + "%");

    // Milliseconds; 0 or less leaves the sampling timer stopped while the run goes on.
    const int32_t interval = truncate_to_int32(text_to_number(window_.interval_text()));
    window_.set_sampling_period(interval);
    window_.set_start_caption(RUNNING_CAPTION);
    window_.set_elapsed_period(ELAPSED_PERIOD_MS);
}

void Monitor::stop() {
    const int64_t unwritten = session_.stop();
    if (unwritten > 0) {
        add_record_to_pane(window_.pane(), "本次监控共有" + int_to_text(unwritten) + "条记录未写入日志");
    }
    log_failing_ = false;
    window_.set_elapsed_period(0);
    reset_elapsed();
    window_.set_sampling_period(0);
    window_.set_start_caption(START_CAPTION);
}

void Monitor::sampling_tick() {
    const std::string process_id_text = window_.process_id_text();
    const int32_t process_id = text_to_int(process_id_text);
    if (process_id == 0) {
        // The message is modal but the timer keeps running: ticks that come
        // while it is shown end here instead of stacking more boxes.
        if (missing_id_message_shown_) {
            return;
        }
        missing_id_message_shown_ = true;
        window_.show_message(MISSING_ID_MESSAGE);
        missing_id_message_shown_ = false;
        return;
    }
    // The box is read at every tick: a new id is measured from this reading on.
    if (process_id != session_.settings().process_id) {
        session_.retarget(process_id, process_id_text);
    }
    session_.set_change_only(window_.change_only_checked());

    const Reading reading = session_.tick();
    if (!reading.recorded) {
        return;
    }
    ChartSurface& chart = window_.chart();
    clear_drawing_canvas(chart);
    draw_grid(chart, session_.state());
    draw_curves(chart, session_.state());
    show_record(reading);
    show_chart(chart);
}

void Monitor::elapsed_step() { show_elapsed(elapsed_text()); }

void Monitor::show_elapsed(const std::string& elapsed) {
    window_.set_elapsed(ELAPSED_PREFIX + elapsed + (log_failing_ ? LOG_FAILING_NOTE : ""));
}

std::string Monitor::elapsed_text() {
    MonitorState& state = session_.state();
    ++state.elapsed_seconds;
    return elapsed_text_of(state.elapsed_seconds);
}

namespace {

std::string elapsed_text_of(int32_t c) {
    if (c <= 59) {
        return int_to_text(c) + "秒";
    }
    if (c <= 3599) {
        const int32_t minutes = floor_to_int(c / 60.0);
        const int32_t seconds = truncate_to_int32(remainder(c, 60.0));
        return int_to_text(minutes) + "分" + int_to_text(seconds) + "秒";
    }
    const int32_t hours = floor_to_int(c / 3600.0);
    const int32_t rest = truncate_to_int32(remainder(c, 3600.0));
    const int32_t minutes = floor_to_int(rest / 60.0);
    const int32_t seconds = truncate_to_int32(remainder(rest, 60.0));
    return int_to_text(hours) + "时" + int_to_text(minutes) + "分" + int_to_text(seconds) + "秒";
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
    add_record_to_pane(pane, reading.record);
    const LogWriteResult& result = reading.log;
    const bool failing = result.open_failed || result.write_failed;
    if (failing != log_failing_) {
        log_failing_ = failing;
        const int32_t seconds = session_.state().elapsed_seconds;
        show_elapsed(seconds > 0 ? elapsed_text_of(seconds) : std::string());
    }
    if (result.unwritten_before > 0) {
        add_record_to_pane(pane, "日志已恢复写入，此前" + int_to_text(result.unwritten_before) +
                                     "条记录未写入：" + result.path);
    }
    if (result.recreated && !log_recreated_reported_) {
        log_recreated_reported_ = true;
        add_record_to_pane(pane, LOG_RECREATED + result.path);
    }
    if (log_failure_reported_ || !(result.open_failed || result.write_failed)) {
        return;
    }
    log_failure_reported_ = true;
    const char* const what = result.open_failed ? LOG_OPEN_FAILED : LOG_WRITE_FAILED;
    add_record_to_pane(pane, what + result.path + "（" + result.error + "）");
}

}  // namespace tessivo
