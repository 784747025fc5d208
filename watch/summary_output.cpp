#include "watch/summary_output.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "watch/run_output.h"
#include "watch/terminal.h"
#include "watch/watcher.h"

namespace tessivo::watch {

namespace {

constexpr double COUNTS_PER_SECOND = 1e7;  // system_time_count() counts 100 ns

// "about 55 readings a second", or "about one reading every 3 seconds".
std::string rate_text(double per_second) {
    if (per_second >= 1.0) {
        return "about " + std::to_string(std::llround(per_second)) + " readings a second";
    }
    if (per_second <= 0.0) {
        return "no reading after the first";
    }
    return "about one reading every " + std::to_string(std::llround(1.0 / per_second)) + " seconds";
}

}  // namespace

bool SummaryOutput::note(Target& target) const {
    bool complete = true;
    if (!target.ended.empty()) {
        target.summary.add_note("ended: " + target.ended);
    }
    if (target.unwritten > 0) {
        // Said at the end as well: the message of the first failure may be long gone.
        const std::string lost = std::to_string(target.unwritten) +
                                 (target.unwritten == 1 ? " reading is" : " readings are") + " not in the log " +
                                 in_quotes(target.log_path);
        say(lost);
        target.summary.add_note("log: " + lost);
        complete = false;
    }
    if (const std::string hint = target.descendants.hint(); !hint.empty()) {
        target.summary.add_note(hint);
    }
    if (target.session.pace().found_short()) {
        target.summary.add_note("interval: " + std::to_string(options_.interval_ms) + " ms could not be kept: " +
                                rate_text(target.session.pace().run_rate()) +
                                " (a reading took longer than the interval)");
    }
    if (!target.earlier.empty()) {
        target.summary.add_note("restarts: " + std::to_string(target.earlier.size()) + " (earlier processes " +
                                id_list_text(target.earlier) + ")");
        for (const std::string& line : target.earlier_lines) {
            target.summary.add_note("earlier: " + line);
        }
    }
    return complete;
}

void SummaryOutput::write(const std::vector<std::unique_ptr<Target>>& targets, int64_t finished,
                          int& exit_status) const {
    const bool several = options_.process_ids.size() > 1 || options_.all;
    std::string verdict_met;  // the verdict that decides the status, if one does
    for (const auto& target : targets) {
        // One target alone is watched for the whole run; each of several from its start to its end.
        const int64_t from = several ? target->began_at : start_;
        const int64_t to = several && target->ended_at != 0 ? target->ended_at : finished;
        const std::vector<std::string> lines =
            target->summary.lines(target->shown, static_cast<double>(to - from) / COUNTS_PER_SECOND);
        for (std::size_t at = 0; at < lines.size(); ++at) {
            if (at == 0) {
                say(lines[at]);
            } else {
                platform::write_text(stderr, "  " + lines[at] + "\n");
            }
        }
        if (verdict_met.empty() && options_.fail_on_growing && target->has_verdict(TrendVerdict::growing)) {
            verdict_met = "growing: " + target->shown;
        }
        if (verdict_met.empty() && options_.fail_on_shrinking && target->has_verdict(TrendVerdict::shrinking)) {
            verdict_met = "shrinking: " + target->shown;
        }
    }
    if (!verdict_met.empty()) {
        // An error, or a started command's failure, already decides the status.
        say("--fail-on " + verdict_met +
            (exit_status == 0 ? " (exit status " + std::to_string(EXIT_VERDICT) + ")" : std::string()));
        if (exit_status == 0) {
            exit_status = EXIT_VERDICT;
        }
    }
}

}  // namespace tessivo::watch
