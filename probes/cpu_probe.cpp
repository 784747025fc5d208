/*
 * Turns a process's kernel and user times into a percent of the whole machine by comparing them
 * against a stored baseline. cpu_usage_percent reads the processor count, clock and process times,
 * then claims the baseline for that process, clearing it if another process held it.
 * next_cpu_reading then stores or advances the baseline. The first reading after a claim only
 * stores it and returns CPU_BASELINE_TAKEN, and later readings give percents.
 */
#include "probes/cpu_probe.h"

#include "probes/platform.h"

namespace tessivo {

int64_t filetime_to_count(FileTime time) {
    // The high word shifted by 32 and joined with the low word: high 1 and low 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
}

double next_cpu_reading(CpuBaseline& baseline, int64_t kernel_time, int64_t user_time,
                        int32_t processor_count, int64_t now) {
    const auto process_time = static_cast<int64_t>(
        (static_cast<double>(kernel_time) + static_cast<double>(user_time)) /
        static_cast<double>(processor_count));
    // A 0 in either field means that there is no baseline yet.
    if (baseline.process_time == 0 || baseline.system_time == 0) {
        baseline.process_time = process_time;
        baseline.system_time = now;
        return CPU_BASELINE_TAKEN;
    }
    const auto d_process = static_cast<int64_t>(static_cast<double>(process_time) -
                                                static_cast<double>(baseline.process_time));
    const auto d_system = static_cast<int64_t>(static_cast<double>(now) -
                                               static_cast<double>(baseline.system_time));
    // A zero interval would divide by zero, so the baseline is left as it was and the next call
    // measures from it.
    if (d_system == 0) {
        return CPU_NO_READING;
    }
    // Example: kernel 3,000,000 plus user 1,000,000 over 4 processors gives 1,000,000. Against a
    // baseline of 500,000 and a clock step of 5,000,000, that is 10 percent.
    const double result = (static_cast<double>(d_process) * 100.0) / static_cast<double>(d_system);
    baseline.process_time = process_time;
    baseline.system_time = now;
    return result;
}

bool claim_baseline(CpuBaseline& baseline, int32_t process_id, uint64_t process_start) {
    if (baseline.process_id == process_id && baseline.process_start == process_start) {
        return true;
    }
    baseline.process_time = 0;
    baseline.system_time = 0;
    baseline.process_id = process_id;
    baseline.process_start = process_start;
    return false;
}

CpuBaseline& cpu_baseline() {
    static CpuBaseline baseline;
    return baseline;
}

double cpu_usage_percent(int32_t process_id) { return cpu_usage_percent(cpu_baseline(), process_id); }

double cpu_usage_percent(CpuBaseline& baseline, int32_t process_id) {
    const int32_t processor_count = platform::processor_count();
    if (processor_count <= 0) {
        return CPU_NO_READING;
    }
    // The system time is read before the process, as the baseline was.
    const int64_t now = platform::system_time_count();
    // Tells this process from an earlier one that had the same id; 0 means
    // that there is no such process.
    const uint64_t process_start = platform::process_identity(process_id);
    platform::ProcessTimes times;
    if (process_start == 0 || !platform::read_process_times(process_id, times)) {
        return CPU_NO_READING;
    }
    // Its result is not needed, because a cleared baseline makes next_cpu_reading store a new one.
    claim_baseline(baseline, process_id, process_start);
    return next_cpu_reading(baseline, times.kernel, times.user, processor_count, now);
}

}  // namespace tessivo
