#include "trend/trend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "text/number_text.h"

namespace tessivo {

namespace {

constexpr double SECONDS_PER_HOUR = 3600.0;
constexpr double Z_95 = 1.959963984540054;  // two-sided 95 % point of the normal distribution

struct FloorPoint {
    double seconds;
    double kb;
};

double median_of(std::vector<double> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return (lower + upper) / 2.0;
}

// The low point of each window: the reading a fifth of the way up from its
// lowest (its lowest while it holds fewer than 5), so that readings far below
// the rest (a fork that briefly shares the pages, a probe's stray low) do not
// make a window's floor unless they are a fifth of the window. A steady
// pattern (a saw-tooth) puts it the same height above the floor in every
// window, which leaves the slope as it is. Windows without a reading give no
// point.
FloorPoint low_point(std::vector<FloorPoint>& block) {
    const std::size_t rank = block.size() / 5;
    std::nth_element(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(rank), block.end(),
                     [](const FloorPoint& a, const FloorPoint& b) {
                         return a.kb < b.kb || (a.kb == b.kb && a.seconds < b.seconds);
                     });
    return block[rank];
}

std::vector<FloorPoint> window_floors(const std::vector<TimedReading>& sorted, int32_t windows,
                                      double& window_s) {
    const double start = sorted.front().seconds;
    const double span = sorted.back().seconds - start;
    window_s = span / windows;
    std::vector<FloorPoint> floors;
    std::vector<FloorPoint> block;
    int32_t current = -1;
    for (const TimedReading& reading : sorted) {
        int32_t index = windows - 1;
        if (window_s > 0.0) {
            index = std::min(windows - 1, static_cast<int32_t>((reading.seconds - start) / window_s));
        }
        if (index != current && !block.empty()) {
            floors.push_back(low_point(block));
            block.clear();
        }
        current = index;
        block.push_back({reading.seconds, reading.memory_kb});
    }
    if (!block.empty()) {
        floors.push_back(low_point(block));
    }
    return floors;
}

// Variance of Kendall's S for n points, less what ties among the values take away.
double kendall_variance(const std::vector<FloorPoint>& points) {
    const double n = static_cast<double>(points.size());
    double variance = n * (n - 1.0) * (2.0 * n + 5.0);
    std::map<double, int64_t> tied;
    for (const FloorPoint& point : points) {
        ++tied[point.kb];
    }
    for (const auto& [value, count] : tied) {
        const double t = static_cast<double>(count);
        variance -= t * (t - 1.0) * (2.0 * t + 5.0);
    }
    return variance / 18.0;
}

// Median of the pairwise slopes (KB per second), and Sen's 95 % interval:
// the slopes at the ranks that Kendall's statistic puts 1.96 standard
// deviations either side of the middle.
void theil_sen(const std::vector<FloorPoint>& points, double& slope, double& low, double& high) {
    std::vector<double> slopes;
    slopes.reserve(points.size() * (points.size() - 1) / 2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const double dt = points[j].seconds - points[i].seconds;
            if (dt > 0.0) {
                slopes.push_back((points[j].kb - points[i].kb) / dt);
            }
        }
    }
    std::sort(slopes.begin(), slopes.end());
    const std::size_t count = slopes.size();
    if (count == 0) {  // all at one time: no slope to tell
        slope = low = high = 0.0;
        return;
    }
    slope = count % 2 == 1 ? slopes[count / 2] : (slopes[count / 2 - 1] + slopes[count / 2]) / 2.0;
    const double reach = Z_95 * std::sqrt(std::max(0.0, kendall_variance(points)));
    const double n = static_cast<double>(count);
    const auto lower_rank = static_cast<int64_t>(std::llround((n - reach) / 2.0)) - 1;
    const auto upper_rank = static_cast<int64_t>(std::llround((n + reach) / 2.0));
    low = slopes[static_cast<std::size_t>(std::clamp<int64_t>(lower_rank, 0, static_cast<int64_t>(count) - 1))];
    high = slopes[static_cast<std::size_t>(std::clamp<int64_t>(upper_rank, 0, static_cast<int64_t>(count) - 1))];
}

std::string number(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// How often the floor fell (for a rise; rose, for a fall) most of the way
// back at once and stayed there: the teeth of a saw-tooth whose period the
// windows can see. A single low window that comes straight back up (a reading
// far below the rest) is no tooth. `sign` is +1 for a rise, -1 for a fall.
// Returns the count, and in `last_s` the time of the last return.
int32_t count_returns(const std::vector<FloorPoint>& floors, double sign, double& last_s) {
    double lowest = sign * floors.front().kb;
    double highest = lowest;
    for (const FloorPoint& point : floors) {
        lowest = std::min(lowest, sign * point.kb);
        highest = std::max(highest, sign * point.kb);
    }
    const double range = highest - lowest;
    int32_t returns = 0;
    double peak = sign * floors.front().kb;
    for (std::size_t at = 1; at < floors.size(); ++at) {
        const double value = sign * floors[at].kb;
        const bool stays = at + 1 == floors.size() || sign * floors[at + 1].kb <= peak - range / 4;
        if (range > 0.0 && value <= peak - range / 2 && stays) {
            ++returns;
            last_s = floors[at].seconds;
            peak = value;
        } else {
            peak = std::max(peak, value);
        }
    }
    return returns;
}

// How often memory fell at once by at least half of what the run spans (from
// its 5th to its 95th percentile, so that a start from nothing or a stray
// reading does not count), and stayed down: the two readings after the fall
// lie that far below the two before it. These are the give-backs of a
// saw-tooth; noise and a steady rise make no such falls. Readings in time order.
int32_t give_backs(const std::vector<TimedReading>& readings) {
    std::vector<double> levels;
    levels.reserve(readings.size());
    for (const TimedReading& reading : readings) levels.push_back(reading.memory_kb);
    const auto at_share = [&levels](double share) {
        const auto rank = static_cast<std::ptrdiff_t>(share * static_cast<double>(levels.size() - 1));
        std::nth_element(levels.begin(), levels.begin() + rank, levels.end());
        return levels[static_cast<std::size_t>(rank)];
    };
    const double range = at_share(0.95) - at_share(0.05);
    int32_t falls = 0;
    for (std::size_t at = 2; range > 0.0 && at + 1 < readings.size(); ++at) {
        const double before = readings[at - 2].memory_kb + readings[at - 1].memory_kb;
        const double after = readings[at].memory_kb + readings[at + 1].memory_kb;
        if (before - after >= range) {  // the means of the pairs, half the range apart
            ++falls;
            at += 2;
        }
    }
    return falls;
}

}  // namespace

const char* verdict_name(TrendVerdict verdict) {
    switch (verdict) {
        case TrendVerdict::too_short: return "too short";
        case TrendVerdict::steady: return "steady";
        case TrendVerdict::growing: return "growing";
        case TrendVerdict::shrinking: return "shrinking";
    }
    return "too short";
}

Trend estimate_trend(const std::vector<TimedReading>& readings, const TrendSettings& settings) {
    Trend trend;
    std::vector<TimedReading> usable;
    usable.reserve(readings.size());
    for (const TimedReading& reading : readings) {
        // A reading of 0 KB or less is the probe's "could not read", not a size.
        if (std::isfinite(reading.seconds) && std::isfinite(reading.memory_kb) &&
            (reading.memory_kb > 0.0 || (settings.zero_is_figure && reading.memory_kb == 0.0))) {
            usable.push_back(reading);
        } else {
            ++trend.left_out;
        }
    }
    trend.used = static_cast<int64_t>(usable.size());
    if (!std::is_sorted(usable.begin(), usable.end(),
                        [](const TimedReading& a, const TimedReading& b) { return a.seconds < b.seconds; })) {
        std::stable_sort(usable.begin(), usable.end(),
                         [](const TimedReading& a, const TimedReading& b) { return a.seconds < b.seconds; });
    }
    if (!usable.empty()) {
        trend.span_s = usable.back().seconds - usable.front().seconds;
    }
    if (trend.used < settings.min_readings) {
        trend.missing = std::to_string(trend.used) + (trend.used == 1 ? " reading" : " readings") +
                        " with a memory figure, needs at least " + std::to_string(settings.min_readings);
        return trend;
    }
    if (trend.span_s < settings.min_span_s) {
        // Whole seconds, unless rounding would reach the span needed ("60 s of
        // readings, needs at least 60 s" for 59.7 s): then tenths, cut, not rounded.
        const bool whole = std::round(trend.span_s) < settings.min_span_s;
        trend.missing = (whole ? number(trend.span_s, 0) : number(std::floor(trend.span_s * 10) / 10, 1)) +
                        " s of readings, needs at least " + number(settings.min_span_s, 0) + " s";
        return trend;
    }
    // A window shorter than the teeth of a saw-tooth has a low point that
    // rises and falls with them, which hides a floor rising beneath: once the
    // run has enough teeth for the windows, each window spans one.
    int32_t windows = std::max(settings.windows, 2);
    const int32_t teeth = give_backs(usable);
    if (teeth >= std::max(settings.min_windows, 2) && teeth < windows) {
        windows = teeth;
    }
    const std::vector<FloorPoint> floors = window_floors(usable, windows, trend.window_s);
    trend.floor_points = static_cast<int32_t>(floors.size());
    if (trend.floor_points < std::max(settings.min_windows, 2)) {
        trend.missing = "readings in only " + std::to_string(trend.floor_points) + " of " +
                        std::to_string(windows) + " time windows, needs " +
                        std::to_string(std::max(settings.min_windows, 2));
        return trend;
    }

    std::vector<double> floor_values;
    floor_values.reserve(floors.size());
    for (const FloorPoint& point : floors) {
        floor_values.push_back(point.kb);
    }
    trend.floor_kb = median_of(floor_values);

    double slope = 0.0;
    double low = 0.0;
    double high = 0.0;
    theil_sen(floors, slope, low, high);
    std::vector<double> times;
    times.reserve(floors.size());
    for (const FloorPoint& point : floors) {
        times.push_back(point.seconds);
    }
    trend.centre_s = median_of(times);
    std::vector<double> offsets;
    offsets.reserve(floors.size());
    for (const FloorPoint& point : floors) {
        offsets.push_back(point.kb - slope * (point.seconds - trend.centre_s));
    }
    trend.centre_kb = median_of(offsets);
    trend.kb_per_hour = slope * SECONDS_PER_HOUR;
    trend.low = low * SECONDS_PER_HOUR;
    trend.high = high * SECONDS_PER_HOUR;
    trend.threshold_kb_per_hour =
        std::max(settings.min_kb_per_hour, settings.min_percent_per_hour / 100.0 * trend.floor_kb);

    // Lasting: the later half of the run alone still moves the same way,
    // clearly and by the threshold, so that a warm-up (or a clean-up) that is
    // over by then is no trend.
    const std::vector<FloorPoint> later(floors.begin() + static_cast<std::ptrdiff_t>(floors.size() / 2), floors.end());
    double later_slope = 0.0, later_low = 0.0, later_high = 0.0;
    theil_sen(later, later_slope, later_low, later_high);
    trend.later_kb_per_hour = later_slope * SECONDS_PER_HOUR;
    later_low *= SECONDS_PER_HOUR;
    later_high *= SECONDS_PER_HOUR;
    trend.later_low = later_low;
    trend.later_high = later_high;

    // Clear: the interval lies on one side of 0, over the whole run and over
    // its later half. Large enough: both estimates reach the threshold.
    const double threshold = trend.threshold_kb_per_hour;
    if (trend.low > 0.0 && later_low > 0.0 && trend.kb_per_hour >= threshold &&
        trend.later_kb_per_hour >= threshold) {
        trend.verdict = TrendVerdict::growing;
    } else if (trend.high < 0.0 && later_high < 0.0 && -trend.kb_per_hour >= threshold &&
               -trend.later_kb_per_hour >= threshold) {
        trend.verdict = TrendVerdict::shrinking;
    } else {
        trend.verdict = TrendVerdict::steady;
    }
    // A rise that was given back at once, and not yet three times: as likely
    // one or two teeth of a saw-tooth as a leak.
    if (trend.verdict != TrendVerdict::steady) {
        constexpr int32_t TEETH_NEEDED = 3;
        double last_s = 0.0;
        const double sign = trend.verdict == TrendVerdict::growing ? 1.0 : -1.0;
        const int32_t returns = count_returns(floors, sign, last_s);
        if (returns > 0 && returns < TEETH_NEEDED) {
            const double period_s = (last_s - usable.front().seconds) / returns;
            trend.verdict = TrendVerdict::too_short;
            trend.teeth = returns;
            trend.tooth_s = period_s;
            trend.missing = std::string(sign > 0 ? "it rose and fell back " : "it fell and rose back ") +
                            (returns == 1 ? "once" : "twice") + ", about every " + number(period_s, 0) +
                            " s, as a saw-tooth of that period also does; needs at least " +
                            number(TEETH_NEEDED * period_s, 0) + " s";
        }
    }
    return trend;
}

void TrendRecorder::add(double seconds, double memory_kb) {
    ++added_;
    if (!(std::isfinite(seconds) && std::isfinite(memory_kb) &&
          (memory_kb > 0.0 || (zero_is_figure_ && memory_kb == 0.0)))) {
        ++left_out_;
        return;
    }
    // Each kept reading is the lowest of `stride_` readings in a row.
    if (pending_count_ == 0 || memory_kb < pending_.memory_kb) {
        pending_ = {seconds, memory_kb};
    }
    if (++pending_count_ < stride_) return;
    pending_count_ = 0;
    if (kept_.size() >= capacity_) {
        std::size_t to = 0;
        for (std::size_t from = 0; from + 1 < kept_.size(); from += 2) {
            kept_[to++] = kept_[from + 1].memory_kb < kept_[from].memory_kb ? kept_[from + 1] : kept_[from];
        }
        if (kept_.size() % 2 == 1) kept_[to++] = kept_.back();
        kept_.resize(to);
        stride_ *= 2;
    }
    kept_.push_back(pending_);
}

Trend TrendRecorder::estimate(const TrendSettings& settings) const {
    std::vector<TimedReading> readings = kept_;
    if (pending_count_ > 0) readings.push_back(pending_);
    Trend trend = estimate_trend(readings, settings);
    // Counted as they came, not as kept (merging starts only from 64 kept).
    trend.used = added_ - left_out_;
    trend.left_out = left_out_;
    return trend;
}

namespace {

constexpr double KB_PER_MB = 1024.0;

// `magnitude` (the figure without its sign) with the sign of `value`; a
// figure that shows as 0 takes "+".
std::string with_sign(std::string magnitude, double value) {
    const bool zero = magnitude.find_first_not_of("0.,") == std::string::npos;
    return (value < 0 && !zero ? "-" : "+") + magnitude;
}

}  // namespace

std::string signed_figure(double value) {
    const double size = std::fabs(value);
    return with_sign(size >= 9.95 ? number_to_grouped_text(std::round(size)) : number(size, 1), value);
}

bool rate_in_mb(double kb_per_hour) { return std::fabs(kb_per_hour) >= KB_PER_MB * 0.995; }

std::string rate_figure(double kb_per_hour, bool in_mb) {
    const double mb = std::fabs(kb_per_hour) / KB_PER_MB;
    if (!in_mb) return signed_figure(kb_per_hour);
    return with_sign(mb >= 999.95 ? number_to_grouped_text(std::round(mb)) : number(mb, 1), kb_per_hour);
}

std::string kb_rate_text(double kb_per_hour) {
    const bool in_mb = rate_in_mb(kb_per_hour);
    return rate_figure(kb_per_hour, in_mb) + (in_mb ? " MB/h" : " KB/h");
}

std::string percent_figure(double per_hour, double level) {
    if (!(level > 0.0) || !std::isfinite(per_hour)) return {};
    return signed_figure(per_hour / level * 100.0);
}

std::string trend_rate_text(const Trend& trend, std::string (*rate)(double)) {
    const std::string percent = percent_figure(trend.kb_per_hour, trend.floor_kb);
    return rate(trend.kb_per_hour) + (percent.empty() ? "" : ", " + percent + " %/h") + " (95 % interval " +
           rate(trend.low) + " to " + rate(trend.high) + ")";
}

std::string trend_text(const Trend& trend) {
    if (trend.verdict == TrendVerdict::too_short) {
        return std::string("too short: ") + trend.missing;
    }
    std::string text = trend_rate_text(trend) + ": " + verdict_name(trend.verdict);
    // A steady run whose interval lies on one side of 0 says why it is not a trend.
    const bool clear = trend.low > 0.0 || trend.high < 0.0;
    if (trend.verdict == TrendVerdict::steady && clear) {
        const bool rising = trend.low > 0.0;
        if (std::fabs(trend.kb_per_hour) < trend.threshold_kb_per_hour) {
            text += " (below the threshold of " +
                    kb_rate_text(rising ? trend.threshold_kb_per_hour : -trend.threshold_kb_per_hour) + ")";
        } else if (const double later = rising ? trend.later_kb_per_hour : -trend.later_kb_per_hour;
                   later >= trend.threshold_kb_per_hour && later >= std::fabs(trend.kb_per_hour) / 2) {
            // The later half moves about as fast as the whole run, but its own
            // interval still reaches across 0: too few of its windows yet to
            // tell a lasting rise from a wave. A later half much slower than
            // the whole is a rise that did not last (a warm-up).
            text += std::string(" (the later half's ") + (rising ? "rise" : "fall") + " is not clear yet: " +
                    kb_rate_text(trend.later_kb_per_hour) + ", 95 % interval " + kb_rate_text(trend.later_low) +
                    " to " + kb_rate_text(trend.later_high) + ")";
        } else {
            text += std::string(" (the ") + (rising ? "rise" : "fall") + " did not last: the later half " +
                    kb_rate_text(trend.later_kb_per_hour) + ")";
        }
    }
    return text;
}

}  // namespace tessivo
