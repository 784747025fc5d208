/*
 * Turns each target's finished run into summary text, kept by the target's order until the run's
 * end, and then writes it with any `--fail-on` verdict. `keep` adds the run's notes to the
 * target's summary and renders its lines at once. Only the text and two trend flags are kept, so
 * the target can go. Past `MOST_KEPT`, the earliest summary is dropped, leaving only a count and
 * the first verdict met. `write` and `say_losses` read what `keep` stored, so they come after
 * every target has been kept.
 */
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
    // Rates of one or more are rounded, so 55.4 gives "about 55 readings a second". Lower rates
    // are inverted, so 0.3 gives 1/0.3 ≈ 3.33 and "every 3 seconds".
    if (per_second >= 1.0) {
        return "about " + std::to_string(std::llround(per_second)) + " readings a second";
    }
    if (per_second <= 0.0) {
        return "no reading after the first";
    }
    return "about one reading every " + std::to_string(std::llround(1.0 / per_second)) + " seconds";
}

}  // namespace

void SummaryOutput::keep(Target& target, int64_t now) {
    Kept kept;
    kept.shown = target.shown;
    // Every note goes in before `summary.lines` is called below, because the lines are rendered
    // once and only the text is kept.
    if (!target.ended.empty()) {
        target.summary.add_note("ended: " + target.ended);
    }
    // The loss text is kept apart from the notes as well, so that `say_losses` can repeat it at
    // the run's end.
    if (target.unwritten > 0) {
        kept.lost = std::to_string(target.unwritten) + (target.unwritten == 1 ? " reading is" : " readings are") +
                    " not in the log " + in_quotes(target.log_path);
        target.summary.add_note("log: " + kept.lost);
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
    // Each process from its start to its end: a name's process of several
    // across restarts was watched for its own part of the run.
    const int64_t from = target.began_at;
    // `ended_at` is 0 while the process still runs, so `now` stands for its end. With a start of
    // 2e7 counts and a `now` of 5e7, it was watched for 3 seconds.
    const int64_t to = target.ended_at != 0 ? target.ended_at : now;
    kept.lines = target.summary.lines(target.shown, static_cast<double>(to - from) / COUNTS_PER_SECOND);
    kept.growing = target.has_verdict(TrendVerdict::growing);
    kept.shrinking = target.has_verdict(TrendVerdict::shrinking);
    // Keying by `order` makes the map iterate in the order the targets came, whatever order they
    // ended in.
    kept_[target.order] = std::move(kept);
    // Each `keep` adds one entry, so the map exceeds the cap by at most one, and a single erase
    // restores it.
    if (kept_.size() > MOST_KEPT) {
        forget_earliest();
    }
}

void SummaryOutput::forget_earliest() {
    const Kept& earliest = kept_.begin()->second;
    // Only the first verdict among the forgotten summaries is remembered; later ones only add to
    // the count.
    if (forgotten_verdict_.empty()) {
        forgotten_verdict_ = verdict_met(earliest.shown, earliest.growing, earliest.shrinking);
    }
    ++forgotten_;
    kept_.erase(kept_.begin());
}

bool SummaryOutput::say_losses() const {
    bool complete = true;
    // Only summaries still kept are walked, so a forgotten target's loss is not repeated here.
    for (const auto& [order, kept] : kept_) {
        if (!kept.lost.empty()) {
            say(kept.lost);
            complete = false;
        }
    }
    return complete;
}

std::string SummaryOutput::verdict_met(const std::string& shown, bool growing, bool shrinking) const {
    // Growing is checked first, so a target that both grew and shrank, with both options on,
    // reports growing.
    if (options_.fail_on_growing && growing) {
        return "growing: " + shown;
    }
    if (options_.fail_on_shrinking && shrinking) {
        return "shrinking: " + shown;
    }
    return {};
}

void SummaryOutput::write(int& exit_status) const {
    if (forgotten_ > 0) {
        say(std::to_string(forgotten_) + (forgotten_ == 1 ? " process" : " processes") +
            " that ended earlier are not summed up here (their figures are in their logs)");
    }
    // The forgotten summaries came earliest, so their verdict wins; otherwise it is the first kept
    // target, in order, that meets one.
    std::string verdict = forgotten_verdict_;  // the verdict that decides the status, if one does
    for (const auto& [order, kept] : kept_) {
        for (std::size_t at = 0; at < kept.lines.size(); ++at) {
            if (at == 0) {
                say(kept.lines[at]);
            } else {
                // Lines after a summary's first one bypass `say` and are written indented by two
                // spaces.
                platform::write_text(stderr, "  " + kept.lines[at] + "\n");
            }
        }
        if (verdict.empty()) {
            verdict = verdict_met(kept.shown, kept.growing, kept.shrinking);
        }
    }
    if (!verdict.empty()) {
        // An error, or a started command's failure, already decides the status.
        say("--fail-on " + verdict +
            (exit_status == 0 ? " (exit status " + std::to_string(EXIT_VERDICT) + ")" : std::string()));
        // A nonzero status already set is left unchanged.
        if (exit_status == 0) {
            exit_status = EXIT_VERDICT;
        }
    }
}

}  // namespace tessivo::watch
