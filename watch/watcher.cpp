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
#include <optional>
#include <string>
#include <vector>

#include "monitor/metrics.h"
#include "monitor/record_log.h"
#include "monitor/session.h"
#include "probes/cpu_probe.h"
#include "probes/platform.h"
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

// One line on standard error, after the program's name.
void say(const std::string& line) {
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
        probes.private_working_set_bytes = tree_private_working_set_bytes;
        probes.cpu_usage_percent = [baseline](int32_t process_id) {
            return tree_cpu_usage_percent(*baseline, process_id);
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

enum class EndReason { duration, target_ended, target_replaced, target_unreadable, stopped, output_closed };

// Where the recorded readings go besides the log: the terminal lines and the CSV rows.
class ReadingOutputs {
public:
    explicit ReadingOutputs(const WatchOptions& options)
        : lines_(!options.quiet && options.csv_path != "-"), csv_to_stdout_(options.csv_path == "-"),
          csv_path_(options.csv_path) {}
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
            if (!write_stdout(std::string(CSV_HEADER) + "\n")) {
                problem = "cannot write CSV to standard output: " + stdout_error();
                return false;
            }
            return true;
        }
        std::string error;
        csv_file_ = platform::create_output_file(csv_path_, error, csv_created_);
        if (csv_file_ != nullptr && !write_csv_file(std::string(CSV_HEADER) + "\n")) {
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
    bool write(const platform::LocalTime& time, double elapsed_seconds, const Reading& reading) {
        if (lines_ && !write_stdout(datetime_to_text(date_time_of(time)) + " " + reading.record + "\n")) {
            return false;
        }
        if (csv_path_.empty()) {
            return true;
        }
        const std::string row = csv_row(time, elapsed_seconds, reading.memory_kb, reading.cpu_percent, reading.process_id) + "\n";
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

    void write(int32_t process_id, const std::string& process_name, const Reading& reading) {
        if (!wanted_) {
            return;
        }
        MetricsReading metrics;
        metrics.process_id = process_id;
        metrics.process_name = process_name;
        metrics.target_up = reading.status == ReadingStatus::measured;
        metrics.private_memory_bytes = static_cast<uint64_t>(std::max(reading.memory_kb, 0)) * 1024;
        metrics.cpu_percent = reading.cpu_percent;
        std::string error;
        note(file_.write(metrics, error), error);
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

int run(const WatchOptions& options) {
    const bool command_mode = !options.command.empty();
    const Probes probes = probes_for(options.children);
    if (!command_mode) {
        const std::string problem = target_problem(probes, options.process_id);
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
    ReadingOutputs outputs(options);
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
    int32_t process_id = options.process_id;
    std::string process_id_text = options.process_id_text;
    if (command_mode) {
        bool not_found = false;
        process_id = platform::start_program(options.command, error, not_found);
        if (process_id == 0) {
            return fail("cannot run " + in_quotes(options.command.front()) + ": " + error,
                        not_found ? EXIT_NOT_FOUND : EXIT_CANNOT_RUN);
        }
        process_id_text = std::to_string(process_id);
    }

    // The log's time stamps, the terminal's and the CSV's are one reading of
    // the clock, taken when the log first asks for it.
    std::optional<platform::LocalTime> reading_time;
    Session session(probes, [&reading_time] {
        if (!reading_time) {
            reading_time = platform::local_time_now();
        }
        return date_time_of(*reading_time);
    });
    session.set_log_folder(folder);
    SessionSettings settings;
    settings.process_id = process_id;
    settings.process_id_text = process_id_text;
    settings.change_only = options.change_only;
    settings.interval_ms = options.interval_ms;

    RunSummary summary;
    summary.add_part(trend_part());
    LogReport log_report;
    const int64_t interval = static_cast<int64_t>(options.interval_ms) * COUNTS_PER_MS;
    const int64_t start = platform::system_time_count();
    const int64_t end = options.duration_ms > 0 ? start + options.duration_ms * COUNTS_PER_MS
                                                : std::numeric_limits<int64_t>::max();
    Reading reading = session.start(settings);
    // A started command is named as it was given: at its first moment the
    // process may still be a launcher (env, a shell script) on its way to it.
    const std::string name = command_mode ? command_name(options.command.front()) : session.process_name();
    std::string target = "process " + process_id_text;
    if (!name.empty()) {
        target += " (" + escape_for_terminal(name) + ")";
    }
    if (options.children) {
        target += " with its descendants";
    }
    const std::string log_path = reading.log.path;
    say("watching " + target + " every " + std::to_string(options.interval_ms) + " ms; log: " + in_quotes(log_path));
    log_report.note(reading.log);

    // Hands one reading to the summary and the outputs; false when the run must end.
    EndReason why = EndReason::duration;
    auto take = [&](const Reading& taken, int64_t taken_at) {
        const double elapsed = static_cast<double>(taken_at - start) / COUNTS_PER_SECOND;
        if (taken.memory_kb > 0) {
            summary.add(elapsed, taken.memory_kb, taken.cpu_percent, taken.recorded);
        }
        // The metrics file holds the latest reading, recorded or not.
        metrics.write(process_id, session.process_name(), taken);
        if (!taken.recorded) {
            return true;
        }
        log_report.note(taken.log);
        const platform::LocalTime time = reading_time ? *reading_time : platform::local_time_now();
        if (!outputs.write(time, elapsed, taken)) {
            why = EndReason::output_closed;
            return false;
        }
        return true;
    };

    bool running = take(reading, start);
    int64_t slot = 0;
    while (running) {
        slot = next_slot(start, interval, slot, platform::system_time_count());
        const int64_t due = start + slot * interval;
        const int64_t wake = std::min(due, end);
        // A stop request or the started program's end cuts the wait short;
        // another event of the program (stopped, continued) does not.
        while (running && !platform::sleep_until(wake)) {
            if (platform::stop_requested()) {
                why = EndReason::stopped;
                running = false;
            } else if (command_mode && platform::program_ended(process_id)) {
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
        const int64_t taken_at = platform::system_time_count();
        reading = session.tick();
        if (reading.status != ReadingStatus::measured) {
            why = reading.status == ReadingStatus::access_denied ? EndReason::target_unreadable
                  : reading.status == ReadingStatus::replaced    ? EndReason::target_replaced
                                                                 : EndReason::target_ended;
            break;
        }
        running = take(reading, taken_at);
    }
    const double duration = static_cast<double>(platform::system_time_count() - start) / COUNTS_PER_SECOND;
    // The log is closed here, whatever comes next; complete unless entries could not go in.
    const int64_t unwritten = session.stop();
    metrics.finish();

    int exit_status = 0;
    // Why the run ended before its time, said now and again in the summary.
    std::string ended;
    switch (why) {
        case EndReason::target_ended:
            if (!command_mode) {
                ended = "process " + process_id_text + " ended";
            }
            break;
        case EndReason::target_replaced:
            ended = "process " + process_id_text + " ended and its id now names another process";
            break;
        case EndReason::target_unreadable:
            ended = "process " + process_id_text + " can no longer be read: permission denied";
            break;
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
            break;
    }
    if (!ended.empty()) {
        say(ended);
        summary.add_note("ended: " + ended);
    }
    if (unwritten > 0) {
        // Said at the end as well: the message of the first failure may be long gone.
        const std::string lost = std::to_string(unwritten) + (unwritten == 1 ? " reading is" : " readings are") +
                                 " not in the log " + in_quotes(log_path);
        say(lost);
        summary.add_note("log: " + lost);
        exit_status = EXIT_RUN_FAILED;
    }
    if (session.pace().found_short()) {
        summary.add_note("interval: " + std::to_string(options.interval_ms) + " ms could not be kept: " +
                         rate_text(session.pace().run_rate()) + " (a reading took longer than the interval)");
    }
    if (command_mode) {
        if (why != EndReason::target_ended && why != EndReason::stopped &&
            !platform::program_ended(process_id)) {
            say("the run has ended; waiting for the command to end (Ctrl-C passes on to it)");
        }
        int32_t signal = 0;
        exit_status = collect_program(process_id, why == EndReason::stopped, signal);
        say("the command " + exit_status_text(exit_status, signal));
    }
    const std::vector<std::string> lines = summary.lines(target, duration);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (at == 0) {
            say(lines[at]);
        } else {
            platform::write_text(stderr, "  " + lines[at] + "\n");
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
