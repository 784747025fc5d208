#include "watch/target.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "probes/process_name.h"
#include "text/terminal_text.h"
#include "trend/resource_trend.h"
#include "watch/terminal.h"

namespace tessivo::watch {

namespace {

constexpr double COUNTS_PER_SECOND = 1e7;  // system_time_count() counts 100 ns
constexpr int64_t NAME_GAP = 10'000'000;    // one second in those counts

}  // namespace

Probes probes_for(bool children) {
    Probes probes = real_probes();
    if (children) {
        auto baseline = std::make_shared<TreeCpuBaseline>();
        // The tree is listed once a reading, by its memory.
        auto listing = std::make_shared<TreeListing>();
        probes.private_working_set_bytes = [listing](int32_t process_id) {
            return tree_private_working_set_bytes(process_id, listing.get());
        };
        probes.cpu_usage_percent = [baseline, listing](int32_t process_id) {
            return tree_cpu_usage_percent(*baseline, process_id, listing.get());
        };
    }
    return probes;
}

std::string shown_target(int32_t process_id, const std::string& name, platform::UserId user, bool children) {
    std::string shown = "process " + std::to_string(process_id);
    if (!name.empty()) {
        shown += " (" + escape_for_terminal(name) + ")";
    }
    if (user != platform::NO_USER) {
        shown += " of user " + escape_for_terminal(platform::user_name(user));
    }
    return children ? shown + " with its descendants" : shown;
}

Target::Target(const TargetContext& context, std::string process_id_text, platform::UserId user, uint64_t order)
    : session(probes_for(context.options.children), context.clock),
      order(order),
      process_id_text(std::move(process_id_text)),
      user(user),
      context_(context) {
    session.set_log_folder(context.log_folder);
    begin_summary();
}

// A summary of its own for the process now watched, with the trends of
// what it holds besides its memory.
void Target::begin_summary() {
    resources.restart();
    summary = RunSummary();
    if (!resources.reader().splits_memory()) {
        // Windows: a walk of the address space costs too much to repeat
        // (BENCHMARKS.md) and tells what is committed, not what is resident.
        summary.add_note("memory kinds: not read on this system (the split by kind is read on Linux only)");
    }
    summary.add_part(trend_part([this](const Trend& memory) {
        const RunResources run = resources.figures(memory);
        TrendTail tail{memory_growth_clause(run, memory), resource_lines(run), {}, moving_figures(run, memory)};
        for (const ResourceFigures& figures : run.resources) {
            tail.verdicts.push_back(figures.trend.verdict);  // --fail-on counts them as memory's
        }
        return tail;
    }));
}

void Target::close_summary() {
    const double watched = static_cast<double>(ended_at - began_at) / COUNTS_PER_SECOND;
    const std::vector<std::string> lines = summary.lines(shown, watched);
    std::string line = lines.front().substr(std::string("watched ").size());
    for (std::size_t at = 1; at < lines.size(); ++at) {
        line += "; " + lines[at];
    }
    earlier_lines.push_back(line);
    earlier_growing_ = earlier_growing_ || summary.has_verdict(TrendVerdict::growing);
    earlier_shrinking_ = earlier_shrinking_ || summary.has_verdict(TrendVerdict::shrinking);
    begin_summary();
    earlier.push_back(process_id);
}

Reading Target::begin(int32_t new_process_id, int64_t now) {
    const WatchOptions& options = context_.options;
    if (started) {
        close_summary();
    }
    process_id = new_process_id;
    Reading reading;
    if (!started) {
        SessionSettings settings;
        settings.process_id = process_id;
        settings.process_id_text = process_id_text;
        settings.change_only = options.change_only;
        settings.interval_ms = options.interval_ms;
        reading = session.start(settings);
        log_path = reading.log.path;
        started = true;
    } else {
        session.restart_pace();
        reading = session.retarget(process_id);
    }
    // A started command is named as it was given: at its first moment the
    // process may still be a launcher (env, a shell script) on its way to it.
    // Another is named as a process listing shows it (redis-server, not the
    // redis-check-rdb its file is a link to).
    name = options.command.empty() ? shown_name_of_process(process_id) : context_.command_name;
    if (name.empty()) {
        name = session.process_name();
    }
    name_read_at_ = now;
    shown = shown_target(process_id, name, user, options.children);
    live = true;
    began_at = now;
    ended_at = 0;
    ended.clear();
    if (earlier.empty()) {
        say("watching " + shown + " every " + std::to_string(options.interval_ms) + " ms; log: " +
            in_quotes(log_path));
    } else {
        say(shown + " has started: following it (restart " + std::to_string(earlier.size()) + "); log: " +
            in_quotes(log_path));
    }
    return reading;
}

bool Target::take(const Reading& reading, int64_t now) {
    latest = reading;
    ++readings_total;
    // A process that execs another program takes its name: read again at
    // most once a second, as a program seldom does it and a watch of every
    // process of a name may read thousands.
    if (now - name_read_at_ >= NAME_GAP) {
        name_read_at_ = now;
        // While a process ends its command line reads as nothing, and its
        // name then as the kernel's cut one: no new name.
        std::string latest_name = shown_name_of_process(process_id);
        const bool cut_of_the_name =
            latest_name.size() >= platform::KERNEL_NAME_LIMIT && name.starts_with(latest_name);
        if (!latest_name.empty() && latest_name != name && !cut_of_the_name) {
            name = std::move(latest_name);
            shown = shown_target(process_id, name, user, context_.options.children);
        }
    }
    const double seconds = elapsed(now);
    if (reading.memory_kb > 0) {
        summary.add(seconds, reading.memory_kb, reading.cpu_percent, reading.recorded);
    }
    // What the process holds is read also when its memory could not be
    // (Wine reads no other process's): a probe that cannot measure leaves
    // the others be. Such a reading goes to the CSV alone, with no memory figure.
    resources.take(process_id, std::max(reading.memory_kb, 0), seconds);
    const auto& values = resources.latest().values.value;
    const bool resources_alone = !reading.recorded && reading.memory_kb <= 0 &&
                                 std::any_of(values.begin(), values.end(), [](int64_t value) { return value >= 0; });
    if (!context_.options.children) {
        descendants.sample(reading.process_id, reading.cpu_percent, now);
    }
    return reading.recorded || resources_alone;
}

void Target::end(ReadingStatus status, int64_t now) {
    live = false;
    ended_at = now;
    platform::release_process(process_id);
    const std::string id = std::to_string(process_id);
    switch (status) {
        case ReadingStatus::access_denied:
            ended = "process " + id + " can no longer be read: permission denied";
            break;
        case ReadingStatus::replaced:
            ended = "process " + id + " ended and its id now names another process";
            break;
        default:
            ended = context_.options.command.empty() ? "process " + id + " ended" : std::string();
            break;
    }
}

double Target::elapsed(int64_t at) const { return static_cast<double>(at - context_.start) / COUNTS_PER_SECOND; }

bool Target::has_verdict(TrendVerdict verdict) const {
    return summary.has_verdict(verdict) || (verdict == TrendVerdict::growing && earlier_growing_) ||
           (verdict == TrendVerdict::shrinking && earlier_shrinking_);
}

}  // namespace tessivo::watch
