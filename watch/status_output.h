#pragma once
// The status line on a terminal (standard error): the run's time, the latest
// figures, the verdict so far and the entries the logs lost, kept up to date
// after each round and each second of a long wait. A reading line written to
// the same terminal takes its place, and it comes back below.
#include "watch/outputs.h"
#include "watch/run_output.h"

namespace tessivo::watch {

class StatusOutput : public Output {
public:
    // The run begins at `start`; the line shows when standard error is a terminal.
    void start(int64_t start);
    bool on() const;
    bool reading(const Target& target, const Reading& reading, const platform::LocalTime& time,
                 double elapsed_seconds) override;
    void round(const std::vector<std::unique_ptr<Target>>& targets, int64_t now) override { show(targets, now); }
    void finish() override;

    void show(const std::vector<std::unique_ptr<Target>>& targets, int64_t now);

private:
    int64_t start_ = 0;
    bool stdout_is_terminal_ = false;
    // The verdict so far: worked out anew every few seconds, as a trend costs more than a reading.
    StatusVerdict verdict_so_far_;
    int64_t verdict_at_ = 0;
};

}  // namespace tessivo::watch
