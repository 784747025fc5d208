#pragma once
// The closing summary on standard error: for each target what was watched
// and for how long, its figures and trends, and what its run could not keep
// (why it ended, entries the log lost, a pace it could not hold, earlier
// processes of a restarted program); and the verdict that --fail-on turns
// into the exit status. A target's summary is made once its run is over, at
// its process's end when the target is let go of (--all), else at the run's
// end, and kept as text until the run's end.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "watch/options.h"
#include "watch/target.h"

namespace tessivo::watch {

class SummaryOutput {
public:
    // The summaries kept in full at most; of those that ended before, only
    // how many and their verdicts are kept, so that a watch of processes that
    // come and go all day holds no more than this.
    static constexpr std::size_t MOST_KEPT = 1000;

    explicit SummaryOutput(const WatchOptions& options) : options_(options) {}

    // The target's run is over and its log closed: its summary is made now,
    // with what its run met. `now`: the end of a target still read at the
    // run's end.
    void keep(Target& target, int64_t now);
    // Says again the entries each log lost (the first failure's message may
    // be long gone); false when a log lost any.
    bool say_losses() const;
    // Writes the summaries in the order their targets came, and the --fail-on
    // verdict if one is met; `exit_status` becomes EXIT_VERDICT then, unless
    // it already tells a failure.
    void write(int& exit_status) const;

private:
    struct Kept {
        std::string shown;
        std::vector<std::string> lines;
        std::string lost;  // the entries the log lost; empty: none
        bool growing = false;
        bool shrinking = false;
    };
    // Made room for: the earliest summary goes, its verdicts stay.
    void forget_earliest();
    // "growing: process 12 (x)" when --fail-on asks for a verdict that one met; else empty.
    std::string verdict_met(const std::string& shown, bool growing, bool shrinking) const;

    const WatchOptions& options_;
    std::map<uint64_t, Kept> kept_;  // by the targets' order
    uint64_t forgotten_ = 0;
    std::string forgotten_verdict_;  // the first verdict met among those forgotten
};

}  // namespace tessivo::watch
