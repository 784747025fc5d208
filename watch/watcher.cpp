#include "watch/watcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/metrics.h"
#include "monitor/resource_reader.h"
#include "trend/resource_trend.h"
#include "trend/resource_watch.h"
#include "monitor/record_log.h"
#include "monitor/session.h"
#include "probes/cpu_probe.h"
#include "probes/platform.h"
#include "probes/process_match.h"
#include "probes/process_name.h"
#include "probes/tree_probe.h"
#include "text/number_text.h"
#include "text/terminal_text.h"
#include "watch/options.h"
#include "watch/run_output.h"
#include "watch/where_run.h"

namespace tessivo::watch {

namespace {

constexpr int64_t COUNTS_PER_MS = 10'000;  // system_time_count() counts 100 ns
constexpr double COUNTS_PER_SECOND = 1e7;

// One line on standard error kept up to date in place while the run goes on,
// when standard error is a terminal: written over with a carriage return and
// spaces (no control sequence that a console might not know), and taken away
// before anything else is written to the terminal.
class StatusLine {
public:
    // Redrawn at most this often, unless it was taken away for other lines.
    static constexpr int64_t LEAST_GAP = 2'500'000;  // 0.25 s in 100-ns counts

    void start() { on_ = platform::is_terminal(stderr); }
    bool on() const { return on_; }

    void show(const std::string& text, int64_t now) {
        if (!on_ || (shown_ > 0 && now - drawn_at_ < LEAST_GAP)) {
            return;
        }
        const std::size_t padding = shown_ > text.size() ? shown_ - text.size() : 0;
        platform::write_text(stderr, "\r" + text + std::string(padding, ' ') + "\r");
        std::fflush(stderr);
        shown_ = text.size();
        drawn_at_ = now;
    }
    void clear() {
        if (shown_ > 0) {
            platform::write_text(stderr, "\r" + std::string(shown_, ' ') + "\r");
            std::fflush(stderr);
            shown_ = 0;
        }
    }
    void stop() {
        clear();
        on_ = false;
    }

private:
    bool on_ = false;
    std::size_t shown_ = 0;  // bytes of the line now on the terminal; 0: none
    int64_t drawn_at_ = 0;
};

StatusLine status_line;

// One line on standard error, after the program's name.
void say(const std::string& line) {
    status_line.clear();
    platform::write_text(stderr, std::string(PROGRAM_NAME) + ": " + line + "\n");
}

std::string in_quotes(const std::string& text) {
    std::string out(1, '\'');
    out += escape_for_terminal(text);
    out += '\'';
    return out;
}

// A UTF-8 path as the standard library takes it, whatever the system's own encoding.
std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Removes a file or an empty folder; what cannot be removed stays.
void remove_path(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path_of(path), ignored);
}

// The levels of a folder's path that do not exist yet, deepest first.
std::vector<std::string> missing_folder_levels(const std::string& folder) {
    std::vector<std::string> missing;
    std::filesystem::path level = path_of(folder);
    if (!level.has_filename()) {
        level = level.parent_path();  // "logs/" names "logs"
    }
    std::error_code error;
    while (!level.empty() && std::filesystem::symlink_status(level, error).type() ==
                                 std::filesystem::file_type::not_found) {
        const std::u8string text = level.u8string();
        missing.emplace_back(text.begin(), text.end());
        if (level.parent_path() == level) {
            break;
        }
        level = level.parent_path();
    }
    return missing;
}

DateTime date_time_of(const platform::LocalTime& time) {
    return DateTime{time.year, time.month, time.day, time.hour, time.minute, time.second};
}

// The real probes, or the same summed over the process's descendants; each
// set with a CPU baseline of its own.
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

// Why a running process given by its id cannot be watched; empty when it can.
// Nothing is measured for the run here: the CPU baseline is the run's first reading.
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
        case TargetProblem::no_memory:
            break;
    }
    return "process " + id + " has no memory of its own to watch (a kernel thread?)";
}

