#include "watch/name_targets.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "probes/process_match.h"
#include "text/terminal_text.h"
#include "watch/terminal.h"
#include "watch/time_counts.h"
#include "watch/watcher.h"

namespace tessivo::watch {

namespace {

// The time between two looks for processes of a name, when the readings come
// more often: a look lists every process (some 4 ms of CPU among 160). A
// name's next process is looked for more often than newcomers beside those
// already watched (--all): looked for every half second, they cost a watch of
// two idle processes nine times its readings' CPU.
constexpr int64_t LOOKUP_GAP = 500 * COUNTS_PER_MS;
constexpr int64_t NEWCOMER_GAP = 2000 * COUNTS_PER_MS;

// "1234 (redis-server), 1240 (redis-server) of user redis; 2001 (redis-server) of user ann"
std::string others_text(std::vector<FoundProcess> others) {
    std::stable_sort(others.begin(), others.end(),
                     [](const FoundProcess& a, const FoundProcess& b) { return a.user < b.user; });
    std::string text;
    for (std::size_t at = 0; at < others.size(); ++at) {
        if (at == 0 || others[at - 1].user != others[at].user) {
            text += (at == 0 ? "of user " : "; of user ") + escape_for_terminal(platform::user_name(others[at].user)) + ": ";
        } else {
            text += ", ";
        }
        text += std::to_string(others[at].process_id) + " (" + escape_for_terminal(others[at].name) + ")";
    }
    return text;
}

// The processes of a name or a pattern that a run may watch: the watcher's
// own user's and those --user asks for.
class NameSearch {
public:
    explicit NameSearch(const WatchOptions& options)
        : options_(options),
          wanted_(!options.name.empty() ? "named " + in_quotes(options.name) : "matching " + in_quotes(options.match)) {
        std::string ignored;  // the command line's check compiled it already
        if (!options.match.empty()) {
            pattern_ = platform::compile_pattern(options.match, ignored);
        }
        users_ = options.users;
        if (const platform::UserId own = platform::own_user(); own != platform::NO_USER) {
            users_.insert(users_.begin(), own);
        }
        std::sort(users_.begin(), users_.end());
        users_.erase(std::unique(users_.begin(), users_.end()), users_.end());
    }

    // "named 'x'", "matching 'x'": what the processes looked for are.
    const std::string& wanted() const { return wanted_; }
    int64_t looked_at() const { return looked_at_; }

    // The processes that no target reads now and can be watched, the oldest
    // first; only `user`'s when one is given (a restart is the same user's).
    // Before any target, the first look that finds none says why.
    std::vector<FoundProcess> look(const std::vector<std::unique_ptr<Target>>& targets, platform::UserId user,
                                   int64_t now) {
        looked_at_ = now;
        ProcessQuery query{options_.name, pattern_.get(), users_};
        if (user != platform::NO_USER) {
            query.users = {user};
        }
        const SearchResult result = find_processes(query, [&](int32_t process_id) {
            return std::any_of(targets.begin(), targets.end(), [&](const auto& target) {
                return target->live && target->process_id == process_id;
            });
        });
        std::vector<FoundProcess> found;
        std::string problem;
        for (const FoundProcess& process : result.wanted) {
            const std::string refusal = target_problem(probes_for(options_.children), process.process_id);
            if (refusal.empty()) {
                found.push_back(process);
            } else if (problem.empty()) {
                problem = refusal;
            }
        }
        // Told once, before the first process; an end tells its own wait.
        if (found.empty() && !wait_told_ && targets.empty()) {
            wait_told_ = true;
            const std::string whose = query.users.empty() ? std::string() : " " + users_text(query.users);
            say("no process " + wanted_ + whose +
                (!problem.empty()        ? " can be watched (" + problem + ")"
                 : result.others.empty() ? " runs"
                                         : "; " + others_text(result.others) + " (--user takes a user's processes)") +
                "; waiting for one to start (Ctrl-C to stop)");
        }
        return found;
    }

private:
    const WatchOptions& options_;
    std::string wanted_;
    platform::Pattern pattern_;
    std::vector<platform::UserId> users_;
    int64_t looked_at_ = 0;
    bool wait_told_ = false;
};

// What both kinds of name targets share: the search, and when it looks again.
class NameTargets : public TargetSet {
public:
    explicit NameTargets(TargetContext context) : TargetSet(std::move(context)), search_(context_.options) {}

