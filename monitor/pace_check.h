#pragma once
// Whether readings come as often as the run's interval asks. A reading that
// takes longer than the interval (a large target read every millisecond)
// delays the next one; the run goes on at the rate it can keep, and this tells
// it once, with that rate.
#include <cstdint>

namespace tessivo {

class PaceCheck {
public:
    // Readings are judged over spans of this length at least, and of at least
    // this many intervals, so that a timer's ordinary jitter is no finding.
    static constexpr int64_t SHORTEST_SPAN_COUNTS = 20'000'000;  // 2 s in 100-ns counts
    static constexpr int32_t INTERVALS_PER_SPAN = 4;
    // A span with fewer readings than this share of those asked is short.
    static constexpr double KEPT_SHARE = 0.75;

    // A run's first reading at `now` (100-ns counts of a clock that never goes
    // back). An interval of 0 or less asks for nothing and nothing is found.
    void start(int32_t interval_ms, int64_t now);
    // One more reading at `now`. True at the first span of the run found short.
    bool note(int64_t now);

    bool found_short() const { return found_short_; }
    // Readings a second over the span found short; 0 when none was.
    double found_rate() const { return found_rate_; }
    // Readings a second from the first reading to the last; 0 before the second.
    double run_rate() const;

private:
    int32_t interval_ms_ = 0;
    int64_t run_start_ = 0;
    int64_t last_ = 0;
    int64_t run_readings_ = 0;  // after the first
    int64_t span_start_ = 0;
    int64_t span_readings_ = 0;
    bool found_short_ = false;
    double found_rate_ = 0.0;
};

}  // namespace tessivo
