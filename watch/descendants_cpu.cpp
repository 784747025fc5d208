/*
 * Adds up the target's own CPU readings between walks of its process tree. At each walk it pairs
 * their mean with the tree's CPU share, and hint compares the averages of those pairs. A new
 * process id starts everything over.
 */
#include "watch/descendants_cpu.h"

#include <cstdio>

#include "watch/time_counts.h"

namespace tessivo::watch {

void DescendantsCpu::sample(int32_t process_id, double own_percent, int64_t now) {
    if (process_id != process_id_) {
        *this = DescendantsCpu();
        process_id_ = process_id;
    }
    if (own_percent >= 0.0) {
        own_pending_ += own_percent;
        ++own_pending_count_;
    }
    static constexpr int64_t EARLY_LOOKS = 10;
    // The first ten walks come at least a second apart and later ones ten seconds apart; the first
    // call always walks, because last_ is 0.
    const int64_t gap = looks_ < EARLY_LOOKS ? COUNTS_PER_SECOND : 10 * COUNTS_PER_SECOND;
    if (last_ != 0 && now - last_ < gap) {
        return;
    }
    last_ = now;
    ++looks_;
    const double tree = tree_cpu_usage_percent(baseline_, process_id);
    // A pair counts only when the walk gave a value and at least one own reading came in since the
    // last walk.
    if (tree >= 0.0 && own_pending_count_ > 0) {
        tree_sum_ += tree;
        own_sum_ += own_pending_ / static_cast<double>(own_pending_count_);
        ++samples_;
    }
    own_pending_ = 0.0;
    own_pending_count_ = 0;
}

std::string DescendantsCpu::hint() const {
    static constexpr double LEAST_PERCENT = 5.0;  // of all processors
    static constexpr double LEAST_TIMES_OWN = 3.0;
    if (samples_ == 0) {
        return {};
    }
    const double own = own_sum_ / static_cast<double>(samples_);
    const double descendants = tree_sum_ / static_cast<double>(samples_) - own;
    // With own 2 % and tree 12 %, the descendants' 10 % passes both floors (5 % and 3 × 2 = 6 %).
    // With own 4 % the descendants' 8 % is below 12 %, so there is no hint.
    if (descendants < LEAST_PERCENT || descendants < LEAST_TIMES_OWN * own) {
        return {};
    }
    const auto tenths = [](double percent) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", percent);
        return std::string(text);
    };
    return "hint: its descendants used about " + tenths(descendants) + " % of all processors besides its own " +
           tenths(own) + " %: --children adds them";
}

}  // namespace tessivo::watch
