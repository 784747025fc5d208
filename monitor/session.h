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
#include "monitor/pace_check.h"
#include "monitor/record_log.h"
#include "probes/cpu_probe.h"
#include "probes/probe_types.h"

namespace tessivo {

// "measured", "no such process", "access denied", "ended".
const char* status_name(ReadingStatus status);  // "measured", "no such process", ...

// What a run measures with. A member left empty measures nothing (it gives
// the probe's failure value); `status` is asked only for a reading of 0 bytes.
// Without `identity` a run cannot tell its process from a later one under the
// same id; without `process_of_thread` every id counts as a process's.
struct Probes {
    std::function<uint64_t(int32_t)> private_working_set_bytes;
    std::function<double(int32_t)> cpu_usage_percent;
    std::function<std::string(int32_t)> executable_name_of_process;
    std::function<ReadingStatus(int32_t)> status = {};
    std::function<uint64_t(int32_t)> identity = {};          // 0: no such process
    std::function<int32_t(int32_t)> process_of_thread = {};  // 0: the id names nothing
};
// The real probes, with a CPU baseline of their own: two sets can follow two
// processes in one program, and one set follows one process across runs.
Probes real_probes();

// Why a process cannot be watched, found before a run begins to watch it.
enum class TargetProblem {
    none,
    no_such_process,
    thread,         // the id is a thread's; TargetCheck::process_id names its process
    access_denied,  // this user may not read the process's memory
    ended,          // the process has exited and not been collected yet (a zombie)
    no_memory,      // the process has no memory of its own (a kernel thread)
};
struct TargetCheck {
    TargetProblem problem = TargetProblem::none;
    int32_t process_id = 0;  // the process a thread belongs to
};
// Asks the probes whether the process can be watched; one memory reading.
TargetCheck check_target(const Probes& probes, int32_t process_id);

struct SessionSettings {
    int32_t process_id = 0;
    std::string process_id_text;  // as the user gave it: it goes into the log file's name
    bool change_only = false;     // record only readings that differ from the last recorded one
    int32_t series_capacity = 0;  // readings kept for a chart; 0 keeps none
    bool write_log = true;        // false: readings only, no log file
    int32_t interval_ms = 0;      // asked time between readings; 0: no pace is checked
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
    // Readings a second the run keeps, when this reading found that it cannot
    // keep its interval (once per run); 0 otherwise.
    double short_rate = 0.0;
};

class Session {
public:
    explicit Session(Probes probes, Clock clock = {});

    // The log folder (with a trailing separator) that runs write into.
    void set_log_folder(const std::string& folder);
    const std::string& log_folder() const { return state_.log_folder; }

    // Starts a run: the initial reading, always recorded (it opens the log).
    Reading start(const SessionSettings& settings);
    // One sampling step of the running run. A reading whose status is not
    // `measured` records nothing; `ended`, `replaced` and `access_denied` say
    // the run's process can no longer be watched.
    Reading tick();
    // Ends the run: the log closes, the series are cleared. Returns how many
    // entries of the run could not be written to its log.
    int64_t stop();
    bool running() const { return running_; }

    // Follows another process: its initial reading, recorded as a run's first
    // (the log tells where the target changed), with the series begun anew.
    // The log stays the same file under the same name.
    Reading retarget(int32_t process_id);
    // The readings paused (the watcher waited for a program to start again):
    // their pace is judged anew from now, the gap being no slow reading.
    void restart_pace();
    void set_change_only(bool change_only) { settings_.change_only = change_only; }
    const SessionSettings& settings() const { return settings_; }
    const Probes& probes() const { return probes_; }
    // The clock the run's log is stamped with.
    const Clock& clock() const { return clock_; }

    // The executable's name of the run's process, read at start and retarget.
    const std::string& process_name() const { return process_name_; }

    // How often the run's readings came.
    const PaceCheck& pace() const { return pace_; }

    // Series and extremes for a chart, the log's handle and path.
    MonitorState& state() { return state_; }
    const MonitorState& state() const { return state_; }

private:
    ReadingStatus status_of(uint64_t bytes, int32_t process_id) const;
    Reading initial_reading();
    void record(Reading& reading, const std::string& log_text);

    Probes probes_;
    Clock clock_;
    SessionSettings settings_;
    MonitorState state_;
    std::string process_name_;
    uint64_t identity_ = 0;  // of the process the run reads; 0: not known
    PaceCheck pace_;
    bool running_ = false;
};

}  // namespace tessivo
