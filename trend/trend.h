#pragma once
// The memory trend of a run: from (time, KB) readings, the rate at which the
// run's floor rises or falls, in KB per hour, with a 95 % interval, and a
// verdict. The floor is the low point (the lowest fifth's top) of each of a
// run's consecutive time windows, so memory that is taken and given back (a
// saw-tooth) or a high or low stray reading does not count as growth; the rate is the Theil-Sen slope of
// those low points, and the interval is Sen's, from Kendall's statistic.
// Growth counts when it is clear (the interval lies above 0), large enough
// (a threshold) and lasting (the later half of the run grows by the threshold too).
#include <cstdint>
#include <string>
#include <vector>

namespace tessivo {

struct TimedReading {
    double seconds = 0.0;    // from any fixed point; only differences count
    double memory_kb = 0.0;  // 0 or less: the process could not be read
};

enum class TrendVerdict { too_short, steady, growing, shrinking };
const char* verdict_name(TrendVerdict verdict);  // "too short", "steady", "growing", "shrinking"

struct TrendSettings {
    // Growth (or shrinking) counts only from this rate on: KB per hour, and
    // percent of the run's floor per hour; the larger of the two applies.
    double min_kb_per_hour = 0.0;
    double min_percent_per_hour = 1.0;
    int32_t windows = 24;        // time windows the span is cut into
    int32_t min_readings = 10;   // usable readings
    double min_span_s = 60.0;    // first to last usable reading
    int32_t min_windows = 6;     // windows holding at least one usable reading
    // A reading of 0 is a figure (a count, a size that may be nothing), not a
    // failed read; then only negative readings are left out.
    bool zero_is_figure = false;
};

struct Trend {
    TrendVerdict verdict = TrendVerdict::too_short;
    std::string missing;         // for too short: what the run lacks, in a few words
    double kb_per_hour = 0.0;    // the floor's slope
    double low = 0.0;            // 95 % interval of the slope, KB per hour
    double high = 0.0;
    double threshold_kb_per_hour = 0.0;  // the size a rate needs to count
    double later_kb_per_hour = 0.0;      // the same slope over the later half of the windows
    double later_low = 0.0;              // and its 95 % interval
    double later_high = 0.0;
    // For a run too short because its floor fell back at once (rose back, for
    // a fall) only once or twice: how often, and about how long a tooth lasts.
    int32_t teeth = 0;
    double tooth_s = 0.0;
    double floor_kb = 0.0;       // median of the windows' low points
    // The trend line passes through (centre_s, centre_kb) with the slope
    // kb_per_hour; centre_s is the median time of the low points, in the
    // readings' own time.
    double centre_s = 0.0;
    double centre_kb = 0.0;
    int64_t used = 0;            // readings with a memory figure
    int64_t left_out = 0;        // readings of 0 KB or less (no figure), or not a number
    double span_s = 0.0;         // first to last usable reading
    double window_s = 0.0;       // length of one time window
    int32_t floor_points = 0;    // windows that held a reading
};

// Readings in any order; times may repeat. Linear in the number of readings
// when they come in time order (a log, a CSV), n log n otherwise.
Trend estimate_trend(const std::vector<TimedReading>& readings, const TrendSettings& settings = {});

// Readings kept for a trend while a run goes on, in bounded memory: when
// `capacity` readings are kept, each two neighbours become the lower of them
// and from then on each kept reading is the lowest of twice as many, so the
// floor (what the trend is of) stays, evenly over the run, and a run of days
// keeps a few hundred KB.
class TrendRecorder {
public:
    explicit TrendRecorder(std::size_t capacity = 16384, bool zero_is_figure = false)
        : capacity_(capacity < 64 ? 64 : capacity), zero_is_figure_(zero_is_figure) {}
    void add(double seconds, double memory_kb);
    Trend estimate(const TrendSettings& settings = {}) const;
    std::size_t kept() const { return kept_.size(); }

private:
    std::vector<TimedReading> kept_;
    std::size_t capacity_;
    bool zero_is_figure_;
    int64_t stride_ = 1;         // readings that each kept one stands for
    int64_t pending_count_ = 0;  // readings of the stride under way
    TimedReading pending_;       // their lowest
    int64_t added_ = 0;
    int64_t left_out_ = 0;
};

// Rates as people read them. A KB is 1024 bytes and an MB 1024 KB, as in the
// window, its log and every size this tool shows.
// Whether a rate is told in MB an hour: from 1 MB/h (as rounded to a tenth) on.
bool rate_in_mb(double kb_per_hour);
// A figure with its sign, whole (grouped) from 10 on, a tenth below: "+540",
// "-1,200", "+2.5". Never "-0".
std::string signed_figure(double value);
// A rate's figure in MB or KB an hour with its sign: in MB a tenth ("+11.8"),
// whole from 1,000 on ("+1,814"); in KB whole from 10 on ("+540", "+1,018"),
// a tenth below ("+2.5"). Never "-0".
std::string rate_figure(double kb_per_hour, bool in_mb);
// "+11.8 MB/h" from 1 MB/h on, "+540 KB/h" below.
std::string kb_rate_text(double kb_per_hour);
// A rate as a percentage of `level` an hour, with its sign: "+2.3", "+10,239";
// empty when the level is not above 0 (no share of nothing).
std::string percent_figure(double per_hour, double level);
// The floor's rate, its share of the floor an hour and its interval, each
// bound in its own unit: "+11.8 MB/h, +2.3 %/h (95 % interval +640 KB/h to
// +23.1 MB/h)". `rate` tells one rate (kb_rate_text for a size).
std::string trend_rate_text(const Trend& trend, std::string (*rate)(double) = kb_rate_text);

// One line for people: "+11.8 MB/h, +2.3 %/h (95 % interval +11.5 MB/h to
// +12.1 MB/h): growing", or "too short: 4 readings, needs at least 10".
std::string trend_text(const Trend& trend);

}  // namespace tessivo
