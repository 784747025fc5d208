#pragma once
// One run of the watcher from its start to its exit status: what it watches
// (a TargetSet), where the readings go (the outputs), and the clock between
// them, which keeps the readings on one grid of intervals.
#include <cstdint>
#include <optional>
#include <vector>

#include "probes/platform.h"
#include "watch/outputs.h"
#include "watch/reading_lines.h"
#include "watch/status_output.h"
#include "watch/summary_output.h"
#include "watch/target_set.h"

namespace tessivo::watch {

// The logs' time stamps, the terminal's and the CSV's are one reading of the
// clock, taken when a log first asks for it: one for every round of readings.
class RoundClock {
public:
    // The clock the targets' sessions stamp their entries with.
    Clock clock();
    // The round's time, or now when no log has asked for it yet.
    platform::LocalTime time() const;
    void next_round() { time_.reset(); }

private:
    std::optional<platform::LocalTime> time_;
};

struct WatchParts {
    TargetSet& targets;
    RoundClock& round;
    // In the order a reading goes through them; the status line among them.
    std::vector<Output*> outputs;
    StatusOutput& status;
    const StandardOutput& standard;  // why the run ended, when it could not be written
};

class Watch {
public:
    Watch(const WatchOptions& options, WatchParts parts);
    // The exit status.
    int run();

private:
    // Waits until `wake`; false when the run must end first.
    bool wait_until(int64_t wake);
    // Reads each live target once; false when the run must end.
    bool read_targets();
    // Hands a target's measured reading to the outputs; false when the run must end.
    bool take(Target& target, const Reading& reading, int64_t taken_at);
    // Lets go of the targets whose process ended, once the outputs took their
    // leave of them: their logs closed, their summaries kept.
    void let_go_of_ended(int64_t now);
    void round(int64_t now);
    int finish();

    const WatchOptions& options_;
    WatchParts parts_;
    Begun begun_;
    SummaryOutput summary_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    EndReason why_ = EndReason::duration;
};

}  // namespace tessivo::watch
