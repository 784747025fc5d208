#pragma once
// The resources of one watched process over a run, as the front-ends take
// them: read through the monitor's reader, followed by the resource trends.
#include <cstdint>
#include <memory>

#include "monitor/resource_reader.h"
#include "probes/resources.h"
#include "trend/resource_trend.h"

namespace tessivo {

// The resources of the process a run watches: read at each reading (or at
// most every `min_gap_s`), followed for their trends until the run watches
// another process, and the latest figure of each kept.
class ResourceWatch {
public:
    // `min_gap_s`: readings closer than this to the last one taken read no
    // resources (0: every reading does).
    explicit ResourceWatch(double min_gap_s = 0.0);
    // Another process, or another run: the trends begin anew.
    void restart();
    // The resources beside a reading of `memory_kb` (its private figure; 0
    // when the reading has none) at `seconds` (on any one clock).
    void take(int32_t process_id, int64_t memory_kb, double seconds);

    // Read at least once since the last restart.
    bool followed() const { return followed_; }
    // The trends, the limits and the time to them, beside the private figure's trend.
    RunResources figures(const Trend& memory_trend) const;
    const ResourceSample& latest() const { return latest_; }  // of the last reading: -1 where not read then
    const ResourceSample& kept() const { return kept_; }      // the latest figure of each
    const ResourceReader& reader() const { return reader_; }

private:
    double min_gap_s_;
    ResourceReader reader_;
    std::unique_ptr<ResourceTracker> tracker_;
    bool followed_ = false;
    double last_taken_s_ = 0.0;
    int64_t last_memory_kb_ = 0;
    ResourceSample latest_;
    ResourceSample kept_;
};

}  // namespace tessivo
