#pragma once
// One watch of one process, as every front-end runs it: the readings, the
// change-only filter, the series kept for a chart, and the run's log. It
// speaks in values; the window turns them into captions, messages, pane lines
// and drawing, the watcher into terminal lines, CSV rows and a summary.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitor/monitor_state.h"
#include "monitor/record_log.h"
#include "probes/cpu_probe.h"
#include "probes/probe_types.h"

namespace tessivo {

// "measured", "no such process", "access denied", "ended".
const char* status_name(ReadingStatus status);  // "measured", "no such process", ...

// What a run measures with. A member left empty measures nothing (it gives
// the probe's failure value); `status` is asked only for a reading of 0 bytes.
struct Probes {
    std::function<uint64_t(int32_t)> private_working_set_bytes;
    std::function<double(int32_t)> cpu_usage_percent;
    std::function<std::string(int32_t)> executable_name_of_process;
    std::function<ReadingStatus(int32_t)> status = {};
};
// The real probes, with a CPU baseline of their own: two sets can follow two
// processes in one program, and one set follows one process across runs.
Probes real_probes();

struct SessionSettings {
    int32_t process_id = 0;
    std::string process_id_text;  // as the user gave it: it goes into the log file's name
    bool change_only = false;     // record only readings that differ from the last recorded one
    int32_t series_capacity = 0;  // readings kept for a chart; 0 keeps none
    bool write_log = true;        // false: readings only, no log file
};

struct Reading {
    ReadingStatus status = ReadingStatus::measured;
    int32_t process_id = 0;
    int32_t memory_kb = 0;               // whole KB; 0 when not measured
    double cpu_percent = CPU_NO_READING;  // two decimals, or CPU_BASELINE_TAKEN / CPU_NO_READING
    bool initial = false;                // the run's first reading: the initial entry
    bool recorded = false;               // went to the record and the log (passed the filter)
    std::string record;                  // the record text: "内存:12,346 K CPU:0.52 %"
    LogWriteResult log;                  // what writing the entry met (when recorded)
};

class Session {
public:
    explicit Session(Probes probes, Clock clock = {});

    // The log folder (with a trailing separator) that runs write into.
    void set_log_folder(const std::string& folder);
    const std::string& log_folder() const { return state_.log_folder; }

    // Starts a run: the initial reading, always recorded (it opens the log).
    Reading start(const SessionSettings& settings);
    // One sampling step of the running run.
    Reading tick();
    // Ends the run: the log closes, the series are cleared. Returns how many
    // entries of the run could not be written to its log.
    int64_t stop();
    bool running() const { return running_; }

    // Follows another process from the next reading on; the log stays the same file.
    void retarget(int32_t process_id, const std::string& process_id_text);
    void set_change_only(bool change_only) { settings_.change_only = change_only; }
    const SessionSettings& settings() const { return settings_; }

    // The executable's name of the run's process, read at start and retarget.
    const std::string& process_name() const { return process_name_; }

    // Series and extremes for a chart, the log's handle and path.
    MonitorState& state() { return state_; }
    const MonitorState& state() const { return state_; }

private:
    ReadingStatus status_of(uint64_t bytes, int32_t process_id) const;
    void record(Reading& reading, const std::string& log_text);

    Probes probes_;
    Clock clock_;
    SessionSettings settings_;
    MonitorState state_;
    std::string process_name_;
    bool running_ = false;
};

}  // namespace tessivo
