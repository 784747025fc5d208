#pragma once
// Each place a run's readings go is an Output of its own: the log's messages
// (log_output.h), the lines on standard output (reading_lines.h), the CSV
// (csv_output.h), the metrics file (metrics_output.h) and the status line on a
// terminal (status_output.h). The closing summary is written once, at the end
// (summary_output.h).
#include <memory>
#include <vector>

#include "probes/platform.h"
#include "watch/target.h"

namespace tessivo::watch {

class Output {
public:
    virtual ~Output() = default;

    // A target began to read a process; `first` is its first reading, which
    // reading() gets next.
    virtual void begun(const Target& target, const Reading& first) {
        (void)target;
        (void)first;
    }
    // A measured reading that some output writes (recorded in the log, or a
    // figure besides memory read), taken at `time`, `elapsed_seconds` into the
    // run; false when the run must end (standard output went away).
    virtual bool reading(const Target& target, const Reading& reading, const platform::LocalTime& time,
                         double elapsed_seconds) {
        (void)target;
        (void)reading;
        (void)time;
        (void)elapsed_seconds;
        return true;
    }
    // A target whose process ended is let go of: what the output holds of it goes.
    virtual void ended(const Target& target) { (void)target; }
    // Every live target has been read at this interval, and newcomers begun
    // (also once at the start).
    virtual void round(const std::vector<std::unique_ptr<Target>>& targets, int64_t now) {
        (void)targets;
        (void)now;
    }
    // The run is over: what is left to write before the summary.
    virtual void finish() {}
};

}  // namespace tessivo::watch
