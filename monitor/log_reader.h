#pragma once
// Reads back what a run wrote: the window's GBK log files and the watcher's
// CSV files, into readings with their times, for a report, a trend or a plot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "probes/resources.h"
#include "text/number_text.h"

namespace tessivo {

// The columns every watcher CSV begins with. Later columns (pid, ...) are
// named in the header; a reader takes those it knows and lets the rest be.
inline constexpr const char* WATCH_CSV_HEADER = "time,elapsed_s,private_kb,cpu_percent";

struct RunReading {
    double seconds = 0.0;      // since the run's first entry
    double memory_kb = 0.0;    // 0 or less: the process could not be read
    double cpu_percent = 0.0;  // negative: a signal value (no reading, baseline just taken)
    int32_t process_id = 0;    // the process read (a CSV's pid column); 0: not told
    ResourceValues resources = {};  // the CSV's resource columns; -1: an empty field or no such column
    std::array<int64_t, MEMORY_KIND_COUNT> kinds_kb{-1, -1, -1, -1};  // the same of the memory kinds
};

enum class RunFileKind { log, csv };

struct RunFile {
    RunFileKind kind = RunFileKind::log;
    // Local time of the run's first entry, as seconds from 1970-01-01 00:00 of
    // the same clock (no time zone): turn it back with clock_time.
    double start_clock_s = 0.0;
    std::vector<RunReading> readings;  // of this run of the file
    int32_t runs = 0;                  // runs in the file; each begins with an initial entry or a header
    int32_t run = 0;                   // which of them this is, from 1
    bool cut_short = false;            // the last entry was cut off (a crash): it is left out
    int64_t skipped_lines = 0;         // lines inside the file that are no entry
    std::vector<Resource> resources;   // the resource columns of this run's header, in its order
    bool has_kinds = false;            // its header has the memory kinds' columns
    // The latest name a CSV's name column gives each process (one that execs
    // takes another), as written there (escaped: see tessivo-watch's CSV), in
    // the order the processes first appear; a log has none.
    std::vector<std::pair<int32_t, std::string>> process_names;
};
// The name the file gives the process; empty when it gives none.
std::string process_name_in(const RunFile& file, int32_t process_id);

struct RunFileResult {
    bool ok = false;
    std::string error;  // why the file is no run: "not a tessivo log or watcher CSV", ...
    RunFile file;       // the file's last run
    // The runs before it, in the file's order: a window's log holds one for
    // each target it was switched to, a CSV one for each header.
    std::vector<RunFile> earlier_runs;
};
// Every run of the file, in its order, the last one too.
std::vector<RunFile> every_run(RunFileResult result);

// The bytes of a log (GBK, or UTF-8 after a conversion; CR LF or LF) or a CSV.
// Log stamps are whole seconds: the readings that share one are spread evenly
// across that second, in the order they were written.
RunFileResult parse_run_file(std::string_view bytes);
// The most bytes of a run file that are read: far more than any run writes
// (a week of readings every 300 ms is about 110 MiB); a longer file, or an
// endless stream, is refused with that reason instead of filling the memory.
inline constexpr std::size_t MOST_RUN_FILE_BYTES = std::size_t{512} << 20;
RunFileResult read_run_file(const std::string& path, std::size_t most_bytes = MOST_RUN_FILE_BYTES);

// The readings of each process that the file names (a watcher CSV of several
// processes, or of one program's restarts), in the order each first appears;
// the file itself when it names one process or none. Times stay the file's;
// each part holds the name of its own process only.
std::vector<RunFile> split_by_process(RunFile file);

// Local date and time as a count of seconds, and back (proleptic Gregorian).
double clock_seconds(const DateTime& time);
DateTime clock_time(double seconds);

}  // namespace tessivo
