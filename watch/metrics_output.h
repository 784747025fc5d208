#pragma once
// The metrics file of a run (--metrics), for the node exporter's textfile
// collector: rewritten after every round of readings with the latest reading
// of each target, and once more at the end with target_up 0. The series of a
// target let go of leave the file; a later process under its id has series
// of its own (a reuse label). A write that fails is told once; the next
// round tries again.
#include <string>
#include <unordered_map>

#include "monitor/metrics.h"
#include "watch/options.h"
#include "watch/outputs.h"

namespace tessivo::watch {

class MetricsOutput : public Output {
public:
    explicit MetricsOutput(const WatchOptions& options);

    // Why the file cannot be written where it is to go; empty when it can (or none is asked for).
    std::string problem() const { return wanted_ ? file_.check() : std::string(); }

    void begun(const Target& target, const Reading& first) override;
    void ended(const Target& target) override;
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
    // How many targets let go of had each id, and the reuse label of a target
    // that came after them under one (1: the first such).
    std::unordered_map<int32_t, int32_t> ended_ids_;
    std::unordered_map<const Target*, int32_t> reuse_;
};

}  // namespace tessivo::watch
