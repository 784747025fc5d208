/*
 * Builds and drives a run's set of targets: processes given by id, a command the run starts, or
 * processes found by name. Each set owns its targets through `unique_ptr`s and numbers them from a
 * counter in `add`. `start` adds targets and hands each first reading to the `begun` callback. For
 * a started command, `prepare` launches the program before `start` reads it, and `finish` waits
 * for it so that its exit status becomes the run's. `ended`, `let_go`, `stop` and `target_problem`
 * serve every kind of set.
 */
#include "watch/target_set.h"

#include <algorithm>

#include "probes/platform.h"
#include "watch/name_targets.h"
#include "watch/terminal.h"
#include "watch/time_counts.h"
#include "watch/watcher.h"

namespace tessivo::watch {

namespace {

// Running processes given by their ids: the run is over once all have ended.
class GivenProcesses : public TargetSet {
public:
    using TargetSet::TargetSet;

    bool start(int64_t now, const Begun& begun) override {
        const WatchOptions& options = context_.options;
        // The run's time is counted from the first round, which is the base of each target's
        // `elapsed`.
        context_.start = now;
        for (std::size_t at = 0; at < options.process_ids.size(); ++at) {
            Target& target = add(options.process_id_texts[at]);
            // A false from `begun` stops the run from adding the remaining ids; targets already
            // added stay in the set.
            if (!begun(target, target.begin(options.process_ids[at], now), now)) {
                return false;
            }
        }
        return true;
    }
};

// The file name of a command word: "python3" of "/usr/bin/python3".
std::string command_name(const std::string& word) {
    // The last separator is the one that counts: "/usr/bin/python3" gives "python3", and a word
    // without a separator is returned unchanged.
    const std::size_t slash = word.rfind(platform::PATH_SEPARATOR);
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

// What ended the command, as the wait for it told: a signal (0: none) or an exit code.
std::string exit_status_text(int32_t status, int32_t signal) {
    if (signal != 0) {
        return "was ended by signal " + std::to_string(signal) + " (exit status " + std::to_string(status) + ")";
    }
    return "exited with status " + std::to_string(status);
}

// Waits for a started program that the run no longer watches, passing a stop
// request on to it, and returns its exit status; `signal` as wait_for_program gives it.
int32_t collect_program(int32_t process_id, bool stop_requested, int32_t& signal) {
    // The loop sleeps in one-hour waits. Each wake checks for a stop request and for the program's
    // end again.
    while (!stop_requested && !platform::program_ended(process_id)) {
        // Woken at once by the program's end or a stop request.
        platform::sleep_until(platform::system_time_count() + 3600 * COUNTS_PER_SECOND);
        stop_requested = platform::stop_requested();
    }
    // A stop request is passed on only to a program still running, and the wait that follows then
    // collects its exit.
    if (stop_requested && !platform::program_ended(process_id)) {
        platform::pass_stop_request(process_id);
    }
    return platform::wait_for_program(process_id, &signal);
}

// A command the run starts and watches until it ends; its exit status is the run's.
class StartedCommand : public TargetSet {
public:
    explicit StartedCommand(TargetContext context) : TargetSet(std::move(context)) {
        // `front()` needs a non-empty command, which holds because `target_set` makes this set
        // only when the command is non-empty.
        context_.command_name = command_name(context_.options.command.front());
    }

    bool prepare(std::string& problem, int& status) override {
        std::string error;
        bool not_found = false;
        command_id_ = platform::start_program(context_.options.command, error, not_found);
        // An id of 0 means the start failed. `not_found` decides which exit status reports it.
        if (command_id_ == 0) {
            problem = "cannot run " + in_quotes(context_.options.command.front()) + ": " + error;
            status = not_found ? EXIT_NOT_FOUND : EXIT_CANNOT_RUN;
            return false;
        }
        return true;
    }
    bool start(int64_t now, const Begun& begun) override {
        context_.start = now;
        // The log's name carries the command's process id, as text.
        Target& target = add(std::to_string(command_id_));
        return begun(target, target.begin(command_id_, now), now);
    }
    bool program_ended() const override { return platform::program_ended(command_id_); }
    void finish(EndReason why, double, int& exit_status) override {
        // The notice is given only when the run ended for some other reason and the program is
        // still running.
        if (why != EndReason::target_ended && why != EndReason::stopped && !platform::program_ended(command_id_)) {
            say("the run has ended; waiting for the command to end (Ctrl-C passes on to it)");
        }
        int32_t signal = 0;
        // The command's own exit status replaces whatever the run had set.
        exit_status = collect_program(command_id_, why == EndReason::stopped, signal);
        say("the command " + exit_status_text(exit_status, signal));
    }

private:
    int32_t command_id_ = 0;
};

}  // namespace

void TargetSet::ended(Target& target, ReadingStatus status, int64_t now) {
    target.end(status, now);
    // `end` leaves `ended` empty for a started command's normal end, so nothing is said here;
    // `finish` reports its exit instead.
    if (!target.ended.empty()) {
        say(target.ended);
    }
}

bool TargetSet::any_live() const {
    return std::any_of(targets_.begin(), targets_.end(), [](const auto& target) { return target->live; });
}

void TargetSet::stop() {
    for (const auto& target : targets_) {
        target->stop();
    }
}

void TargetSet::let_go(const Target& target) {
    // Targets are matched by address. Erasing destroys the target, so references to it are invalid
    // afterwards.
    std::erase_if(targets_, [&](const auto& kept) { return kept.get() == &target; });
}

Target& TargetSet::add(std::string process_id_text, platform::UserId user) {
    // `added_` only grows, so orders are never reused after `let_go`, and the summary's keys stay
    // distinct.
    targets_.push_back(std::make_unique<Target>(context_, std::move(process_id_text), user, added_++));
    return *targets_.back();
}

std::string target_problem(const Probes& probes, int32_t process_id) {
    const std::string id = std::to_string(process_id);
    const TargetCheck check = check_target(probes, process_id);
    switch (check.problem) {
        case TargetProblem::none:
            return {};
        case TargetProblem::no_such_process:
            return "no process has the id " + id;
        case TargetProblem::thread: {
            const std::string owner = std::to_string(check.process_id);
            return id + " is the id of a thread of process " + owner + ", not of a process; give " + owner;
        }
        case TargetProblem::access_denied:
            return "cannot read process " + id + ": permission denied";
        case TargetProblem::ended:
            return "process " + id + " has already ended";
        // `no_memory` breaks out to the message after the switch.
        case TargetProblem::no_memory:
            break;
    }
    return "process " + id + " has no memory of its own to watch (a kernel thread?)";
}

std::unique_ptr<TargetSet> target_set(TargetContext context) {
    const WatchOptions& options = context.options;
    // A command takes precedence over a name, and a name over given ids.
    if (!options.command.empty()) {
        return std::make_unique<StartedCommand>(std::move(context));
    }
    if (by_name(options)) {
        return name_targets(std::move(context));
    }
    return std::make_unique<GivenProcesses>(std::move(context));
}

}  // namespace tessivo::watch
