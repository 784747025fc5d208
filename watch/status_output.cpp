#include "watch/status_output.h"

#include <algorithm>
#include <cstdio>

#include "watch/run_output.h"
#include "watch/terminal.h"
#include "watch/time_counts.h"

namespace tessivo::watch {

namespace {

constexpr int64_t VERDICT_GAP = 2 * COUNTS_PER_SECOND;

}  // namespace

void StatusOutput::start(int64_t start) {
    start_ = start;
    stdout_is_terminal_ = platform::is_terminal(stdout);
    status_line().start();
}

bool StatusOutput::on() const { return status_line().on(); }

bool StatusOutput::reading(const Target&, const Reading& reading, const platform::LocalTime&, double) {
    if (stdout_is_terminal_ && reading.recorded) {
        status_line().clear();  // a reading line goes where the status line stood; it comes back below
    }
    return true;
}

void StatusOutput::finish() { status_line().stop(); }

void StatusOutput::show(const std::vector<std::unique_ptr<Target>>& targets, int64_t now) {
    if (!status_line().on()) {
        return;
    }
    if (now - verdict_at_ >= VERDICT_GAP) {
        verdict_at_ = now;
        std::string word;
        for (const TrendVerdict verdict : {TrendVerdict::steady, TrendVerdict::shrinking, TrendVerdict::growing}) {
            if (std::any_of(targets.begin(), targets.end(),
                            [&](const auto& target) { return target->has_verdict(verdict); })) {
                word = verdict_name(verdict);  // the later in the list, the more it tells
            }
        }
        // What moves is named: of the processes watched now (an earlier
        // process of a restarted program leaves only its verdict's word).
        std::vector<MovingFigure> moving;
        for (const auto& target : targets) {
            if (target->live) {
                const std::vector<MovingFigure> more = target->summary.moving();
                moving.insert(moving.end(), more.begin(), more.end());
            }
        }
        verdict_so_far_ = status_verdict(std::move(moving), word);
    }
    std::vector<StatusFigures> figures;
    int64_t lost = 0;
    for (const auto& target : targets) {
        figures.push_back({target->process_id, target->live, target->latest.memory_kb, target->latest.cpu_percent});
        lost += target->session.state().unwritten_entries;
    }
    const double elapsed = static_cast<double>(now - start_) / static_cast<double>(COUNTS_PER_SECOND);
    status_line().show(status_line_text(elapsed, figures, verdict_so_far_, lost), now);
}

}  // namespace tessivo::watch
