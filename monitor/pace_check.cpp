/*
 * Judges reading pace against the run's interval: start resets all state, each note counts a
 * reading and, once a span is long enough, compares its rate with three quarters of the asked
 * rate, reporting only the first short span.
 */
#include "monitor/pace_check.h"

#include <algorithm>

namespace tessivo {

namespace {

constexpr double COUNTS_PER_SECOND = 1e7;
constexpr int64_t COUNTS_PER_MS = 10'000;

}  // namespace

void PaceCheck::start(int32_t interval_ms, int64_t now) {
    *this = PaceCheck();
    interval_ms_ = interval_ms;
    run_start_ = now;
    last_ = now;
    span_start_ = now;
}

bool PaceCheck::note(int64_t now) {
    last_ = now;
    ++run_readings_;
    ++span_readings_;
    if (interval_ms_ <= 0) {
        return false;
    }
    const int64_t span = now - span_start_;
    // With 100 ms, four intervals are 4,000,000 counts (0.4 s), so the 2 s floor wins; with 1000
    // ms the span is 4 s.
    const int64_t shortest = std::max(SHORTEST_SPAN_COUNTS, INTERVALS_PER_SPAN * interval_ms_ * COUNTS_PER_MS);
    if (span < shortest) {
        return false;
    }
    const double rate = static_cast<double>(span_readings_) * COUNTS_PER_SECOND / static_cast<double>(span);
    const double asked = 1000.0 / static_cast<double>(interval_ms_);
    span_start_ = now;
    span_readings_ = 0;
    // Spans still restart after a finding, but no later one is reported.
    if (found_short_ || rate >= KEPT_SHARE * asked) {
        return false;
    }
    found_short_ = true;
    found_rate_ = rate;
    return true;
}

double PaceCheck::run_rate() const {
    const int64_t span = last_ - run_start_;
    return span > 0 ? static_cast<double>(run_readings_) * COUNTS_PER_SECOND / static_cast<double>(span) : 0.0;
}

}  // namespace tessivo
