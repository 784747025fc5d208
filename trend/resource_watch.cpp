/*
 * Reads one process's resources at most once per min_gap_s, feeds each reading to a
 * ResourceTracker, and keeps each resource's latest non-negative value. restart replaces the
 * tracker. figures hands the tracker the reader's limits and the last private figure.
 */
#include "trend/resource_watch.h"

namespace tessivo {

ResourceWatch::ResourceWatch(double min_gap_s) : min_gap_s_(min_gap_s) { restart(); }

void ResourceWatch::restart() {
    tracker_ = std::make_unique<ResourceTracker>(reader_.resources(), reader_.splits_memory());
    followed_ = false;
}

void ResourceWatch::take(int32_t process_id, int64_t memory_kb, double seconds) {
    // The first reading after a restart is always taken. A skipped reading resets latest_, so it
    // shows nothing read.
    if (followed_ && seconds - last_taken_s_ < min_gap_s_) {
        latest_ = ResourceSample();
        return;
    }
    followed_ = true;
    last_taken_s_ = seconds;
    if (memory_kb > 0) last_memory_kb_ = memory_kb;
    latest_ = reader_.read(process_id, memory_kb);
    tracker_->add(seconds, latest_);
    for (std::size_t at = 0; at < RESOURCE_COUNT; ++at) {
        if (latest_.values.value[at] >= 0) kept_.values.value[at] = latest_.values.value[at];
    }
    if (latest_.kinds.kb[0] >= 0) kept_.kinds = latest_.kinds;
}

RunResources ResourceWatch::figures(const Trend& memory_trend) const {
    return tracker_->figures(reader_.limits(), static_cast<double>(reader_.memory_limit_kb()), memory_trend,
                             static_cast<double>(last_memory_kb_));
}

}  // namespace tessivo
