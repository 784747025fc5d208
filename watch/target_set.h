#pragma once
// What a run watches, and how the set changes while it goes on: processes
// given by their ids, a command it starts, a name's process followed across
// restarts, every process of a name. A set begins and ends its targets and
// says what it watches; the readings' outputs are elsewhere (outputs.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "watch/target.h"

namespace tessivo::watch {

enum class EndReason { duration, target_ended, stopped, output_closed };

// Called with each target as it begins to read a process, and its first
// reading; false when the run must end.
using Begun = std::function<bool(Target&, const Reading&, int64_t now)>;

class TargetSet {
public:
    explicit TargetSet(TargetContext context) : context_(std::move(context)) {}
    TargetSet(const TargetSet&) = delete;
    TargetSet& operator=(const TargetSet&) = delete;
    virtual ~TargetSet() = default;

    // Before the run's start: what must be made first (a command started);
    // false with the line to say and the exit status when it cannot be.
    virtual bool prepare(std::string& problem, int& status) {
        (void)problem;
        (void)status;
        return true;
    }
    // Begins the targets there are at the run's start, `now`; false when the run must end.
    virtual bool start(int64_t now, const Begun& begun) = 0;
    // After an interval's readings: begins what came since; false when the run must end.
    virtual bool look_again(int64_t now, const Begun& begun) {
        (void)now;
        (void)begun;
        return true;
    }
    // A target's process can no longer be read: said now, and kept for its summary.
    virtual void ended(Target& target, ReadingStatus status, int64_t now);
    // Whether the run is over once no target is read any more (a name's next process is waited for).
    virtual bool ends_with_its_targets() const { return true; }
    // The started program has ended (it cuts a wait short).
    virtual bool program_ended() const { return false; }
    // What the run's end says of the set, after the summaries' notes and
    // before the summaries; may set the exit status (a command's passes through).
    virtual void finish(EndReason why, double duration_seconds, int& exit_status) {
        (void)why;
        (void)duration_seconds;
        (void)exit_status;
    }

    // The targets whose process ended and that nothing more will read: each
    // is let go of (let_go) once the outputs have taken their leave of it.
    // Those of a program followed across restarts, or given by id, stay to the end.
    virtual std::vector<Target*> ended_targets() const { return {}; }
    void let_go(const Target& target);

    const std::vector<std::unique_ptr<Target>>& targets() const { return targets_; }
    bool any_live() const;
    // Closes every target's log.
    void stop();

protected:
    Target& add(std::string process_id_text, platform::UserId user = platform::NO_USER);

    TargetContext context_;
    std::vector<std::unique_ptr<Target>> targets_;
    uint64_t added_ = 0;
};

// Why a running process given by its id cannot be watched; empty when it can.
// Nothing is measured for the run here: the CPU baseline is the run's first reading.
std::string target_problem(const Probes& probes, int32_t process_id);

// The targets of a command line: the processes it names by id, the command
// it starts, or the processes of a name or a pattern.
std::unique_ptr<TargetSet> target_set(TargetContext context);

}  // namespace tessivo::watch