// The file name of a command word: "python3" of "/usr/bin/python3".
std::string command_name(const std::string& word) {
    const std::size_t slash = word.rfind(platform::PATH_SEPARATOR);
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

enum class EndReason { duration, target_ended, stopped, output_closed };

// Where the recorded readings go besides the log: the terminal lines and the CSV rows.
class ReadingOutputs {
public:
    ReadingOutputs(const WatchOptions& options, CsvColumns columns)
        : lines_(!options.quiet && options.csv_path != "-"), csv_to_stdout_(options.csv_path == "-"),
          csv_path_(options.csv_path), columns_(std::move(columns)) {}
    ReadingOutputs(const ReadingOutputs&) = delete;
    ReadingOutputs& operator=(const ReadingOutputs&) = delete;
    ~ReadingOutputs() {
        if (csv_file_ != nullptr) {
            std::fclose(csv_file_);
        }
    }

    // Creates the CSV file and writes the header; false with the line to say in `problem`.
    bool open(std::string& problem) {
        if (csv_path_.empty()) {
            return true;
        }
        if (csv_to_stdout_) {
            if (!write_stdout(csv_header(columns_) + "\n")) {
                problem = "cannot write CSV to standard output: " + stdout_error();
                return false;
            }
            return true;
        }
        std::string error;
        csv_file_ = platform::create_output_file(csv_path_, error, csv_created_);
        if (csv_file_ != nullptr && !write_csv_file(csv_header(columns_) + "\n")) {
            error = std::strerror(errno);
        }
        if (csv_file_ == nullptr || !error.empty()) {
            problem = "cannot write CSV file " + in_quotes(csv_path_) + ": " + error;
            return false;
        }
        return true;
    }

    // Takes back a CSV file that open() made, for a run that did not start.
    void discard() {
        if (csv_file_ != nullptr) {
            std::fclose(csv_file_);
            csv_file_ = nullptr;
        }
        if (csv_created_) {
            remove_path(csv_path_);
            csv_created_ = false;
        }
    }

    // Why standard output could not be written.
    std::string stdout_error() const { return std::strerror(stdout_errno_); }
    // The reader of standard output went away (a pipe into head): a normal end.
    bool reader_went_away() const { return stdout_errno_ == EPIPE; }

    // False when standard output cannot be written (a reader that closed the
    // pipe, a full disk); stdout_error says why.
    // `tag` goes between a line's time stamp and its record: "[1234] " when
    // several processes share the terminal.
    bool write(const platform::LocalTime& time, double elapsed_seconds, const Reading& reading,
               const std::string& tag, const ResourceSample& sample, const std::string& name) {
        // A reading with no record (its memory not read) has no line.
        if (lines_ && reading.recorded &&
            !write_stdout(datetime_to_text(date_time_of(time)) + " " + tag + reading.record + "\n")) {
            return false;
        }
        if (csv_path_.empty()) {
            return true;
        }
        const std::string row = csv_row(time, elapsed_seconds, reading.memory_kb, reading.cpu_percent,
                                        reading.process_id, columns_, sample.values, sample.kinds, name) +
                                "\n";
        if (csv_to_stdout_) {
            return write_stdout(row);
        }
        if (csv_file_ != nullptr && !write_csv_file(row)) {
            // Told once; the log and the terminal go on.
            say("cannot write CSV file " + in_quotes(csv_path_) + ": " + std::strerror(errno) +
                "; no more rows go there");
            std::fclose(csv_file_);
            csv_file_ = nullptr;
        }
        return true;
    }

private:
    bool write_stdout(const std::string& text) {
        errno = 0;
        if (platform::write_text(stdout, text) && std::fflush(stdout) == 0) {
            return true;
        }
        stdout_errno_ = errno != 0 ? errno : EIO;
        return false;
    }
    bool write_csv_file(const std::string& text) {
        return std::fputs(text.c_str(), csv_file_) != EOF && std::fflush(csv_file_) == 0;
    }

    bool lines_;
    bool csv_to_stdout_;
    std::string csv_path_;
    CsvColumns columns_;
    std::FILE* csv_file_ = nullptr;
    bool csv_created_ = false;
    int stdout_errno_ = 0;
};

// Tells what writing the log met, each kind once per run.
class LogReport {
public:
    void note(const LogWriteResult& result) {
        if (result.recreated && !recreated_told_) {
            recreated_told_ = true;
            say("the log file had been deleted; made again: " + in_quotes(result.path));
        }
        if ((result.open_failed || result.write_failed) && !failure_told_) {
            failure_told_ = true;
            say(std::string(result.open_failed ? "cannot open the log file " : "cannot write the log file ") +
                in_quotes(result.path) + ": " + result.error);
        }
    }

private:
    bool recreated_told_ = false;
    bool failure_told_ = false;
};

// The metrics file of a run, when one is asked for: rewritten after every
// reading, and once more at the end with target_up 0. A write that fails is
// told once; the next reading tries again.
class MetricsOutput {
public:
    explicit MetricsOutput(const WatchOptions& options)
        : file_(options.metrics_path, options.metric_labels, unix_time_now()),
          wanted_(!options.metrics_path.empty()) {}

    // Why the file cannot be written where it is to go; empty when it can (or none is asked for).
    std::string problem() const { return wanted_ ? file_.check() : std::string(); }

    void write(const std::vector<MetricsReading>& readings, const std::vector<uint64_t>& readings_totals) {
        if (!wanted_) {
            return;
        }
        std::string error;
        note(file_.write(readings, readings_totals, error), error);
    }

    void finish() {
        std::string error;
        if (wanted_) {
            note(file_.finish(error), error);
        }
    }

private:
    static double unix_time_now() {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    void note(bool written, const std::string& error) {
        if (!written && !failure_told_) {
            failure_told_ = true;
            say("cannot write the metrics file " + in_quotes(file_.path()) + ": " + error);
        }
    }

    MetricsFile file_;
    bool wanted_;
    bool failure_told_ = false;
};

// Waits for a started program that the run no longer watches, passing a stop
// request on to it, and returns its exit status; `signal` as wait_for_program gives it.
int32_t collect_program(int32_t process_id, bool stop_requested, int32_t& signal) {
    while (!stop_requested && !platform::program_ended(process_id)) {
        // Woken at once by the program's end or a stop request.
        platform::sleep_until(platform::system_time_count() + 3600 * static_cast<int64_t>(COUNTS_PER_SECOND));
        stop_requested = platform::stop_requested();
    }
    if (stop_requested && !platform::program_ended(process_id)) {
        platform::pass_stop_request(process_id);
    }
    return platform::wait_for_program(process_id, &signal);
}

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

// What ended the command, as the wait for it told: a signal (0: none) or an exit code.
std::string exit_status_text(int32_t status, int32_t signal) {
    if (signal != 0) {
        return "was ended by signal " + std::to_string(signal) + " (exit status " + std::to_string(status) + ")";
    }
    return "exited with status " + std::to_string(status);
}

// The time between two looks for processes of a name, when the readings come
// more often: a look lists every process (some 4 ms of CPU among 160). A
// name's next process is looked for more often than newcomers beside those
// already watched (--all): looked for every half second, they cost a watch of
// two idle processes nine times its readings' CPU.
constexpr int64_t LOOKUP_GAP = 500 * COUNTS_PER_MS;
constexpr int64_t NEWCOMER_GAP = 2000 * COUNTS_PER_MS;


// One watched target: a process given by its id, the started command, or a
// name's process followed across its restarts. Each has a session of its own
// (its log, its CPU baseline) and a summary of its own.
// Without --children: how much CPU the target's descendants use besides it,
// read at most once a second, so that the summary can point a watch of a
// wrapper (timeout, sh -c) whose children do the work to --children.
class DescendantsCpu {
public:
    // `own_percent`: the target's own reading just taken (a signal value counts nothing).
    void sample(int32_t process_id, double own_percent, int64_t now) {
        if (process_id != process_id_) {
            *this = DescendantsCpu();
            process_id_ = process_id;
        }
        if (own_percent >= 0.0) {
            own_pending_ += own_percent;
            ++own_pending_count_;
        }
        if (last_ != 0 && now - last_ < static_cast<int64_t>(COUNTS_PER_SECOND)) {
            return;
        }
        last_ = now;
        const double tree = tree_cpu_usage_percent(baseline_, process_id);
        if (tree >= 0.0 && own_pending_count_ > 0) {
            tree_sum_ += tree;
            own_sum_ += own_pending_ / static_cast<double>(own_pending_count_);
            ++samples_;
        }
        own_pending_ = 0.0;
        own_pending_count_ = 0;
    }

    // Empty unless the descendants used clearly more than the target itself.
    std::string hint() const {
        static constexpr double LEAST_PERCENT = 5.0;  // of all processors
        static constexpr double LEAST_TIMES_OWN = 3.0;
        if (samples_ == 0) {
            return {};
        }
        const double own = own_sum_ / static_cast<double>(samples_);
        const double descendants = tree_sum_ / static_cast<double>(samples_) - own;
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

private:
    int32_t process_id_ = 0;
    TreeCpuBaseline baseline_;
    int64_t last_ = 0;
    double own_pending_ = 0.0;
    int64_t own_pending_count_ = 0;
    double tree_sum_ = 0.0;
    double own_sum_ = 0.0;
    int64_t samples_ = 0;
};

struct Target {
    Target(Probes probes, Clock clock) : session(std::move(probes), std::move(clock)) { begin_summary(); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // A summary of its own for the process now watched, with the trends of
    // what it holds besides its memory.
    void begin_summary() {
        resources.restart();
        summary = RunSummary();
        if (!resources.reader().splits_memory()) {
            // Windows: a walk of the address space costs too much to repeat
            // (BENCHMARKS.md) and tells what is committed, not what is resident.
            summary.add_note("memory kinds: not read on this system (the split by kind is read on Linux only)");
        }
        summary.add_part(trend_part([this](const Trend& memory) {
            const RunResources run = resources.figures(memory);
            TrendTail tail{memory_growth_clause(run, memory), resource_lines(run), {}};
            for (const ResourceFigures& figures : run.resources) {
                tail.verdicts.push_back(figures.trend.verdict);  // --fail-on counts them as memory's
            }
            return tail;
        }));
    }

    Session session;
    int32_t process_id = 0;
    std::string process_id_text;  // goes into the log's name: as given, or the first process's id
    std::string name;             // of the process now watched, as it was found
    std::string shown;            // "process 123 (name)"
    std::string log_path;
    // Read of the watched process itself, also with --children; a figure read
    // only now and then (descriptors, the split) is kept for the metrics until the next read.
    ResourceWatch resources;
    RunSummary summary;     // of the process now watched
    LogReport log_report;
    bool started = false;         // the session has begun: the log is open
    bool live = false;            // its process is read at each reading
    int64_t began_at = 0;         // when the process now watched was first read
    int64_t ended_at = 0;         // when it ended; 0 while it runs
    std::string ended;            // why it ended, for the summary
    std::vector<int32_t> earlier;            // the processes of a restarted program, before this one
    std::vector<std::string> earlier_lines;  // what their watch found
    bool earlier_growing = false;
    bool earlier_shrinking = false;
    uint64_t readings_total = 0;
    Reading latest;
    DescendantsCpu descendants;  // without --children
    platform::UserId user = platform::NO_USER;  // of a process found by name: a restart is of the same user
};

// "process 123 (name)", with " of user redis" for a process found by name
// (whose it is decides whether it is the one meant), and " with its
// descendants" when they count.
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

// "101, 102 and 103"
std::string id_list_text(const std::vector<int32_t>& ids) {
    std::string text;
    for (std::size_t at = 0; at < ids.size(); ++at) {
        text += (at == 0 ? "" : at + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[at]);
    }
    return text;
}

int run(const WatchOptions& options) {
    const bool command_mode = !options.command.empty();
    const bool by_name = watch::by_name(options);
    const bool follow = by_name && !options.all;  // one process of the name at a time
    const bool several = options.process_ids.size() > 1 || options.all;
    // "named 'x'", "matching 'x'": what the processes looked for are
    const std::string wanted_name =
        !options.name.empty() ? "named " + in_quotes(options.name) : "matching " + in_quotes(options.match);
    std::string pattern_error;
    const platform::Pattern pattern =
        options.match.empty() ? nullptr : platform::compile_pattern(options.match, pattern_error);
    // Whose processes a name finds: the watcher's own user's and those asked for.
    std::vector<platform::UserId> users = options.users;
    if (const platform::UserId own = platform::own_user(); own != platform::NO_USER) {
        users.insert(users.begin(), own);
    }
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    for (const int32_t process_id : options.process_ids) {
        const std::string problem = target_problem(probes_for(options.children), process_id);
        if (!problem.empty()) {
            say(problem);
            return EXIT_RUN_FAILED;
        }
    }
    // What can be checked without making anything is checked first; what a
    // failed start made (the log folder's new levels, the CSV file) is taken back.
    MetricsOutput metrics(options);
    if (const std::string problem = metrics.problem(); !problem.empty()) {
        say(problem);
        return EXIT_RUN_FAILED;
    }
    const std::string folder = options.log_dir.empty() ? prepare_log_folder() : options.log_dir;
    const std::vector<std::string> new_levels = missing_folder_levels(folder);
    // The columns of what this system reads besides the private figure.
    ReadingOutputs outputs(options,
                           CsvColumns{platform::readable_resources(), platform::memory_kinds_readable(), true});
    const auto fail = [&](const std::string& line, int status) {
        say(line);
        outputs.discard();
        for (const std::string& level : new_levels) {
            remove_path(level);  // deepest first; a folder that is not empty stays
        }
        return status;
    };
    std::string error;
    if (!platform::make_writable_folder(folder, error)) {
        return fail("cannot use log folder " + in_quotes(folder) + ": " + error, EXIT_RUN_FAILED);
    }
    // A folder the log would refuse (a symbolic link, another user's) is told
    // now, before a run that could write no log at all.
    if (const std::string refusal = platform::log_folder_refusal(folder); !refusal.empty()) {
        return fail("cannot use log folder " + in_quotes(folder) + ": " + refusal, EXIT_RUN_FAILED);
    }
    if (!outputs.open(error)) {
        return fail(error, EXIT_RUN_FAILED);
    }

    platform::catch_stop_requests();
    int32_t command_id = 0;
    if (command_mode) {
        bool not_found = false;
        command_id = platform::start_program(options.command, error, not_found);
        if (command_id == 0) {
            return fail("cannot run " + in_quotes(options.command.front()) + ": " + error,
                        not_found ? EXIT_NOT_FOUND : EXIT_CANNOT_RUN);
        }
    }

    // The logs' time stamps, the terminal's and the CSV's are one reading of
    // the clock, taken when a log first asks for it: one for every round of readings.
    std::optional<platform::LocalTime> reading_time;
    const Clock clock = [&reading_time] {
        if (!reading_time) {
            reading_time = platform::local_time_now();
        }
        return date_time_of(*reading_time);
    };
    std::vector<std::unique_ptr<Target>> targets;
    auto add_target = [&](const std::string& process_id_text) {
        targets.push_back(std::make_unique<Target>(probes_for(options.children), clock));
        targets.back()->session.set_log_folder(folder);
        targets.back()->process_id_text = process_id_text;
        return targets.back().get();
    };

    const int64_t interval = static_cast<int64_t>(options.interval_ms) * COUNTS_PER_MS;
    const int64_t start = platform::system_time_count();
    const int64_t end = options.duration_ms > 0 ? start + options.duration_ms * COUNTS_PER_MS
                                                : std::numeric_limits<int64_t>::max();
    EndReason why = EndReason::duration;
    const bool stdout_is_terminal = platform::is_terminal(stdout);

    // Hands one reading to the target's summary and the outputs; false when the run must end.
    auto take = [&](Target& target, const Reading& taken, int64_t taken_at) {
        target.latest = taken;
        ++target.readings_total;
        const double elapsed = static_cast<double>(taken_at - start) / COUNTS_PER_SECOND;
        if (taken.memory_kb > 0) {
            target.summary.add(elapsed, taken.memory_kb, taken.cpu_percent, taken.recorded);
        }
        // What the process holds is read also when its memory could not be
        // (Wine reads no other process's): a probe that cannot measure leaves
        // the others be. Such a reading goes to the CSV alone, with no memory figure.
        target.resources.take(target.process_id, std::max(taken.memory_kb, 0), elapsed);
        const bool resources_alone =
            !taken.recorded && taken.memory_kb <= 0 &&
            std::any_of(target.resources.latest().values.value.begin(), target.resources.latest().values.value.end(),
                        [](int64_t value) { return value >= 0; });
        if (!options.children) {
            target.descendants.sample(taken.process_id, taken.cpu_percent, taken_at);
        }
        if (!taken.recorded && !resources_alone) {
            return true;
        }
        if (taken.recorded) {
            target.log_report.note(taken.log);
        }
        const platform::LocalTime time = reading_time ? *reading_time : platform::local_time_now();
        const std::string tag = several ? "[" + std::to_string(taken.process_id) + "] " : std::string();
        if (stdout_is_terminal && taken.recorded) {
            status_line.clear();  // a reading line goes where the status line stood; it comes back below
        }
        if (!outputs.write(time, elapsed, taken, tag, target.resources.latest(), target.name)) {
            why = EndReason::output_closed;
            return false;
        }
        return true;
    };

    // Begins to watch a process: the target's first, or the next of a
    // restarted program, whose initial entry goes into the same log.
    auto begin = [&](Target& target, int32_t process_id, int64_t now) {
        if (target.started) {
            // The ended process's figures go into a line of the summary; the
            // next process begins a summary of its own.
            const double watched = static_cast<double>(target.ended_at - target.began_at) / COUNTS_PER_SECOND;
            const std::vector<std::string> lines = target.summary.lines(target.shown, watched);
            std::string line = lines.front().substr(std::string("watched ").size());
            for (std::size_t at = 1; at < lines.size(); ++at) {
                line += "; " + lines[at];
            }
            target.earlier_lines.push_back(line);
            target.earlier_growing = target.earlier_growing || target.summary.has_verdict(TrendVerdict::growing);
            target.earlier_shrinking =
                target.earlier_shrinking || target.summary.has_verdict(TrendVerdict::shrinking);
            target.begin_summary();
            target.earlier.push_back(target.process_id);
        }
        target.process_id = process_id;
        Reading reading;
        if (!target.started) {
            SessionSettings settings;
            settings.process_id = process_id;
            settings.process_id_text = target.process_id_text;
            settings.change_only = options.change_only;
            settings.interval_ms = options.interval_ms;
            reading = target.session.start(settings);
            target.log_path = reading.log.path;
            target.started = true;
        } else {
            target.session.restart_pace();
            reading = target.session.retarget(process_id);
        }
        // A started command is named as it was given: at its first moment the
        // process may still be a launcher (env, a shell script) on its way to it.
        const std::string name =
            command_mode ? command_name(options.command.front()) : target.session.process_name();
        target.name = name;
        target.shown = shown_target(process_id, name, target.user, options.children);
        target.live = true;
        target.began_at = now;
        target.ended_at = 0;
        target.ended.clear();
        if (target.earlier.empty()) {
            say("watching " + target.shown + " every " + std::to_string(options.interval_ms) +
                " ms; log: " + in_quotes(target.log_path));
        } else {
            say(target.shown + " has started: following it (restart " + std::to_string(target.earlier.size()) +
                "); log: " + in_quotes(target.log_path));
        }
        target.log_report.note(reading.log);
        return take(target, reading, now);
    };

    // The process a target read can no longer be read: said now, and kept for its summary.
    auto end_of = [&](Target& target, ReadingStatus status, int64_t now) {
        target.live = false;
        target.ended_at = now;
        const std::string id = std::to_string(target.process_id);
        switch (status) {
            case ReadingStatus::access_denied:
                target.ended = "process " + id + " can no longer be read: permission denied";
                break;
            case ReadingStatus::replaced:
                target.ended = "process " + id + " ended and its id now names another process";
                break;
            default:
                target.ended = command_mode ? std::string() : "process " + id + " ended";
                break;
        }
        if (!target.ended.empty()) {
            say(target.ended + (follow ? "; waiting for the next process " + wanted_name + " " +
                                             users_text({target.user})
                                       : std::string()));
        }
    };

    // The processes of the name that no target reads now, and can be watched, the oldest first.
    int64_t looked_at = 0;
    bool wait_told = false;
    auto look_up = [&](int64_t now) {
        looked_at = now;
        std::vector<FoundProcess> found;
        std::string problem;
        ProcessQuery query{options.name, pattern.get(), users};
        if (follow && !targets.empty() && targets.front()->user != platform::NO_USER) {
            query.users = {targets.front()->user};  // a restart is the same user's
        }
        const SearchResult result = find_processes(query, [&](int32_t process_id) {
            return std::any_of(targets.begin(), targets.end(), [&](const auto& target) {
                return target->live && target->process_id == process_id;
            });
        });
        for (const FoundProcess& process : result.wanted) {
            const std::string refusal = target_problem(probes_for(options.children), process.process_id);
            if (refusal.empty()) {
                found.push_back(process);
            } else if (problem.empty()) {
                problem = refusal;
            }
        }
        // Told once, before the first process; an end tells its own wait.
        if (found.empty() && !wait_told && targets.empty()) {
            wait_told = true;
            const std::string whose = query.users.empty() ? std::string() : " " + users_text(query.users);
            say("no process " + wanted_name + whose +
                (!problem.empty()        ? " can be watched (" + problem + ")"
                 : result.others.empty() ? " runs"
                                         : "; " + others_text(result.others) + " (--user takes a user's processes)") +
                "; waiting for one to start (Ctrl-C to stop)");
        }
        return found;
    };

    // Starts watching what the name gives now; false when the run must end.
    auto adopt = [&](int64_t now) {
        const std::vector<FoundProcess> found = look_up(now);
        if (found.empty()) {
            return true;
        }
        if (follow) {
            Target& target =
                targets.empty() ? *add_target(std::to_string(found.front().process_id)) : *targets.front();
            if (target.live) {
                return true;
            }
            if (found.size() > 1 && !target.started) {
                std::vector<int32_t> ids;
                for (const FoundProcess& process : found) {
                    ids.push_back(process.process_id);
                }
                say(std::to_string(found.size()) + " processes " +
                    (options.name.empty() ? "match " + in_quotes(options.match) : "are " + wanted_name) + ": " +
                    id_list_text(ids) +
                    "; watching the oldest, " + std::to_string(found.front().process_id) +
                    " (give a PID to watch another, or --all to watch every one)");
            }
            target.user = found.front().user;
            return begin(target, found.front().process_id, now);
        }
        for (const FoundProcess& process : found) {
            Target& target = *add_target(std::to_string(process.process_id));
            target.user = process.user;
            if (!begin(target, process.process_id, now)) {
                return false;
            }
        }
        return true;
    };

    // The metrics file holds the latest reading of each target, recorded or not;
    // a name followed across restarts is one series without the pid.
    auto write_metrics = [&] {
        std::vector<MetricsReading> readings;
        std::vector<uint64_t> totals;
        for (const auto& target : targets) {
            MetricsReading reading;
            reading.process_id = target->process_id;
            reading.process_name = follow ? (options.name.empty() ? options.match : options.name)
                                          : target->session.process_name();
            reading.pid_label = !follow;
            reading.target_up = target->live && target->latest.status == ReadingStatus::measured;
            if (target->live) {
                reading.private_memory_bytes = static_cast<uint64_t>(std::max(target->latest.memory_kb, 0)) * 1024;
                reading.cpu_percent = target->latest.cpu_percent;
                reading.resources = target->resources.kept().values;
                reading.kinds = target->resources.kept().kinds;
                reading.open_files_limit = target->resources.reader().limits().open_files;
                reading.threads_limit = target->resources.reader().limits().threads;
                const int64_t memory_limit_kb = target->resources.reader().memory_limit_kb();
                reading.memory_limit_bytes = memory_limit_kb >= 0 ? memory_limit_kb * 1024 : -1;
            }
            readings.push_back(reading);
            totals.push_back(target->readings_total);
        }
        if (follow && targets.empty()) {
            MetricsReading waiting;
            waiting.process_name = options.name.empty() ? options.match : options.name;
            waiting.pid_label = false;
            readings.push_back(waiting);
            totals.push_back(0);
        }
        metrics.write(readings, totals);
    };

    // The status line's verdict so far: worked out anew every few seconds, as
    // a trend costs more than a reading.
    static constexpr int64_t VERDICT_GAP = 2 * static_cast<int64_t>(COUNTS_PER_SECOND);
    std::string verdict_so_far;
    int64_t verdict_at = 0;
    auto update_status = [&](int64_t now) {
        if (!status_line.on()) {
            return;
        }
        if (now - verdict_at >= VERDICT_GAP) {
            verdict_at = now;
            verdict_so_far.clear();
            for (const TrendVerdict verdict : {TrendVerdict::steady, TrendVerdict::shrinking, TrendVerdict::growing}) {
                const bool found = std::any_of(targets.begin(), targets.end(), [&](const auto& target) {
                    return target->summary.has_verdict(verdict) ||
                           (verdict == TrendVerdict::growing && target->earlier_growing) ||
                           (verdict == TrendVerdict::shrinking && target->earlier_shrinking);
                });
                if (found) {
                    verdict_so_far = verdict_name(verdict);  // the later in the list, the more it tells
                }
            }
        }
        std::vector<StatusFigures> figures;
        int64_t lost = 0;
        for (const auto& target : targets) {
            figures.push_back({target->process_id, target->live, target->latest.memory_kb, target->latest.cpu_percent});
            lost += target->session.state().unwritten_entries;
        }
        status_line.show(
            status_line_text(static_cast<double>(now - start) / COUNTS_PER_SECOND, figures, verdict_so_far, lost),
            now);
    };

    status_line.start();
    bool running = true;
    if (command_mode) {
        running = begin(*add_target(std::to_string(command_id)), command_id, start);
    } else if (by_name) {
        running = adopt(start);
    } else {
        for (std::size_t at = 0; running && at < options.process_ids.size(); ++at) {
            running = begin(*add_target(options.process_id_texts[at]), options.process_ids[at], start);
        }
    }
    write_metrics();
    update_status(start);
    int64_t slot = 0;
    while (running) {
        slot = next_slot(start, interval, slot, platform::system_time_count());
        const int64_t due = start + slot * interval;
        const int64_t wake = std::min(due, end);
        // A stop request or the started program's end cuts the wait short;
        // another event of the program (stopped, continued) does not.
        // With a status line, the wait wakes each second to keep its time going.
        while (running) {
            const int64_t until = status_line.on()
                                      ? std::min(wake, platform::system_time_count() + static_cast<int64_t>(COUNTS_PER_SECOND))
                                      : wake;
            if (platform::sleep_until(until)) {
                if (until >= wake) {
                    break;
                }
                update_status(platform::system_time_count());
            } else if (platform::stop_requested()) {
                why = EndReason::stopped;
                running = false;
            } else if (command_mode && platform::program_ended(command_id)) {
                why = EndReason::target_ended;
                running = false;
            }
        }
        if (!running) {
            break;
        }
        if (due > end) {
            why = EndReason::duration;
            break;
        }
        reading_time.reset();
        for (const auto& target : targets) {
            if (!running || !target->live) {
                continue;
            }
            const int64_t taken_at = platform::system_time_count();
            const Reading reading = target->session.tick();
            if (reading.status != ReadingStatus::measured) {
                target->latest = reading;
                end_of(*target, reading.status, taken_at);
            } else {
                running = take(*target, reading, taken_at);
            }
        }
        const int64_t now = platform::system_time_count();
        const bool any_live = std::any_of(targets.begin(), targets.end(), [](const auto& t) { return t->live; });
        const int64_t lookup_gap = std::max(interval, any_live ? NEWCOMER_GAP : LOOKUP_GAP);
        if (running && by_name && (!any_live || options.all) && now - looked_at >= lookup_gap) {
            running = adopt(now);
        }
        write_metrics();
        if (running && !by_name && !any_live) {
            why = EndReason::target_ended;
            running = false;
        }
        update_status(now);
    }
    status_line.stop();
    const int64_t finished = platform::system_time_count();
    const double duration = static_cast<double>(finished - start) / COUNTS_PER_SECOND;
    // The logs are closed here, whatever comes next; complete unless entries could not go in.
    std::vector<int64_t> unwritten;
    for (const auto& target : targets) {
        unwritten.push_back(target->started ? target->session.stop() : 0);
    }
    metrics.finish();

    int exit_status = 0;
    switch (why) {
        case EndReason::stopped:
            say("stopped");
            break;
        case EndReason::output_closed:
            if (outputs.reader_went_away()) {
                say("standard output was closed; the run ended");
            } else {
                // The readings meant for it are lost: a failure, unless the command's status stands.
                say("cannot write to standard output: " + outputs.stdout_error() + "; the run ended");
                exit_status = EXIT_RUN_FAILED;
            }
            break;
        case EndReason::duration:
        case EndReason::target_ended:
            break;
    }
    for (std::size_t at = 0; at < targets.size(); ++at) {
        Target& target = *targets[at];
        if (!target.ended.empty()) {
            target.summary.add_note("ended: " + target.ended);
        }
        if (unwritten[at] > 0) {
            // Said at the end as well: the message of the first failure may be long gone.
            const std::string lost = std::to_string(unwritten[at]) +
                                     (unwritten[at] == 1 ? " reading is" : " readings are") + " not in the log " +
                                     in_quotes(target.log_path);
            say(lost);
            target.summary.add_note("log: " + lost);
            exit_status = EXIT_RUN_FAILED;
        }
        if (const std::string hint = target.descendants.hint(); !hint.empty()) {
            target.summary.add_note(hint);
        }
        if (target.session.pace().found_short()) {
            target.summary.add_note("interval: " + std::to_string(options.interval_ms) +
                                    " ms could not be kept: " + rate_text(target.session.pace().run_rate()) +
                                    " (a reading took longer than the interval)");
        }
        if (!target.earlier.empty()) {
            target.summary.add_note("restarts: " + std::to_string(target.earlier.size()) + " (earlier processes " +
                                    id_list_text(target.earlier) + ")");
            for (const std::string& line : target.earlier_lines) {
                target.summary.add_note("earlier: " + line);
            }
        }
    }
    if (command_mode) {
        if (why != EndReason::target_ended && why != EndReason::stopped && !platform::program_ended(command_id)) {
            say("the run has ended; waiting for the command to end (Ctrl-C passes on to it)");
        }
        int32_t signal = 0;
        exit_status = collect_program(command_id, why == EndReason::stopped, signal);
        say("the command " + exit_status_text(exit_status, signal));
    }
    if (follow && targets.empty()) {
        say("no process " + wanted_name + " ran during the watch of " + duration_text(duration));
    }
    std::string verdict_met;  // the verdict that decides the status, if one does
    for (const auto& target : targets) {
        // One target alone is watched for the whole run; each of several from its start to its end.
        const int64_t from = several ? target->began_at : start;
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
        if (verdict_met.empty() && options.fail_on_growing &&
            (target->earlier_growing || target->summary.has_verdict(TrendVerdict::growing))) {
            verdict_met = "growing: " + target->shown;
        }
        if (verdict_met.empty() && options.fail_on_shrinking &&
            (target->earlier_shrinking || target->summary.has_verdict(TrendVerdict::shrinking))) {
            verdict_met = "shrinking: " + target->shown;
        }
    }
    if (!verdict_met.empty()) {
        // An error, or a started command's failure, already decides the status.
        say("--fail-on " + verdict_met + (exit_status == 0 ? " (exit status " + std::to_string(EXIT_VERDICT) + ")"
                                                            : std::string()));
        if (exit_status == 0) {
            exit_status = EXIT_VERDICT;
        }
    }
    return exit_status;
}

}  // namespace

int watch_main(const std::vector<std::string>& arguments) {
    const CommandLine line = parse_command_line(arguments);
    switch (line.request) {
        case Request::help:
            platform::write_text(stdout, help_text());
            return 0;
        case Request::version:
            platform::write_text(stdout, version_text());
            return 0;
        case Request::error:
            say(line.error + " (see " + PROGRAM_NAME + " --help)");
            return EXIT_USAGE;
        case Request::run:
            break;
    }
    return line.options.where_ms > 0 ? where_main(line.options) : run(line.options);
}

}  // namespace tessivo::watch
