#pragma once
// The closing summary on standard error: for each target what was watched
// and for how long, its figures and trends, and what its run could not keep
// (why it ended, entries the log lost, a pace it could not hold, earlier
// processes of a restarted program); and the verdict that --fail-on turns
// into the exit status.
#include <cstdint>
#include <memory>
#include <vector>

#include "watch/options.h"
#include "watch/target.h"

namespace tessivo::watch {

class SummaryOutput {
public:
    SummaryOutput(const WatchOptions& options, int64_t start) : options_(options), start_(start) {}

    // Adds what the target's run met to its summary, once its log is closed;
    // entries the log lost are said now as well. False when some were lost.
    bool note(Target& target) const;
    // Writes each target's summary, and the --fail-on verdict if one is met;
    // `exit_status` becomes EXIT_VERDICT then, unless it already tells a failure.
    void write(const std::vector<std::unique_ptr<Target>>& targets, int64_t finished, int& exit_status) const;

private:
    const WatchOptions& options_;
    int64_t start_;
};

}  // namespace tessivo::watch
