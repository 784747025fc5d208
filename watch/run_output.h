#pragma once
// What a run of tessivo-watch prints besides the log: the CSV rows, the
// closing summary, and when the next reading is due.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "probes/platform.h"
#include "trend/resource_trend.h"
#include "trend/trend.h"

namespace tessivo::watch {

// ---- CSV ----

// The process's id comes after the four columns that every watcher CSV begins
// with: one file holds the readings of several processes, or of one name's
// process across restarts.
inline constexpr const char* CSV_HEADER = "time,elapsed_s,private_kb,cpu_percent,pid";
// ISO 8601 local time with milliseconds and the offset from UTC:
// "2026-12-12T16:45:01.123+01:00".
std::string iso_time_text(const platform::LocalTime& time);
// The columns after the process id: the resources this system reads, then
// the memory kinds where it splits the private figure, then the process's name.
struct CsvColumns {
    std::vector<Resource> resources;
    bool kinds = false;
    bool name = false;
};
// A process's name as a CSV field: escaped as on a terminal (controls as
// \xHH, a backslash doubled), and a comma or a double quote as \xHH too, so
// that the field needs no quotes and never splits a row or forges one.
std::string csv_name_field(const std::string& name);
// The header line, without the line end.
std::string csv_header(const CsvColumns& columns);
// One row, without the line end. A CPU signal value (no reading yet, or none
// possible) leaves its field empty, so that the column holds only percentages;
// so does a resource or kind not read at this reading.
std::string csv_row(const platform::LocalTime& time, double elapsed_seconds, int32_t memory_kb,
                    double cpu_percent, int32_t process_id, const CsvColumns& columns = {},
                    const ResourceValues& resources = {}, const MemoryKinds& kinds = {},
                    const std::string& name = {});

// ---- timing ----

// The slot of the next reading, due at start + slot * interval: the one after
// `last_slot`, or, when that time has passed already (a reading took longer
// than the interval), the first one not yet behind `now`. Readings keep to one
// grid, so they do not drift, and an overrun delays the next one rather than
// bringing on a burst. Times in any one unit; interval above 0.
int64_t next_slot(int64_t start, int64_t interval, int64_t last_slot, int64_t now);

// ---- summary ----

// One more line of the summary, worked out from the readings as they come
// (a part keeps sums, not the readings: a run can last days).
class SummaryPart {
public:
    virtual ~SummaryPart() = default;
    virtual void add(double elapsed_seconds, int32_t memory_kb, double cpu_percent) = 0;
    // Empty when there is nothing to say.
    virtual std::string line() const = 0;
    // The verdict of a part that judges a trend, so far; too_short for others.
    virtual TrendVerdict verdict() const { return TrendVerdict::too_short; }
    // Whether the part's trend, or a trend of another figure it follows, has the verdict now.
    virtual bool has_verdict(TrendVerdict wanted) const { return verdict() == wanted; }
    // Lines said after it, each on its own.
    virtual std::vector<std::string> more_lines() const { return {}; }
    // The figures whose trend grows or shrinks so far, the largest share first.
    virtual std::vector<MovingFigure> moving() const { return {}; }
};

// First, last and extreme memory, mean and peak CPU, over the readings that
// measured the process (also those that the change-only filter left out of
// the log).
class RunSummary {
public:
    // A reading with a memory figure; `cpu_percent` may be a signal value.
    void add(double elapsed_seconds, int32_t memory_kb, double cpu_percent, bool recorded);
    void add_part(std::unique_ptr<SummaryPart> part) { parts_.push_back(std::move(part)); }
    // A line said right after the first: why the run ended early, what it could not keep.
    void add_note(std::string line) { notes_.push_back(std::move(line)); }

    int64_t readings() const { return readings_; }
    int64_t recorded() const { return recorded_; }
    int32_t last_kb() const { return last_kb_; }
    // Whether any part's trend (memory's, or another figure's) has the verdict now.
    bool has_verdict(TrendVerdict verdict) const;
    // What grows or shrinks so far, by the parts' trends.
    std::vector<MovingFigure> moving() const;

    // The summary's lines: what was watched, the run's length and readings,
    // memory, CPU, and each part's line.
    std::vector<std::string> lines(const std::string& target, double duration_seconds) const;

private:
    int64_t readings_ = 0;
    int64_t recorded_ = 0;
    int32_t first_kb_ = 0;
    int32_t last_kb_ = 0;
    int32_t lowest_kb_ = 0;
    int32_t highest_kb_ = 0;
    int64_t cpu_readings_ = 0;
    double cpu_sum_ = 0.0;
    double cpu_peak_ = 0.0;
    std::vector<std::unique_ptr<SummaryPart>> parts_;
    std::vector<std::string> notes_;
};

// The memory trend of the run, the summary's last line: "trend: +540 KB/h (95 %
// interval +420 to +660 KB/h): growing". It keeps the run's low readings in a
// few tens of KB, however long the run.
std::unique_ptr<SummaryPart> trend_part();
// What the trend line goes on with, and the lines after it, found from the
// memory trend once the run has ended.
struct TrendTail {
    std::string clause;
    std::vector<std::string> lines;
    std::vector<TrendVerdict> verdicts;  // of the other figures that have a trend (threads, open files, ...)
    std::vector<MovingFigure> moving;    // memory and the other figures that grow or shrink
};
std::unique_ptr<SummaryPart> trend_part(std::function<TrendTail(const Trend&)> tail);

// ---- the status line on a terminal ----

// What the status line says of the trends: "growing: open files +3.6k/h,
// heap +1.2 MB/h" (what grows, the largest share first, as many as fit), or
// "trend steady" when nothing is named.
struct StatusVerdict {
    std::string word;               // "growing", "shrinking", "steady"; empty: no verdict yet
    std::vector<std::string> what;  // "open files +3.6k/h"
};
// The status line's verdict of the figures that move, or, when none does,
// the verdict word alone (empty: none yet).
StatusVerdict status_verdict(std::vector<MovingFigure> moving, const std::string& word);

// One watched process as the status line shows it.
struct StatusFigures {
    int32_t process_id = 0;
    bool live = false;      // read at each reading; false once it ended
    int32_t memory_kb = 0;  // latest reading; 0: none yet
    double cpu_percent = -1.0;  // latest; negative: no figure
};
// The longest status line: it must never wrap, or the next update could not
// take its place.
inline constexpr std::size_t STATUS_LINE_WIDTH = 79;
// "1m 5s  pid 1234  12,346 KB  CPU 0.52 %  growing: open files +3.6k/h  0 lost":
// the run's time, the latest figures (of one process, or the sum over
// several), the verdict so far and the entries the logs lost. Plain ASCII but
// for nothing a target controls, at most STATUS_LINE_WIDTH bytes: what grows
// is named as far as there is room.
std::string status_line_text(double elapsed_seconds, const std::vector<StatusFigures>& processes,
                             const StatusVerdict& verdict, int64_t lost_entries);

// "0.4s", "12.3s", "1m 30s", "8h 0m 0s": tenths below a minute, whole seconds above.
std::string duration_text(double seconds);
// Whole KB with thousands separators: "12,346 KB".
std::string kb_text(int64_t kb);
// "101, 102 and 103"
std::string id_list_text(const std::vector<int32_t>& ids);

}  // namespace tessivo::watch
