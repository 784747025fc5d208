/*
 * Sums memory and CPU over a process and its descendants. The memory reading can leave its list of
 * descendants in a TreeListing, which the CPU reading of the same process takes once, so that the
 * tree is listed only once. The CPU reading reads each process's time between two clock readings
 * and asks start times only of processes the baseline lacks. It then hands the set to
 * next_tree_cpu_reading, the platform-free step, which updates the caller's TreeCpuBaseline in
 * place.
 */
#include "probes/tree_probe.h"

#include <algorithm>
#include <utility>

#include "probes/cpu_probe.h"
#include "probes/memory_probe.h"
#include "probes/platform.h"

namespace tessivo {

uint64_t tree_private_working_set_bytes(int32_t process_id, TreeListing* listing) {
    uint64_t bytes = private_working_set_bytes(process_id);
    // A root that reads 0 returns before any listing, leaving *listing as it was; a descendant
    // that reads 0 adds nothing.
    if (bytes == 0) {
        return 0;
    }
    std::vector<int32_t> descendants = platform::descendant_processes(process_id);
    for (const int32_t descendant : descendants) {
        bytes += private_working_set_bytes(descendant);
    }
    if (listing != nullptr) {
        *listing = TreeListing{process_id, true, std::move(descendants)};
    }
    return bytes;
}

// The baseline is kept sorted by id, so a binary search finds the first entry not below the id; a
// match needs the identity too, so a reused id counts as a new process.
bool baseline_holds(const TreeCpuBaseline& baseline, const ProcessTime& process) {
    const auto found = std::lower_bound(
        baseline.processes.cbegin(), baseline.processes.cend(), process.process_id,
        [](const ProcessTime& entry, int32_t process_id) { return entry.process_id < process_id; });
    return found != baseline.processes.cend() && found->process_id == process.process_id &&
           found->identity == process.identity;
}

double next_tree_cpu_reading(TreeCpuBaseline& baseline, std::vector<ProcessTime> processes,
                             int32_t processor_count, int64_t frame_start, int64_t frame_end) {
    // Sorting lets the loop below walk both lists in step, and keeps the stored baseline sorted
    // for baseline_holds.
    std::sort(processes.begin(), processes.end(),
              [](const ProcessTime& a, const ProcessTime& b) { return a.process_id < b.process_id; });
    if (!baseline.taken) {
        // The first call only stores the processes and the clock; no share can be computed yet.
        baseline = TreeCpuBaseline{true, frame_start, std::move(processes)};
        return CPU_BASELINE_TAKEN;
    }
    const int64_t since = baseline.frame_start;
    const int64_t window = frame_end - since;
    // On any of these the baseline is left unchanged, so the next call still measures from the old
    // frame.
    if (window <= 0 || frame_start <= since || processor_count <= 0) {
        return CPU_NO_READING;
    }
    double used = 0.0;
    // Both lists ascend by id, so one cursor through the baseline serves the whole loop; baseline
    // entries with no current process are stepped over and add nothing.
    auto before = baseline.processes.cbegin();
    for (const ProcessTime& process : processes) {
        while (before != baseline.processes.cend() && before->process_id < process.process_id) {
            ++before;
        }
        const bool seen = before != baseline.processes.cend() &&
                          before->process_id == process.process_id &&
                          before->identity == process.identity;
        if (seen) {
            used += static_cast<double>(std::max<int64_t>(0, process.time - before->time));
        } else if (process.started > 0 && process.started < since && frame_end > process.started) {
            // With since 3000, frame_end 5000 and a start at 1000, a time of 400 is spread over a
            // life of 4000, so 400 × 2000 / 4000 = 200 is counted.
            used += static_cast<double>(process.time) * static_cast<double>(window) /
                    static_cast<double>(frame_end - process.started);
        } else {
            // Started at or after since, or with an unknown start (0): all its time counts.
            used += static_cast<double>(process.time);
        }
    }
    baseline.frame_start = frame_start;
    baseline.processes = std::move(processes);
    // Only the spread-out time of a process the listing missed is an
    // estimate; should it carry the sum beyond the machine, the sum is held there.
    const double most = static_cast<double>(window) * processor_count;
    // With a window of 1000000 and 4 processors, most is 4000000, so 1000000 used gives 25
    // percent.
    return std::min(used, most) * 100.0 / most;
}

namespace {

// The id and identity are filled first; an identity of 0 or a failed read of the times both make
// the process unreadable.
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

double tree_cpu_usage_percent(TreeCpuBaseline& baseline, int32_t process_id, TreeListing* listing) {
    const int32_t processor_count = platform::processor_count();
    if (processor_count <= 0) {
        return CPU_NO_READING;
    }
    // The clock is read on both sides of the whole tree: see next_tree_cpu_reading.
    const int64_t frame_start = platform::system_time_count();
    std::vector<ProcessTime> processes(1);
    // An unreadable root gives no reading and leaves the baseline untouched.
    if (!read_time(process_id, processes.front())) {
        return CPU_NO_READING;
    }
    // A descendant that ended between the listing and its reading is left
    // out; one that started after the listing counts from the next reading.
    std::vector<int32_t> descendants;
    // A listing is taken only when it is for this same process; clearing listed makes it serve one
    // CPU reading, and any other case lists the tree afresh.
    if (listing != nullptr && listing->listed && listing->process_id == process_id) {
        descendants = std::move(listing->descendants);
        listing->listed = false;
    } else {
        descendants = platform::descendant_processes(process_id);
    }
    for (const int32_t descendant : descendants) {
        ProcessTime entry;
        if (read_time(descendant, entry)) {
            processes.push_back(entry);
        }
    }
    // When a process new to the tree started is asked only of those processes.
    if (baseline.taken) {
        // On the first call started stays 0, which next_tree_cpu_reading does not use then.
        for (ProcessTime& process : processes) {
            if (!baseline_holds(baseline, process)) {
                process.started = platform::process_started_at(process.process_id);
            }
        }
    }
    // Read after every process, so all time counted falls before frame_end.
    const int64_t frame_end = platform::system_time_count();
    return next_tree_cpu_reading(baseline, std::move(processes), processor_count, frame_start, frame_end);
}

}  // namespace tessivo
