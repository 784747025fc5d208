#pragma once
// A process together with every process descended from it, as one target:
// its private working set is the sum of theirs, its CPU share the CPU time all
// of them used. The tree is read afresh at every reading.
#include <cstdint>
#include <vector>

namespace tessivo {

// The descendants of a process as one reading listed them: the memory of a
// reading lists them, and its CPU, read just after, takes that list instead
// of listing the tree again.
struct TreeListing {
    int32_t process_id = 0;
    bool listed = false;  // a list waits to be taken
    std::vector<int32_t> descendants;
};

// Private working set of the process and all its descendants, bytes; 0 when
// the process itself cannot be read (a descendant that cannot is left out).
// With `listing`, the list of descendants is left there.
uint64_t tree_private_working_set_bytes(int32_t process_id, TreeListing* listing = nullptr);

// CPU time of one process of the tree at one reading.
struct ProcessTime {
    int32_t process_id = 0;
    uint64_t identity = 0;  // tells it from a later process with the same id
    int64_t time = 0;       // kernel + user, 100-ns units
    int64_t started = 0;    // when it started, system_time_count(); 0: not known (or not asked)
};

// The previous reading of a tree.
struct TreeCpuBaseline {
    bool taken = false;
    int64_t frame_start = 0;             // the clock just before that reading, 100-ns units
    std::vector<ProcessTime> processes;  // sorted by process id
};

// Whether the baseline holds this very process (its id and identity).
bool baseline_holds(const TreeCpuBaseline& baseline, const ProcessTime& process);

// The platform-free step. The processes of a tree are read one after another
// between two readings of the clock, `frame_start` and `frame_end`; every time
// counted lies between the previous reading's frame_start and this one's
// frame_end, which is the time the share is of, so that the share can never
// exceed the machine. Each process counts the time it used since the previous
// reading: a process seen then counts the difference (never below 0); a
// process new since then counts all its time when it started after that
// reading, and otherwise (the previous listing missed it) the part of its
// time that falls after it, spread evenly over its life; a process that has
// ended since counts nothing more, so that the sum never runs backwards. The
// first call takes the baseline (CPU_BASELINE_TAKEN); no time passed gives
// CPU_NO_READING.
double next_tree_cpu_reading(TreeCpuBaseline& baseline, std::vector<ProcessTime> processes,
                             int32_t processor_count, int64_t frame_start, int64_t frame_end);

// Percent of the whole machine used by the process and its descendants since
// the previous call with the same baseline, or a signal value (CPU_NO_READING
// when the process itself cannot be read).
// With `listing`, a list left there for this process is taken instead of
// listing the tree again.
double tree_cpu_usage_percent(TreeCpuBaseline& baseline, int32_t process_id, TreeListing* listing = nullptr);

}  // namespace tessivo
