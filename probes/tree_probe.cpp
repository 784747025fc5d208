#include "probes/tree_probe.h"

#include <algorithm>

#include "probes/cpu_probe.h"
#include "probes/memory_probe.h"
#include "probes/platform.h"

namespace tessivo {

uint64_t tree_private_working_set_bytes(int32_t process_id) {
    uint64_t bytes = private_working_set_bytes(process_id);
    if (bytes == 0) {
        return 0;
    }
    for (const int32_t descendant : platform::descendant_processes(process_id)) {
        bytes += private_working_set_bytes(descendant);
    }
    return bytes;
}

double next_tree_cpu_reading(TreeCpuBaseline& baseline, std::vector<ProcessTime> processes,
                             int32_t processor_count, int64_t now) {
    std::sort(processes.begin(), processes.end(),
              [](const ProcessTime& a, const ProcessTime& b) { return a.process_id < b.process_id; });
    if (!baseline.taken) {
        baseline = TreeCpuBaseline{true, now, std::move(processes)};
        return CPU_BASELINE_TAKEN;
    }
    const int64_t d_system = now - baseline.system_time;
    if (d_system <= 0 || processor_count <= 0) {
        return CPU_NO_READING;
    }
    int64_t used = 0;
    auto before = baseline.processes.cbegin();
    for (const ProcessTime& process : processes) {
        while (before != baseline.processes.cend() && before->process_id < process.process_id) {
            ++before;
        }
        const bool seen = before != baseline.processes.cend() &&
                          before->process_id == process.process_id &&
                          before->identity == process.identity;
        used += seen ? std::max<int64_t>(0, process.time - before->time) : process.time;
    }
    baseline.system_time = now;
    baseline.processes = std::move(processes);
    return static_cast<double>(used) * 100.0 / static_cast<double>(processor_count) /
           static_cast<double>(d_system);
}

namespace {

bool read_time(int32_t process_id, ProcessTime& entry) {
    platform::ProcessTimes times;
    entry.process_id = process_id;
    entry.identity = platform::process_identity(process_id);
    if (entry.identity == 0 || !platform::read_process_times(process_id, times)) {
        return false;
    }
    entry.time = times.kernel + times.user;
    return true;
}

}  // namespace

double tree_cpu_usage_percent(TreeCpuBaseline& baseline, int32_t process_id) {
    const int32_t processor_count = platform::processor_count();
    if (processor_count <= 0) {
        return CPU_NO_READING;
    }
    // The system time is read before the processes, as the baseline was.
    const int64_t now = platform::system_time_count();
    std::vector<ProcessTime> processes(1);
    if (!read_time(process_id, processes.front())) {
        return CPU_NO_READING;
    }
    // A descendant that ended between the listing and its reading is left out.
    for (const int32_t descendant : platform::descendant_processes(process_id)) {
        ProcessTime entry;
        if (read_time(descendant, entry)) {
            processes.push_back(entry);
        }
    }
    return next_tree_cpu_reading(baseline, std::move(processes), processor_count, now);
}

}  // namespace tessivo
