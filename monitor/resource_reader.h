#pragma once
// Reads what a watched process holds besides its private memory, through the
// platform, at a cadence that keeps the cost of the reads small.
#include <cstdint>
#include <vector>

#include "probes/resources.h"

namespace tessivo {

// When to read again something whose cost grows with the target: at `frugal`
// of one core, but at least every PREFERRED_GAP_S while that stays within
// `share` of one core, never more. Times in seconds on any one clock.
class ReadCadence {
public:
    static constexpr double PREFERRED_GAP_S = 10.0;
    explicit ReadCadence(double share = 0.01) : ReadCadence(share, share) {}
    ReadCadence(double share, double frugal) : share_(share), frugal_(frugal) {}
    bool due(double now_s) const { return !read_ || now_s >= next_s_; }
    // A read ended at `now_s` and took `cost_s`.
    void note(double now_s, double cost_s);
    // Seconds between two reads at the cost seen so far.
    double gap_s() const;
    // When the last read ended; 0 before the first.
    double last_s() const { return last_s_; }

private:
    double share_;
    double frugal_;
    double cost_s_ = 0.0;  // smoothed cost of one read
    double next_s_ = 0.0;
    double last_s_ = 0.0;
    bool read_ = false;
};

// Reads a process's resources through the platform: the quick ones at every
// reading, descriptors and the memory split each at its own cadence, the
// limits every PREFERRED_GAP_S. The split is read again only once the private
// figure has moved since the last split: the kinds add up to that figure, so
// an unchanged figure has an unchanged split, which is given again at the
// split's cadence as this reading's. A run whose memory settles after a
// warm-up thus has kinds over the whole run, and they settle with it.
class ResourceReader {
public:
    explicit ResourceReader(double share = 0.01);
    // `memory_kb`: the private figure of the same reading, for the memory limit.
    ResourceSample read(int32_t process_id, int64_t memory_kb);
    const std::vector<Resource>& resources() const { return resources_; }
    bool splits_memory() const { return splits_memory_; }
    // The last limits read; the memory limit as a level of the private figure.
    const ResourceLimits& limits() const { return limits_; }
    int64_t memory_limit_kb() const { return memory_limit_kb_; }
    // Seconds the reads took so far, of the slow ones and the split.
    double seconds_spent() const { return spent_s_; }
    double slow_gap_s() const { return slow_.gap_s(); }
    double split_gap_s() const { return split_.gap_s(); }
    // How often the split was read (not given again as it held).
    int64_t splits_read() const { return splits_read_; }

private:
    std::vector<Resource> resources_;
    bool splits_memory_ = false;
    ReadCadence slow_;
    ReadCadence split_;
    int64_t split_memory_kb_ = -1;  // the private figure at the last split
    MemoryKinds last_split_;         // the last split read
    double split_given_s_ = 0.0;     // when a split was last given, read or held
    int64_t splits_read_ = 0;
    double limits_read_s_ = -1.0;
    ResourceLimits limits_;
    int64_t memory_limit_kb_ = -1;
    double spent_s_ = 0.0;
};

}  // namespace tessivo