    // A watch that never found a process of the name says so; asked for a
    // verdict (--fail-on), it fails: nothing was judged, and a CI job must
    // not pass on a service that never started or a name mistyped.
    void finish(EndReason, double duration_seconds, int& exit_status) override {
        if (added_ > 0) {
            return;
        }
        const WatchOptions& options = context_.options;
        const bool verdict_asked = options.fail_on_growing || options.fail_on_shrinking;
        say("no process " + search_.wanted() + " ran during the watch of " + duration_text(duration_seconds) +
            (verdict_asked ? ": nothing to judge for --fail-on" : ""));
        if (verdict_asked && exit_status == 0) {
            exit_status = EXIT_RUN_FAILED;
        }
    }

    bool start(int64_t now, const Begun& begun) override {
        context_.start = now;
        return adopt(now, begun);
    }
    bool look_again(int64_t now, const Begun& begun) override {
        const int64_t interval = static_cast<int64_t>(context_.options.interval_ms) * COUNTS_PER_MS;
        const int64_t gap = std::max(interval, any_live() ? NEWCOMER_GAP : LOOKUP_GAP);
        if (!looks_beside_live() && any_live()) {
            return true;
        }
        return now - search_.looked_at() < gap || adopt(now, begun);
    }
    bool ends_with_its_targets() const override { return false; }

protected:
    // Whether newcomers are looked for while some target is live.
    virtual bool looks_beside_live() const = 0;
    // Begins to watch what the search finds now; false when the run must end.
    virtual bool adopt(int64_t now, const Begun& begun) = 0;

    NameSearch search_;
};

// The oldest process of the name, and after it ends the next one of the same
// user: one target, one log, one summary with a line for each earlier process.
class FollowedName : public NameTargets {
public:
    using NameTargets::NameTargets;

    void ended(Target& target, ReadingStatus status, int64_t now) override {
        target.end(status, now);
        if (!target.ended.empty()) {
            say(target.ended + "; waiting for the next process " + search_.wanted() + " " + users_text({target.user}));
        }
    }

private:
    bool looks_beside_live() const override { return false; }

    bool adopt(int64_t now, const Begun& begun) override {
        const platform::UserId user = targets_.empty() ? platform::NO_USER : targets_.front()->user;
        const std::vector<FoundProcess> found = search_.look(targets_, user, now);
        if (found.empty()) {
            return true;
        }
        const FoundProcess& oldest = found.front();
        Target& target = targets_.empty() ? add(std::to_string(oldest.process_id)) : *targets_.front();
        if (target.live) {
            return true;
        }
        if (found.size() > 1 && !target.started) {
            std::vector<int32_t> ids;
            for (const FoundProcess& process : found) {
                ids.push_back(process.process_id);
            }
            const WatchOptions& options = context_.options;
            say(std::to_string(found.size()) + " processes " +
                (options.name.empty() ? "match " + in_quotes(options.match) : "are " + search_.wanted()) + ": " +
                id_list_text(ids) + "; watching the oldest, " + std::to_string(oldest.process_id) +
                " (give a PID to watch another, or --all to watch every one)");
        }
        target.user = oldest.user;
        return begun(target, target.begin(oldest.process_id, now), now);
    }
};

// Every process of the name, each a target of its own from its start to its
// end, after which it is let go of: processes that come and go all day cost
// no more than those that run now.
class EveryOfName : public NameTargets {
public:
    using NameTargets::NameTargets;

    std::vector<Target*> ended_targets() const override {
        std::vector<Target*> ended;
        for (const auto& target : targets_) {
            if (target->started && !target->live) {
                ended.push_back(target.get());
            }
        }
        return ended;
    }

private:
    bool looks_beside_live() const override { return true; }

    bool adopt(int64_t now, const Begun& begun) override {
        for (const FoundProcess& process : search_.look(targets_, platform::NO_USER, now)) {
            Target& target = add(std::to_string(process.process_id), process.user);
            if (!begun(target, target.begin(process.process_id, now), now)) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<TargetSet> name_targets(TargetContext context) {
    if (context.options.all) {
        return std::make_unique<EveryOfName>(std::move(context));
    }
    return std::make_unique<FollowedName>(std::move(context));
}

}  // namespace tessivo::watch
