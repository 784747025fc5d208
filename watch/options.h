#pragma once
// The command line of tessivo-watch: what a run is asked to do, read with the
// usual GNU forms (-i300, -i 300, --interval=300, --interval 300, -cq,
// unambiguous abbreviations of long names, options after the PID, and "--"
// before a command to start).
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/metrics.h"

namespace tessivo::watch {

inline constexpr const char* PROGRAM_NAME = "tessivo-watch";
inline constexpr int32_t DEFAULT_INTERVAL_MS = 300;
inline constexpr int32_t LONGEST_INTERVAL_MS = 24 * 60 * 60 * 1000;  // one day

struct WatchOptions {
    int32_t interval_ms = DEFAULT_INTERVAL_MS;
    int64_t duration_ms = 0;  // 0: until the process ends or the run is stopped
    bool change_only = false;
    std::string log_dir;      // empty: the window's folder
    std::string csv_path;     // empty: no CSV; "-": standard output
    bool children = false;
    bool quiet = false;
    std::string metrics_path;               // empty: no metrics file
    std::vector<MetricLabel> metric_labels;  // --label KEY=VALUE, in the order given
    int64_t where_ms = 0;  // above 0: trace where it grows for this long instead of watching
    bool allocations = false;  // the trace follows every allocation (--allocations)
    bool json = false;     // the trace's report as JSON
    // Memory verdicts that end the run with EXIT_VERDICT (--fail-on).
    bool fail_on_growing = false;
    bool fail_on_shrinking = false;
    // Either running processes by their ids...
    std::vector<int32_t> process_ids;
    std::vector<std::string> process_id_texts;  // as given: each goes into its log file's name
    // ...or by name or by a pattern over the command line (the oldest match,
    // followed across restarts; or every match), of these users...
    std::string name;
    std::string match;                  // an extended regular expression
    std::vector<int64_t> users;          // --user, as given: the searcher's own user is added at the start
    std::vector<std::string> user_texts;  // as typed
    bool all = false;
    // ...or a command to start.
    std::vector<std::string> command;
};

inline bool by_name(const WatchOptions& options) { return !options.name.empty() || !options.match.empty(); }

enum class Request { run, help, version, error };

struct CommandLine {
    Request request = Request::error;
    WatchOptions options;
    std::string error;  // one line, without the program's name
};

// `arguments` without the program's own name.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// Milliseconds from 1 to LONGEST_INTERVAL_MS, bare ("300") or with units
// ("250ms", "2s", "1m30s"); false otherwise.
bool parse_interval(const std::string& text, int32_t& milliseconds);
// A number of seconds, or numbers each with a unit: s, m, h, d ("90s", "30m",
// "8h", "1h30m"). Above 0; false otherwise.
bool parse_duration(const std::string& text, int64_t& milliseconds);
// A process id as typed: decimal digits only, 1 to INT32_MAX.
bool parse_process_id(const std::string& text, int32_t& process_id);

std::string help_text();
std::string version_text();

}  // namespace tessivo::watch
