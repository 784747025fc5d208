/*
 * Drives one watch run on a grid of intervals counted from its start. Each round waits for its
 * slot, reads every live target, passes measured readings through the outputs in order, lets go of
 * ended targets, asks the set for new ones and closes the round. A duration, a stop, the program's
 * end, no live target or a closed output ends it, and finish settles the exit status.
 */
#include "watch/watch.h"

#include <algorithm>
#include <limits>

#include "watch/run_output.h"
#include "watch/terminal.h"
#include "watch/time_counts.h"
#include "watch/watcher.h"

namespace tessivo::watch {

namespace {

DateTime date_time_of(const platform::LocalTime& time) {
    return DateTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

}  // namespace

// The first log that asks in a round fixes the time, and later calls reuse it until next_round
// resets it.
Clock RoundClock::clock() {
    return [this] {
        if (!time_) {
            time_ = platform::local_time_now();
        }
        return date_time_of(*time_);
    };
}

platform::LocalTime RoundClock::time() const { return time_ ? *time_ : platform::local_time_now(); }

Watch::Watch(const WatchOptions& options, WatchParts parts)
    : options_(options), parts_(std::move(parts)), summary_(options) {
    begun_ = [this](Target& target, const Reading& first, int64_t now) {
        for (Output* output : parts_.outputs) {
            output->begun(target, first);
        }
        return take(target, first, now);
    };
}

int Watch::run() {
    const int64_t interval = static_cast<int64_t>(options_.interval_ms) * COUNTS_PER_MS;
    start_ = platform::system_time_count();
    end_ = options_.duration_ms > 0 ? start_ + options_.duration_ms * COUNTS_PER_MS
                                    : std::numeric_limits<int64_t>::max();
    parts_.status.start(start_);
    bool running = parts_.targets.start(start_, begun_);
    round(start_);
    int64_t slot = 0;
    while (running) {
        slot = next_slot(start_, interval, slot, platform::system_time_count());
        // Each due time is start_ plus a whole number of intervals, so a round's own work does not
        // push later rounds; with a 1000 ms interval, slot 3 is due 3 s after the start.
        const int64_t due = start_ + slot * interval;
        // The wait stops at end_ when that comes first, and a due time past it then ends the run
        // by duration with no last reading.
        if (!wait_until(std::min(due, end_))) {
            break;
        }
        if (due > end_) {
            why_ = EndReason::duration;
            break;
        }
        parts_.round.next_round();
        // A closed output still lets the ended targets go first; look_again is skipped once
        // running is false.
        running = read_targets();
        const int64_t now = platform::system_time_count();
        let_go_of_ended(now);
        running = running && parts_.targets.look_again(now, begun_);
        // A set that waits for a name's next process keeps the run going with no target live.
        if (running && parts_.targets.ends_with_its_targets() && !parts_.targets.any_live()) {
            why_ = EndReason::target_ended;
            running = false;
        }
        round(now);
    }
    return finish();
}

bool Watch::wait_until(int64_t wake) {
    // A stop request or the started program's end cuts the wait short;
    // another event of the program (stopped, continued) does not.
    // With a status line, the wait wakes each second to keep its time going.
    for (;;) {
        // With a status line the sleep lasts at most a second; an early wake redraws the status
        // and sleeps again.
        const int64_t until =
            parts_.status.on() ? std::min(wake, platform::system_time_count() + COUNTS_PER_SECOND) : wake;
        if (platform::sleep_until(until)) {
            if (until >= wake) {
                return true;
            }
            parts_.status.show(parts_.targets.targets(), platform::system_time_count());
        } else if (platform::stop_requested()) {
            why_ = EndReason::stopped;
            return false;
        } else if (parts_.targets.program_ended()) {
            why_ = EndReason::target_ended;
            return false;
        }
    }
}

bool Watch::read_targets() {
    for (const auto& target : parts_.targets.targets()) {
        if (!target->live) {
            continue;
        }
        const int64_t taken_at = platform::system_time_count();
        const Reading reading = target->read();
        // A failed reading becomes the target's latest, and the set hears of its end at the time
        // taken before the read.
        if (reading.status != ReadingStatus::measured) {
            target->latest = reading;
            parts_.targets.ended(*target, reading.status, taken_at);
        } else if (!take(*target, reading, taken_at)) {
            return false;
        }
    }
    return true;
}

bool Watch::take(Target& target, const Reading& reading, int64_t taken_at) {
    if (!target.take(reading, taken_at)) {
        return true;  // nothing for the outputs
    }
    const platform::LocalTime time = parts_.round.time();
    const double elapsed = target.elapsed(taken_at);
    for (Output* output : parts_.outputs) {
        if (!output->reading(target, reading, time, elapsed)) {
            why_ = EndReason::output_closed;
            return false;
        }
    }
    return true;
}

void Watch::let_go_of_ended(int64_t now) {
    for (Target* target : parts_.targets.ended_targets()) {
        for (Output* output : parts_.outputs) {
            output->ended(*target);
        }
        // The outputs take their leave while the target is whole; then its log closes and its
        // summary is kept before the set releases it.
        target->stop();
        summary_.keep(*target, now);
        parts_.targets.let_go(*target);
    }
}

void Watch::round(int64_t now) {
    for (Output* output : parts_.outputs) {
        output->round(parts_.targets.targets(), now);
    }
}

int Watch::finish() {
    for (Output* output : parts_.outputs) {
        output->finish();
    }
    const int64_t finished = platform::system_time_count();
    // The logs are closed here, whatever comes next; complete unless entries could not go in.
    parts_.targets.stop();
    int exit_status = 0;
    switch (why_) {
        case EndReason::stopped:
            say("stopped");
            break;
        case EndReason::output_closed:
            if (parts_.standard.reader_went_away()) {
                say("standard output was closed; the run ended");
            } else {
                // The readings meant for it are lost: a failure, unless the command's status stands.
                say("cannot write to standard output: " + parts_.standard.error() + "; the run ended");
                exit_status = EXIT_RUN_FAILED;
            }
            break;
        case EndReason::duration:
        case EndReason::target_ended:
            break;
    }
    // The targets still held are summed up at the finish time; those let go earlier were kept when
    // they ended.
    for (const auto& target : parts_.targets.targets()) {
        summary_.keep(*target, finished);
    }
    // Losses in the summaries make the status EXIT_RUN_FAILED, whatever the end reason.
    if (!summary_.say_losses()) {
        exit_status = EXIT_RUN_FAILED;
    }
    // The set sees the status last and may replace it; 25,000,000 counts are passed as 2.5
    // seconds.
    parts_.targets.finish(why_, static_cast<double>(finished - start_) / static_cast<double>(COUNTS_PER_SECOND),
                         exit_status);
    summary_.write(exit_status);
    return exit_status;
}

}  // namespace tessivo::watch
