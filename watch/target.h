#pragma once
// One watched target: a process given by its id, the started command, or a
// name's process followed across its restarts. It reads its process through a
// session of its own (which writes its log and keeps its CPU baseline) and
// keeps what the summary will say of it; it writes no other output.
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/session.h"
#include "probes/platform.h"
#include "trend/resource_watch.h"
#include "watch/descendants_cpu.h"
#include "watch/options.h"
#include "watch/run_output.h"

namespace tessivo::watch {

// What every target of a run shares.
struct TargetContext {
    const WatchOptions& options;
    std::string log_folder;
    Clock clock;              // one reading of the clock for each round of readings
    int64_t start = 0;        // the run's start, in system_time_count()'s 100-ns counts
    std::string command_name;  // of a started command, as given; empty otherwise
};

class Target {
public:
    // `process_id_text` goes into the log's name: as given, or the first
    // process's id; `order`: the run's targets are numbered as they come.
    Target(const TargetContext& context, std::string process_id_text, platform::UserId user, uint64_t order);
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // Begins to read a process, the target's first or the next of a restarted
    // program (whose entry goes into the same log), and says so; the first reading.
    Reading begin(int32_t process_id, int64_t now);
    // The interval's reading of the process.
    Reading read() { return session.tick(); }
    // Keeps a measured reading for the summary, the metrics and the status
    // line; false when no output has anything to write of it.
    bool take(const Reading& reading, int64_t now);
    // The process can no longer be read: why is kept for the summary, and
    // what was kept open to read it is let go of.
    void end(ReadingStatus status, int64_t now);
    // Closes the log, and keeps how many readings could not go in.
    void stop() { unwritten = started ? session.stop() : 0; }

    // The seconds since the run began, of a time in system_time_count()'s counts.
    double elapsed(int64_t at) const;
    // Whether the summary of this process or of an earlier one has the verdict.
    bool has_verdict(TrendVerdict verdict) const;

    Session session;
    uint64_t order = 0;
    int32_t process_id = 0;
    std::string process_id_text;
    std::string name;   // of the process now watched, as a listing shows it now (it follows an exec)
    std::string shown;  // "process 123 (name)"
    std::string log_path;
    platform::UserId user = platform::NO_USER;  // of a process found by name: a restart is of the same user
    // Read of the watched process itself, also with --children; a figure read
    // only now and then (descriptors, the split) is kept for the metrics until the next read.
    ResourceWatch resources;
    RunSummary summary;  // of the process now watched
    bool started = false;  // the session has begun: the log is open
    bool live = false;     // its process is read at each reading
    int64_t began_at = 0;  // when the process now watched was first read
    int64_t ended_at = 0;  // when it ended; 0 while it runs
    std::string ended;     // why it ended, for the summary
    std::vector<int32_t> earlier;            // the processes of a restarted program, before this one
    std::vector<std::string> earlier_lines;  // what their watch found
    uint64_t readings_total = 0;
    Reading latest;
    DescendantsCpu descendants;  // without --children
    int64_t unwritten = 0;       // readings not in the log, once stopped

private:
    void begin_summary();
    // The ended process's figures go into a line of the summary; the next
    // process begins a summary of its own.
    void close_summary();

    const TargetContext& context_;
    int64_t name_read_at_ = 0;  // when `name` was last read
    bool earlier_growing_ = false;
    bool earlier_shrinking_ = false;
};

// The real probes, or the same summed over the process's descendants; each
// set with a CPU baseline of its own.
Probes probes_for(bool children);

// "process 123 (name)", with " of user redis" for a process found by name
// (whose it is decides whether it is the one meant), and " with its
// descendants" when they count.
std::string shown_target(int32_t process_id, const std::string& name, platform::UserId user, bool children);

}  // namespace tessivo::watch
