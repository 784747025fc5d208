#include "watch/watcher.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "monitor/record_log.h"
#include "probes/platform.h"
#include "text/terminal_text.h"
#include "watch/csv_output.h"
#include "watch/log_output.h"
#include "watch/metrics_output.h"
#include "watch/options.h"
#include "watch/reading_lines.h"
#include "watch/status_output.h"
#include "watch/target_set.h"
#include "watch/terminal.h"
#include "watch/watch.h"
#include "watch/where_run.h"

namespace tessivo::watch {

namespace {

// A UTF-8 path as the standard library takes it, whatever the system's own encoding.
std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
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

// Makes the log folder; the line to say when it cannot be used.
std::string prepare_folder(const std::string& folder) {
    std::string error;
    if (!platform::make_writable_folder(folder, error)) {
        return "cannot use log folder " + in_quotes(folder) + ": " + error;
    }
    // A folder the log would refuse (a symbolic link, another user's) is told
    // now, before a run that could write no log at all.
    if (const std::string refusal = platform::log_folder_refusal(folder); !refusal.empty()) {
        return "cannot use log folder " + in_quotes(folder) + ": " + refusal;
    }
    return {};
}

int run(const WatchOptions& options) {
    for (const int32_t process_id : options.process_ids) {
        if (const std::string problem = target_problem(probes_for(options.children), process_id); !problem.empty()) {
            say(problem);
            return EXIT_RUN_FAILED;
        }
    }
    // What can be checked without making anything is checked first; what a
    // failed start made (the new levels of the log folder and of the metrics
    // file's, the CSV file) is taken back.
    std::vector<std::string> new_levels;
    const auto take_back_levels = [&] {
        for (const std::string& level : new_levels) {
            std::error_code ignored;
            std::filesystem::remove(path_of(level), ignored);  // deepest first; a folder that is not empty stays
        }
    };
    // The metrics file's folder is made as the log folder is (a node
    // exporter's textfile folder may come with the exporter later).
    if (const std::string& path = options.metrics_path;
        !path.empty() && path.back() != platform::PATH_SEPARATOR) {
        const std::string metrics_folder = folder_of_path(path);
        new_levels = missing_folder_levels(metrics_folder);
        if (std::string error; !new_levels.empty() && !platform::make_writable_folder(metrics_folder, error)) {
            take_back_levels();
            say("--metrics \"" + escape_for_terminal(path) + "\": cannot make its folder: " + error);
            return EXIT_RUN_FAILED;
        }
    }
    MetricsOutput metrics(options);
    if (const std::string problem = metrics.problem(); !problem.empty()) {
        take_back_levels();
        say(problem);
        return EXIT_RUN_FAILED;
    }
    const std::string folder = options.log_dir.empty() ? prepare_log_folder() : options.log_dir;
    const std::vector<std::string> log_levels = missing_folder_levels(folder);
    new_levels.insert(new_levels.begin(), log_levels.begin(), log_levels.end());
    StandardOutput standard;
    // The columns of what this system reads besides the private figure.
    CsvOutput csv(options, CsvColumns{platform::readable_resources(), platform::memory_kinds_readable(), true},
                  standard);
    RoundClock round;
    const std::unique_ptr<TargetSet> targets = target_set(TargetContext{options, folder, round.clock(), 0, {}});
    const auto fail = [&](const std::string& line, int status) {
        say(line);
        csv.discard();
        take_back_levels();
        return status;
    };
    std::string problem = prepare_folder(folder);
    if (!problem.empty() || !csv.open(problem)) {
        return fail(problem, EXIT_RUN_FAILED);
    }
    platform::catch_stop_requests();
    if (int status = 0; !targets->prepare(problem, status)) {
        return fail(problem, status);
    }
    // A watch of many processes keeps files of each open: the soft limit is
    // raised to the hard one, as servers do, once a started command (which
    // would inherit it) has its own.
    platform::raise_open_file_limit();

    LogOutput log;
    StatusOutput status;
    ReadingLines lines(options, standard);
    // In the order a reading goes through them: the status line makes way for a reading line.
    Watch watch(options, WatchParts{*targets, round, {&log, &metrics, &status, &lines, &csv}, status, standard});
    return watch.run();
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
