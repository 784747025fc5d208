#include "monitor/resource_reader.h"

#include <algorithm>

#include "probes/platform.h"

namespace tessivo {

namespace {

constexpr double COUNTS_PER_SECOND = 1e7;  // platform::system_time_count() counts 100 ns
// The files named beside the written file pages.
constexpr std::size_t FILES_NAMED = 3;
// A new cost counts this much into the smoothed cost of a read.
constexpr double COST_WEIGHT = 0.3;
// The slow reads and the split spend a tenth of their share of a core when
// that reads them at least every PREFERRED_GAP_S: a watch then costs about a
// tenth of a sampler that walks the target's pages at each reading.
constexpr double FRUGAL_PART = 0.1;

double seconds_now() { return static_cast<double>(platform::system_time_count()) / COUNTS_PER_SECOND; }

}  // namespace

void ReadCadence::note(double now_s, double cost_s) {
    cost_s = std::max(cost_s, 0.0);
    cost_s_ = read_ ? (1.0 - COST_WEIGHT) * cost_s_ + COST_WEIGHT * cost_s : cost_s;
    read_ = true;
    last_s_ = now_s;
    next_s_ = now_s + gap_s();
}

double ReadCadence::gap_s() const {
    return std::min(cost_s_ / frugal_, std::max(PREFERRED_GAP_S, cost_s_ / share_));
}

ResourceReader::ResourceReader(double share)
    : resources_(platform::readable_resources()),
      splits_memory_(platform::memory_kinds_readable()),
      slow_(share, share * FRUGAL_PART),
      split_(share, share * FRUGAL_PART) {}

ResourceSample ResourceReader::read(int32_t process_id, int64_t memory_kb) {
    ResourceSample sample;
    const double start = seconds_now();
    platform::read_quick_resources(process_id, sample.values);
    double now = seconds_now();
    spent_s_ += now - start;
    if (slow_.due(now)) {
        const double slow_start = now;
        platform::read_slow_resources(process_id, sample.values);
        now = seconds_now();
        slow_.note(now, now - slow_start);
        spent_s_ += now - slow_start;
    }
    // The limits change seldom.
    if (limits_read_s_ < 0 || now >= limits_read_s_ + ReadCadence::PREFERRED_GAP_S) {
        const double limits_start = now;
        limits_ = platform::read_resource_limits(process_id);
        // The headroom is of this moment: the limit as a level of this reading's figure.
        memory_limit_kb_ =
            limits_.memory_headroom_kb >= 0 && memory_kb > 0 ? memory_kb + limits_.memory_headroom_kb : -1;
        now = seconds_now();
        limits_read_s_ = now;
        spent_s_ += now - limits_start;
    }
    // The kinds add up to the private figure: while it stands still, so do
    // they (but for pages moving between kinds in equal numbers, which the
    // next move of the figure shows). The split is read again once it moves;
    // until then the last one holds, and is given as often as one is read.
    if (splits_memory_ && split_.due(now)) {
        if (memory_kb != split_memory_kb_) {
            const double split_start = now;
            MemoryKinds kinds;
            if (platform::read_memory_kinds(process_id, kinds, FILES_NAMED)) {
                ++splits_read_;
                last_split_ = std::move(kinds);
                sample.kinds = last_split_;
                split_memory_kb_ = memory_kb;
                split_given_s_ = split_start;
            }
            now = seconds_now();
            split_.note(now, now - split_start);
            spent_s_ += now - split_start;
        } else if (now >= split_given_s_ + split_.gap_s()) {
            sample.kinds = last_split_;
            split_given_s_ = now;
        }
    }
    return sample;
}

}  // namespace tessivo
