#pragma once
// Without --children: how much CPU a target's descendants use besides it,
// read at most once a second for the first ten seconds and every ten seconds
// after (a walk of the tree costs more than a reading, and a watch of many
// processes walks each one's), so that the summary can point a watch of a
// wrapper (timeout, sh -c) whose children do the work to --children.
#include <cstdint>
#include <string>

#include "probes/tree_probe.h"

namespace tessivo::watch {

class DescendantsCpu {
public:
    // `own_percent`: the target's own reading just taken (a signal value
    // counts nothing); `now` in system_time_count()'s counts.
    void sample(int32_t process_id, double own_percent, int64_t now);

    // Empty unless the descendants used clearly more than the target itself.
    std::string hint() const;

private:
    int32_t process_id_ = 0;
    TreeCpuBaseline baseline_;
    int64_t last_ = 0;
    int64_t looks_ = 0;
    double own_pending_ = 0.0;
    int64_t own_pending_count_ = 0;
    double tree_sum_ = 0.0;
    double own_sum_ = 0.0;
    int64_t samples_ = 0;
};

}  // namespace tessivo::watch
