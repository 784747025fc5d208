#pragma once
// The metrics file of a run (--metrics), for the node exporter's textfile
// collector: rewritten after every round of readings with the latest reading
// of each target, and once more at the end with target_up 0. A write that
// fails is told once; the next round tries again.
#include <string>

#include "monitor/metrics.h"
#include "watch/options.h"
#include "watch/outputs.h"

namespace tessivo::watch {

class MetricsOutput : public Output {
public:
    explicit MetricsOutput(const WatchOptions& options);

    // Why the file cannot be written where it is to go; empty when it can (or none is asked for).
    std::string problem() const { return wanted_ ? file_.check() : std::string(); }

    void round(const std::vector<std::unique_ptr<Target>>& targets, int64_t now) override;
    void finish() override;

private:
    void note(bool written, const std::string& error);

    MetricsFile file_;
    bool wanted_;
    // A name followed across restarts is one series, without the pid, named by what was asked for.
    bool followed_;
    std::string asked_name_;
    bool failure_told_ = false;
};

}  // namespace tessivo::watch
