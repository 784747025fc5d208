#include "monitor/session.h"

#include <cmath>
#include <utility>

#include "probes/memory_probe.h"
#include "probes/platform.h"
#include "probes/process_name.h"
#include "text/number_text.h"

namespace tessivo {

const char* status_name(ReadingStatus status) {
    switch (status) {
        case ReadingStatus::measured:
            return "measured";
        case ReadingStatus::no_such_process:
            return "no such process";
        case ReadingStatus::access_denied:
            return "access denied";
        case ReadingStatus::ended:
            return "ended";
        case ReadingStatus::replaced:
            return "replaced";
    }
    return "unknown";
}

Probes real_probes() {
    // Shared by the copies of this set, so that a copied set keeps following
    // the same process, and owned by nothing else.
    auto baseline = std::make_shared<CpuBaseline>();
    return Probes{
        private_working_set_bytes,
        [baseline](int32_t process_id) { return cpu_usage_percent(*baseline, process_id); },
        executable_name_of_process,
        platform::process_status,
        platform::process_identity,
        platform::thread_group_of,
    };
}

TargetCheck check_target(const Probes& probes, int32_t process_id) {
    // A thread's id reads as its whole process in most of the system's files,
    // so the run would record the process under the thread's id.
    if (probes.process_of_thread) {
        const int32_t owner = probes.process_of_thread(process_id);
        if (owner > 0 && owner != process_id) {
            return {TargetProblem::thread, owner};
        }
    }
    if (probes.private_working_set_bytes && probes.private_working_set_bytes(process_id) > 0) {
        return {};
    }
    switch (probes.status ? probes.status(process_id) : ReadingStatus::no_such_process) {
        case ReadingStatus::measured:
            return {TargetProblem::no_memory, 0};
        case ReadingStatus::access_denied:
            return {TargetProblem::access_denied, 0};
        case ReadingStatus::ended:
        case ReadingStatus::replaced:
            return {TargetProblem::ended, 0};
        case ReadingStatus::no_such_process:
            break;
    }
    return {TargetProblem::no_such_process, 0};
}

Session::Session(Probes probes, Clock clock)
    : probes_(std::move(probes)), clock_(clock ? std::move(clock) : Clock(current_datetime)) {}

void Session::set_log_folder(const std::string& folder) {
    state_.log_folder = folder;
    if (state_.log_folder.empty() || state_.log_folder.back() != platform::PATH_SEPARATOR) {
        state_.log_folder += platform::PATH_SEPARATOR;
    }
}

// A reading of 0 bytes says nothing of why; the status probe is asked then
// only, so a measured reading costs no more than the two probes.
ReadingStatus Session::status_of(uint64_t bytes, int32_t process_id) const {
    if (bytes > 0) {
        return ReadingStatus::measured;
    }
    return probes_.status ? probes_.status(process_id) : ReadingStatus::no_such_process;
}

Reading Session::start(const SessionSettings& settings) {
    settings_ = settings;
    running_ = true;
    state_.series_capacity = settings.series_capacity;
    pace_.start(settings.interval_ms, platform::system_time_count());
    return initial_reading();
}

Reading Session::retarget(int32_t process_id) {
    settings_.process_id = process_id;
    clear_series(state_);
    return initial_reading();
}

void Session::restart_pace() { pace_.start(settings_.interval_ms, platform::system_time_count()); }

Reading Session::initial_reading() {
    const int32_t process_id = settings_.process_id;
    identity_ = probes_.identity ? probes_.identity(process_id) : 0;
    const uint64_t bytes = probes_.private_working_set_bytes ? probes_.private_working_set_bytes(process_id) : 0;
    process_name_ = probes_.executable_name_of_process ? probes_.executable_name_of_process(process_id)
                                                       : std::string();
    Reading reading;
    reading.initial = true;
    reading.process_id = process_id;
    reading.status = status_of(bytes, process_id);
    // The start floors where the tick rounds: 1536 bytes are 1 KB here, 2 KB in a tick.
    reading.memory_kb = floor_to_int(static_cast<double>(bytes) / 1024.0);
    state_.memory_max_kb = reading.memory_kb;
    state_.memory_min_kb = reading.memory_kb;
    // The memory reading goes in before the CPU probe is asked.
    const bool keep_series = settings_.series_capacity > 0;
    if (keep_series) {
        state_.memory_series.append(static_cast<double>(reading.memory_kb));
    }
    reading.cpu_percent =
        round_to_decimals(probes_.cpu_usage_percent ? probes_.cpu_usage_percent(process_id) : CPU_NO_READING, 2);
    if (keep_series) {
        state_.cpu_series.append(reading.cpu_percent);
    }
    // The initial record is written whatever was read: it opens the run's log.
    reading.record = initial_record_for_pane(reading.memory_kb, reading.cpu_percent);
    record(reading, initial_record_for_log(reading.memory_kb, reading.cpu_percent));
    return reading;
}

Reading Session::tick() {
    Reading reading;
    if (pace_.note(platform::system_time_count())) {
        reading.short_rate = pace_.found_rate();
    }
    const int32_t process_id = settings_.process_id;
    reading.process_id = process_id;
    const uint64_t bytes = probes_.private_working_set_bytes ? probes_.private_working_set_bytes(process_id) : 0;
    // Asked after the reading: while the id names the same process as at the
    // start, that process lived through the reading, and the reading is its.
    if (identity_ != 0 && bytes > 0) {
        const uint64_t identity = probes_.identity(process_id);
        if (identity != identity_) {
            reading.status = identity == 0 ? status_of(0, process_id) : ReadingStatus::replaced;
            if (reading.status == ReadingStatus::measured || reading.status == ReadingStatus::access_denied) {
                reading.status = ReadingStatus::replaced;  // a new process came and went in between
            }
            return reading;  // not the run's process: nothing is stored or recorded
        }
    }
    const int32_t memory_kb = truncate_to_int32(round_to_decimals(static_cast<double>(bytes) / 1024.0, 0));
    // Every reading widens the extremes, also the failed one of 0 KB.
    widen_memory_extremes(state_, memory_kb);
    if (memory_kb <= 0) {
        reading.status = status_of(bytes, process_id);
        return reading;  // nothing is stored or recorded
    }
    reading.memory_kb = memory_kb;

    bool evict = false;
    const int32_t count = state_.memory_series.count();
    if (static_cast<double>(count + 1) - static_cast<double>(state_.series_capacity) >= -TOLERANCE &&
        count > 0) {
        evict = touches_memory_extreme(state_, state_.memory_series[0]);
        remove_oldest_pair(state_);
    }

    reading.cpu_percent =
        round_to_decimals(probes_.cpu_usage_percent ? probes_.cpu_usage_percent(process_id) : CPU_NO_READING, 2);

    if (settings_.change_only) {
        if (std::fabs(state_.last_recorded_cpu - reading.cpu_percent) <= TOLERANCE &&
            memory_kb == state_.last_recorded_memory_kb) {
            return reading;  // unchanged: the removed pair stays removed, no recompute
        }
        state_.last_recorded_cpu = reading.cpu_percent;
        state_.last_recorded_memory_kb = memory_kb;
    }

    if (settings_.series_capacity > 0) {
        append_pair(state_, reading.cpu_percent, memory_kb);
        if (evict) {
            recompute_memory_extremes(state_);
        }
    }
    reading.record = tick_record(memory_kb, reading.cpu_percent);
    record(reading, reading.record);
    return reading;
}

int64_t Session::stop() {
    const int64_t unwritten = close_log(state_);
    state_.log_file = NO_LOG_FILE;
    clear_series(state_);
    running_ = false;
    return unwritten;
}

void Session::record(Reading& reading, const std::string& log_text) {
    reading.recorded = true;
    if (settings_.write_log) {
        reading.log = write_record_to_log(state_, log_text, settings_.process_id_text, clock_);
    }
}

}  // namespace tessivo
