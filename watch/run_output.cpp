/*
 * Turns readings into the run's text: CSV header and rows, the closing summary, the terminal
 * status line and duration and KB figures, plus the slot arithmetic that schedules readings.
 * RunSummary keeps running sums from each add() and passes every reading on to its SummaryParts,
 * in the order add_part() gave them; lines(), has_verdict() and moving() then ask those parts.
 * TrendPart is the part that judges memory's trend, with an optional tail that reports other
 * figures. status_verdict() condenses the parts' moving figures into what status_line_text() fits
 * within STATUS_LINE_WIDTH.
 */
#include "watch/run_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/markup.h"
#include "text/number_text.h"
#include "trend/trend.h"

namespace tessivo::watch {

namespace {

// Any negative value means there is no CPU figure; such values are skipped in sums and peaks and
// leave CSV fields empty.
bool is_signal_value(double cpu_percent) { return cpu_percent < 0.0; }

// Rounds to `decimals` places: fixed(0.5, 2) gives "0.50".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// The sign comes from the offset and the hours and minutes from its magnitude, so -90 minutes
// prints "-01:30".
std::string iso_time_text(const platform::LocalTime& time) {
    const int offset = std::abs(time.utc_offset_minutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                  time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

// The column order here must match the order in which csv_row() appends fields: resources, then
// kinds, then name.
std::string csv_header(const CsvColumns& columns) {
    std::string header = CSV_HEADER;
    for (const Resource resource : columns.resources) {
        header += std::string(",") + resource_info(resource).name;
    }
    if (columns.kinds) {
        for (std::size_t kind = 0; kind < MEMORY_KIND_COUNT; ++kind) {
            header += std::string(",") + memory_kind_name(static_cast<MemoryKind>(kind)) + "_kb";
        }
    }
    if (columns.name) {
        header += ",name";
    }
    return header;
}

// This runs after plain_escaped(), so the backslashes added here are not doubled again.
std::string csv_name_field(const std::string& name) {
    std::string field;
    for (const char c : plain_escaped(name)) {
        if (c == ',') {
            field += "\\x2c";
        } else if (c == '"') {
            field += "\\x22";
        } else {
            field += c;
        }
    }
    return field;
}

std::string csv_row(const platform::LocalTime& time, double elapsed_seconds, int32_t memory_kb,
                    double cpu_percent, int32_t process_id, const CsvColumns& columns,
                    const ResourceValues& resources, const MemoryKinds& kinds, const std::string& name) {
    std::string row = iso_time_text(time) + "," + fixed(elapsed_seconds, 3) + "," + std::to_string(memory_kb) +
                      "," + (is_signal_value(cpu_percent) ? std::string() : fixed(cpu_percent, 2)) + "," +
                      std::to_string(process_id);
    // A negative value means not read this time: the comma is still written so that later columns
    // stay in place, and only the number is left out.
    const auto field = [&row](int64_t value) {
        row += ',';
        if (value >= 0) row += std::to_string(value);
    };
    for (const Resource resource : columns.resources) {
        field(resources[resource]);
    }
    if (columns.kinds) {
        for (const int64_t kb : kinds.kb) {
            field(kb);
        }
    }
    if (columns.name) {
        // Two appends: GCC 12 warns wrongly (-Wrestrict) about a literal + a temporary string at -O2.
        row += ',';
        row += csv_name_field(name);
    }
    return row;
}

// With start 0, interval 300 and last_slot 2: at now 700, (700+299)/300 = 3, so slot 3 (900)
// follows on; at now 1000, the result is 4 (1200), so the missed slot 3 is skipped. When now is
// not after start, the first slot ahead is 0 and only last_slot+1 counts.
int64_t next_slot(int64_t start, int64_t interval, int64_t last_slot, int64_t now) {
    // The first slot at or after now, rounded up.
    const int64_t first_ahead = now > start ? (now - start + interval - 1) / interval : 0;
    return std::max(last_slot + 1, first_ahead);
}

// The first reading seeds first, lowest and highest, so the zero defaults never win the min. The
// peak is seeded by the first CPU figure. Parts get every reading, including those with a signal
// CPU value.
void RunSummary::add(double elapsed_seconds, int32_t memory_kb, double cpu_percent, bool recorded) {
    if (readings_ == 0) {
        first_kb_ = lowest_kb_ = highest_kb_ = memory_kb;
    }
    ++readings_;
    recorded_ += recorded ? 1 : 0;
    last_kb_ = memory_kb;
    lowest_kb_ = std::min(lowest_kb_, memory_kb);
    highest_kb_ = std::max(highest_kb_, memory_kb);
    if (!is_signal_value(cpu_percent)) {
        cpu_peak_ = cpu_readings_ == 0 ? cpu_percent : std::max(cpu_peak_, cpu_percent);
        ++cpu_readings_;
        cpu_sum_ += cpu_percent;
    }
    for (const auto& part : parts_) {
        part->add(elapsed_seconds, memory_kb, cpu_percent);
    }
}

bool RunSummary::has_verdict(TrendVerdict verdict) const {
    return std::any_of(parts_.begin(), parts_.end(),
                       [verdict](const auto& part) { return part->has_verdict(verdict); });
}

std::vector<MovingFigure> RunSummary::moving() const {
    std::vector<MovingFigure> moving;
    for (const auto& part : parts_) {
        const std::vector<MovingFigure> more = part->moving();
        moving.insert(moving.end(), more.begin(), more.end());
    }
    return moving;
}

// The "recorded" clause appears only when some readings were left out of the log. Notes follow the
// head line, then memory and CPU, then each part's line and extra lines in the order the parts
// were added. Empty part lines are dropped.
std::vector<std::string> RunSummary::lines(const std::string& target, double duration_seconds) const {
    std::vector<std::string> lines;
    std::string head = "watched " + target + " for " + duration_text(duration_seconds) + ": " +
                       std::to_string(readings_) + (readings_ == 1 ? " reading" : " readings");
    if (recorded_ != readings_) {
        head += ", " + std::to_string(recorded_) + " recorded";
    }
    lines.push_back(head);
    lines.insert(lines.end(), notes_.begin(), notes_.end());
    if (readings_ == 0) {
        lines.push_back("memory: no reading");
    } else {
        lines.push_back("memory: first " + kb_text(first_kb_) + ", last " + kb_text(last_kb_) +
                        ", lowest " + kb_text(lowest_kb_) + ", highest " + kb_text(highest_kb_));
    }
    if (cpu_readings_ == 0) {
        lines.push_back("CPU: no reading (the first reading only takes the baseline)");
    } else {
        lines.push_back("CPU: mean " + fixed(cpu_sum_ / static_cast<double>(cpu_readings_), 2) +
                        " %, peak " + fixed(cpu_peak_, 2) + " % of all processors");
    }
    for (const auto& part : parts_) {
        std::string line = part->line();
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        for (std::string& more : part->more_lines()) {
            lines.push_back(std::move(more));
        }
    }
    return lines;
}

std::string duration_text(double seconds) {
    // The negated comparison also catches NaN, which is treated as 0.
    if (!(seconds >= 0.0)) {
        seconds = 0.0;
    }
    // Below 59.95 the one-decimal form stays at most "59.9s"; from there on it would read "60.0s",
    // so minutes take over.
    if (seconds < 59.95) {
        return fixed(seconds, 1) + "s";
    }
    // 90.4 rounds to 90 and gives "1m 30s"; 3600 gives "1h 0m 0s".
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    const int64_t hours = whole / 3600;
    const int64_t minutes = whole % 3600 / 60;
    const int64_t rest = whole % 60;
    if (hours == 0) {
        return std::to_string(minutes) + "m " + std::to_string(rest) + "s";
    }
    return std::to_string(hours) + "h " + std::to_string(minutes) + "m " + std::to_string(rest) + "s";
}

namespace {

// Holds no estimate of its own: each query calls estimate() on the recorder again, and calls the
// tail again too, so results follow the readings added so far. Without a tail, moving() falls back
// to the memory trend alone.
class TrendPart : public SummaryPart {
public:
    explicit TrendPart(std::function<TrendTail(const Trend&)> tail) : tail_(std::move(tail)) {}
    void add(double elapsed_seconds, int32_t memory_kb, double) override {
        recorder_.add(elapsed_seconds, memory_kb);
    }
    std::string line() const override {
        const Trend trend = recorder_.estimate();
        return "trend: " + trend_text(trend) + (tail_ ? tail_(trend).clause : std::string());
    }
    std::vector<std::string> more_lines() const override {
        return tail_ ? tail_(recorder_.estimate()).lines : std::vector<std::string>{};
    }
    TrendVerdict verdict() const override { return recorder_.estimate().verdict; }
    std::vector<MovingFigure> moving() const override {
        const Trend trend = recorder_.estimate();
        return tail_ ? tail_(trend).moving : moving_figures(RunResources(), trend);
    }
    bool has_verdict(TrendVerdict wanted) const override {
        const Trend trend = recorder_.estimate();
        if (trend.verdict == wanted) {
            return true;
        }
        // The tail's verdicts cover the other figures, so a fail-on check also trips on, for
        // example, growing open files.
        const std::vector<TrendVerdict> others = tail_ ? tail_(trend).verdicts : std::vector<TrendVerdict>{};
        return std::find(others.begin(), others.end(), wanted) != others.end();
    }

private:
    TrendRecorder recorder_{4096};  // 64 KB at most
    std::function<TrendTail(const Trend&)> tail_;
};

}  // namespace

std::unique_ptr<SummaryPart> trend_part() { return std::make_unique<TrendPart>(nullptr); }

std::unique_ptr<SummaryPart> trend_part(std::function<TrendTail(const Trend&)> tail) {
    return std::make_unique<TrendPart>(std::move(tail));
}

// Only live processes count toward the sums, and a negative memory figure adds nothing. An empty
// list means a name search has found no process yet.
std::string status_line_text(double elapsed_seconds, const std::vector<StatusFigures>& processes,
                             const StatusVerdict& verdict, int64_t lost_entries) {
    std::string text = duration_text(elapsed_seconds);
    std::size_t running = 0;
    int64_t memory_kb = 0;
    double cpu_percent = 0.0;
    bool has_cpu = false;
    for (const StatusFigures& process : processes) {
        if (!process.live) {
            continue;
        }
        ++running;
        memory_kb += std::max(process.memory_kb, 0);
        if (!is_signal_value(process.cpu_percent)) {
            cpu_percent += process.cpu_percent;
            has_cpu = true;
        }
    }
    if (running == 0) {
        text += processes.empty() ? "  waiting for a process of the name" : "  no process running";
    } else {
        // A single watched process is shown by its pid; several are shown as a count of those
        // running.
        if (processes.size() == 1) {
            text += "  pid " + std::to_string(processes.front().process_id);
        } else {
            text += "  " + std::to_string(running) + " of " + std::to_string(processes.size()) + " running";
        }
        text += "  " + kb_text(memory_kb) + (has_cpu ? "  CPU " + fixed(cpu_percent, 2) + " %" : std::string());
    }
    const std::string lost = "  " + std::to_string(lost_entries) + " lost";
    if (!verdict.word.empty()) {
        // As many of what moves as fit, the largest share first; none: the word alone.
        std::string named;
        for (const std::string& what : verdict.what) {
            const std::string longer = (named.empty() ? "  " + verdict.word + ": " : named + ", ") + what;
            // The space for the " N lost" suffix is reserved, so adding names stops before that
            // suffix would be crowded out. The final resize only cuts a line that is already too
            // long without any names.
            if (text.size() + longer.size() + lost.size() > STATUS_LINE_WIDTH) {
                break;
            }
            named = longer;
        }
        text += named.empty() ? "  trend " + verdict.word : named;
    }
    text += lost;
    if (text.size() > STATUS_LINE_WIDTH) {
        text.resize(STATUS_LINE_WIDTH);
    }
    return text;
}

// Figures are ordered by share_per_hour, highest first; the stable sort keeps equal shares in
// their incoming order. Each label is named once, at its largest share. When a figure is named,
// the word becomes that verdict's name. When none of the shown kind exists, the given word is
// returned unchanged with nothing named.
StatusVerdict status_verdict(std::vector<MovingFigure> moving, const std::string& word) {
    // Growth tells the most; shrinking when nothing grows, and the word
    // alone when growth was seen but is not named (an earlier process's).
    const bool grows = std::any_of(moving.begin(), moving.end(),
                                   [](const MovingFigure& f) { return f.verdict == TrendVerdict::growing; });
    if (!grows && word == verdict_name(TrendVerdict::growing)) {
        return {word, {}};
    }
    const TrendVerdict shown = grows ? TrendVerdict::growing : TrendVerdict::shrinking;
    std::stable_sort(moving.begin(), moving.end(),
                     [](const MovingFigure& a, const MovingFigure& b) { return a.share_per_hour > b.share_per_hour; });
    StatusVerdict verdict{word, {}};
    std::vector<std::string> labels;  // of several processes, each figure once: its largest share
    for (const MovingFigure& figure : moving) {
        if (figure.verdict != shown || std::find(labels.begin(), labels.end(), figure.label) != labels.end()) {
            continue;
        }
        labels.push_back(figure.label);
        verdict.word = verdict_name(shown);
        verdict.what.push_back(figure.label + " " + figure.rate);
    }
    return verdict;
}

// Goes through a double, so the grouping is done by number_to_grouped_text().
std::string kb_text(int64_t kb) { return number_to_grouped_text(static_cast<double>(kb)) + " KB"; }

// {101} gives "101", {101, 102} gives "101 and 102", and an empty list gives an empty string.
std::string id_list_text(const std::vector<int32_t>& ids) {
    std::string text;
    for (std::size_t at = 0; at < ids.size(); ++at) {
        text += (at == 0 ? "" : at + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[at]);
    }
    return text;
}

}  // namespace tessivo::watch
