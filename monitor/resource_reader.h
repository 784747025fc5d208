#pragma once
// Reads what a watched process holds besides its private memory, through the
// platform, at a cadence that keeps the cost of the reads small.
#include <cstdint>
#include <vector>

#include "probes/resources.h"

namespace tessivo {

// When to read again something whose cost grows with the target: as soon as
// the reads so far stay within `share` of one core, and never more often
// than asked. Times in seconds on any one clock.
class ReadCadence {
public:
    explicit ReadCadence(double share = 0.01) : share_(share) {}
    bool due(double now_s) const { return !read_ || now_s >= next_s_; }
    // A read ended at `now_s` and took `cost_s`.
    void note(double now_s, double cost_s);
    // Seconds between two reads at the cost seen so far.
    double gap_s() const { return cost_s_ / share_; }

private:
    double share_;
    double cost_s_ = 0.0;  // smoothed cost of one read
    double next_s_ = 0.0;
    bool read_ = false;
};

// Reads a process's resources through the platform: the quick ones at every
// reading, descriptors and the memory split each at its own cadence, the
// limits with the descriptors.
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

private:
    std::vector<Resource> resources_;
    bool splits_memory_ = false;
    ReadCadence slow_;
    ReadCadence split_;
    ResourceLimits limits_;
    int64_t memory_limit_kb_ = -1;
    double spent_s_ = 0.0;
};

}  // namespace tessivo
