#pragma once
// The latest reading of a watch as a Prometheus text exposition file, the form
// that the node exporter's textfile collector serves. The file is replaced as
// a whole after every reading, so a scrape never sees half of one.
#include <cstdint>
#include <string>
#include <vector>

#include "probes/resources.h"

namespace tessivo {

// A label that the user puts on every series of the file (--label KEY=VALUE).
struct MetricLabel {
    std::string name;
    std::string value;
};

// Adds the label given as "KEY=VALUE" to `labels`. Returns an empty text, or
// one line saying why the argument is refused: a key that is not a label name
// ([a-zA-Z_][a-zA-Z0-9_]*), one that Prometheus reserves (starting "__") or
// that the file sets itself (pid, reuse, name, kind), a key given twice, an empty value.
std::string add_metric_label(std::vector<MetricLabel>& labels, const std::string& argument);

// A text as a label value between quotes: backslash, quote and line feed
// escaped as the format asks; bytes that are not UTF-8 and control characters
// become U+FFFD, so a hostile process name stays one well-formed label that
// the exporter accepts.
std::string escape_label_value(const std::string& text);

// A sample value as the format writes it: the shortest text that reads back
// as the same double; NaN, +Inf, -Inf.
std::string sample_value_text(double value);

// What one file says about the watched process.
struct MetricsReading {
    int32_t process_id = 0;
    std::string process_name;          // executable's file name; empty when unknown
    bool target_up = false;            // the process runs and is being watched
    uint64_t private_memory_bytes = 0;  // 0: no memory figure in this reading
    double cpu_percent = -1.0;         // percent of the whole machine; negative: no figure
    // False for a program watched by name across its restarts: the id is then
    // no part of the series (each restart would begin new series and reset
    // what the rules work out over them); tessivo_process_id tells it instead.
    bool pid_label = true;
    // Above 0: the process is the n-th later one that the watch found under
    // an id an ended process of it had, and its series say so in a label of
    // their own (reuse="n"), so that they never share a label set with the
    // earlier process's.
    int32_t reuse = 0;
    ResourceValues resources = {};     // each -1: no figure in this reading
    MemoryKinds kinds = {};            // each -1: not split at this reading
    // What the process may reach (-1: none known): the soft limit on open
    // files, the smallest thread limit, and the private figure's limit.
    int64_t open_files_limit = -1;
    int64_t threads_limit = -1;
    int64_t memory_limit_bytes = -1;
};

// The whole file for one reading. A reading without a memory or CPU figure
// leaves that series out, rather than writing a 0 that a graph would show as
// a drop; the counter, the start time and target_up are always there.
std::string metrics_text(const MetricsReading& reading, const std::vector<MetricLabel>& labels,
                         uint64_t readings_total, double watch_start_time_seconds);
// The same for several processes watched at once: each family once, with a
// sample for each reading; readings_totals[i] counts readings[i]'s readings.
std::string metrics_text(const std::vector<MetricsReading>& readings, const std::vector<uint64_t>& readings_totals,
                         const std::vector<MetricLabel>& labels, double watch_start_time_seconds);

// The metrics file of one watch: written after each reading, and once more
// when the watch ends, with target_up 0.
class MetricsFile {
public:
    // `watch_start_time_seconds` is Unix time.
    MetricsFile(std::string path, std::vector<MetricLabel> labels, double watch_start_time_seconds);

    // Whether the file can be written where it is to go: an empty text, or one
    // line saying why not. Asked at the start of a watch.
    std::string check() const;

    // Counts the reading and replaces the file. False, with the reason in
    // `error`, when the file could not be written; the next reading tries again.
    // The first write removes what a killed earlier watch of the same file
    // left of its writing (platform::remove_replace_leftovers).
    bool write(const MetricsReading& reading, std::string& error);
    // The latest readings of several processes, each counted by its caller.
    bool write(const std::vector<MetricsReading>& readings, const std::vector<uint64_t>& readings_totals,
               std::string& error);

    // The watch has ended: the file says target_up 0 for the processes last
    // written, without figures, and stays until someone removes it.
    bool finish(std::string& error);

    uint64_t readings_total() const { return readings_total_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<MetricLabel> labels_;
    double watch_start_time_seconds_ = 0;
    uint64_t readings_total_ = 0;  // of the one-process writes
    std::vector<MetricsReading> last_;
    std::vector<uint64_t> last_totals_;
    bool leftovers_removed_ = false;
};

// The folder part of a path ("." for a bare file name, "/" for a file in the root).
std::string folder_of_path(const std::string& path);

}  // namespace tessivo
