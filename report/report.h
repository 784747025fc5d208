#pragma once
// tessivo-report: what a run's file says about the run, as a few plain lines
// or one JSON object, and its picture. The pieces are plain functions so that
// tests drive them without a process; main.cpp only ties them together.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/log_reader.h"
#include "trend/resource_trend.h"
#include "trend/trend.h"

namespace tessivo {

inline constexpr int32_t LAST_RUN = 0;
inline constexpr int32_t EVERY_RUN = -1;

struct ReportOptions {
    bool json = false;
    std::string plot;  // OUT.png or OUT.svg; empty: no picture
    bool dark = false;
    int32_t width = 1200;
    int32_t height = 600;
    TrendSettings trend;
    // Verdicts that end the report with EXIT_VERDICT (--fail-on).
    bool fail_on_growing = false;
    bool fail_on_shrinking = false;
    // Which run of a file with several (a window's log whose target was
    // switched, a CSV appended to): LAST_RUN, EVERY_RUN each on its own, or
    // its number from 1.
    int32_t run = LAST_RUN;
    bool list_runs = false;  // --runs: list each file's runs and their processes, no report
    std::vector<std::string> files;
};

// The report's exit status when a verdict asked for with --fail-on came up
// and nothing failed; tessivo-watch --fail-on exits with the same.
inline constexpr int REPORT_EXIT_VERDICT = 3;

enum class ReportAction { report, show_help, show_version, fail };

struct ReportCommand {
    ReportAction action = ReportAction::report;
    ReportOptions options;
    std::string error;  // one line, for ReportAction::fail
};

// `arguments` leaves out the program name.
ReportCommand read_report_command(const std::vector<std::string>& arguments);
std::string report_usage_text();
std::string report_version_text();

struct RunSummary {
    RunFileKind kind = RunFileKind::log;
    int32_t process_id = 0;  // the process read, when the file tells it (a watcher CSV); 0: not told
    int64_t readings = 0;
    double span_s = 0.0;   // first to last reading
    bool has_memory = false;
    double memory_first_kb = 0, memory_last_kb = 0, memory_min_kb = 0, memory_max_kb = 0;
    bool has_cpu = false;  // CPU readings that are not signal values
    double cpu_mean = 0, cpu_max = 0;
    Trend trend;
    // What the run read beside the private figure (a CSV with those columns);
    // no limits are known after the run.
    bool has_resources = false;
    RunResources resources;
    int32_t runs = 0;
    int32_t run = 0;          // which of the file's runs this is, from 1
    bool run_chosen = false;  // asked for with --run, not the last by default
    bool cut_short = false;
    int64_t skipped_lines = 0;
};

RunSummary summarize_run(const RunFile& file, const TrendSettings& settings);
// A name line and four indented lines; the name escaped.
std::string summary_text(const std::string& name, const RunSummary& summary);
// One line of JSON, without the line break.
std::string summary_json(const std::string& name, const RunSummary& summary);

// The runs of a file and their processes (--runs): a line for each run, and
// one for each process when it has several; or one line of JSON.
std::string runs_text(const std::string& name, const std::vector<RunFile>& runs);
std::string runs_json(const std::string& name, const std::vector<RunFile>& runs);

// The picture's path for one of `count` inputs: OUT itself for one input;
// for several, %n in OUT becomes the input's name without its extension, or
// without %n "-NAME" goes before OUT's extension.
std::string plot_path_for(const std::string& pattern, const std::string& input, std::size_t count);

// Reports every file on `out`, errors on `err`; the exit status: 0 when every
// file was reported (and drawn), 1 when one was not, else REPORT_EXIT_VERDICT
// when a verdict of --fail-on came up.
int run_report(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tessivo
