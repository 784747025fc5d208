/*
 * Tests estimate_trend, TrendRecorder and the rate texts on synthetic memory runs built from shape
 * functions plus seeded noise. A table of cases gives each shape an expected verdict and, for
 * some, a rate in KB/h with a tolerance and a check that the line follows the floor. Further tests
 * cover several things: failed readings left out and counted, a bounded recorder agreeing with the
 * full estimate over days, independence from order, repeated timestamps, the exact missing text of
 * too-short runs, and how verdicts, rates and percent shares are written.
 */
#include "trend/trend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/noise.h"

namespace tessivo {
namespace {

using testing::Noise;

using Shape = std::function<double(double seconds, Noise& noise)>;

// Readings every `step_s` from 0 to `span_s` (inclusive) of a shape.
std::vector<TimedReading> sampled(double span_s, double step_s, const Shape& shape, uint64_t seed = 1) {
    // The fixed seed gives the same noise on every run. The 1e-9 slack keeps the reading at span_s
    // even when repeated additions of step_s drift slightly above it.
    Noise noise(seed);
    std::vector<TimedReading> readings;
    for (double t = 0.0; t <= span_s + 1e-9; t += step_s) {
        readings.push_back({t, shape(t, noise)});
    }
    return readings;
}

double hours(double seconds) { return seconds / 3600.0; }

// Memory that climbs `rise_kb` over each `period_s` and is given back at once.
double saw(double seconds, double period_s, double rise_kb) {
    // fmod gives the position within the current period, so the value climbs linearly toward
    // rise_kb and drops to 0 at each multiple of period_s. For example, saw(30, 60, 20000) is
    // 10000.
    return rise_kb * std::fmod(seconds, period_s) / period_s;
}

// rate and tolerance default to NAN and 0, so rows that give neither only check the verdict.
// settings defaults to the estimator's own defaults.
struct Case {
    const char* name;
    std::vector<TimedReading> readings;
    TrendVerdict verdict;
    double rate = NAN;       // KB/h the estimate must come near (NAN: not checked)
    double tolerance = 0.0;  // KB/h
    TrendSettings settings = {};
};

std::vector<Case> cases() {
    std::vector<Case> all;
    // 1000 KB/h over an hour must be found within 150 KB/h despite the noise.
    all.push_back({"linear growth with noise",
                   sampled(3600, 1, [](double t, Noise& n) { return 10000 + 1000 * hours(t) + 200 * n.next(); }),
                   TrendVerdict::growing, 1000, 150});
    // Teeth rise 20000 KB each minute over a flat floor. The verdict must follow the floor, not
    // the teeth.
    all.push_back({"saw-tooth on a flat floor",
                   sampled(7200, 1, [](double t, Noise& n) { return 50000 + saw(t, 60, 20000) + 20 * n.next(); }),
                   TrendVerdict::steady});
    all.push_back({"saw-tooth on a slowly rising floor",
                   sampled(7200, 1, [](double t, Noise& n) {
                       return 50000 + 2000 * hours(t) + saw(t, 60, 20000) + 20 * n.next();
                   }),
                   TrendVerdict::growing, 2000, 300});
    // Two teeth of a minute in two minutes rise like a leak; three hours of
    // them are steady.
    all.push_back({"two teeth of a long saw-tooth",
                   sampled(120, 0.3, [](double t, Noise& n) { return 50000 + saw(t, 60, 20000) + 20 * n.next(); }),
                   TrendVerdict::too_short});
    // Teeth longer than a 24th of the run: the windows are made a tooth long,
    // so that their low points show the floor beneath and not the teeth.
    all.push_back({"a leak under teeth of 10 s, for 150 s",
                   sampled(150, 0.3, [](double t, Noise& n) { return 50000 + 10 * t + saw(t, 10, 3000) + 20 * n.next(); }),
                   TrendVerdict::growing, 36000, 4000});
    // This is the same 10 KB/s leak, 36000 KB/h, except that readings before 1 s are 100 KB. The
    // estimate must still land within 4000 KB/h.
    all.push_back({"the same, watched from the command's start (from nothing at first)",
                   sampled(150, 0.3, [](double t, Noise& n) {
                       return t < 1 ? 100 : 50000 + 10 * t + saw(t, 10, 3000) + 20 * n.next();
                   }),
                   TrendVerdict::growing, 36000, 4000});
    // Ten minutes of one-minute teeth over the same 36000 KB/h leak, with a wider tolerance of
    // 6000 KB/h.
    all.push_back({"a leak under teeth of a minute, for ten minutes",
                   sampled(600, 0.3, [](double t, Noise& n) { return 50000 + 10 * t + saw(t, 60, 20000) + 20 * n.next(); }),
                   TrendVerdict::growing, 36000, 6000});
    all.push_back({"teeth of a minute, for ten minutes",
                   sampled(600, 0.3, [](double t, Noise& n) { return 50000 + saw(t, 60, 20000) + 20 * n.next(); }),
                   TrendVerdict::steady});
    all.push_back({"a leak with one low reading",
                   sampled(120, 0.3, [](double t, Noise& n) {
                       // Only the sample at about 60 s falls within 0.2 s of it and drops to 20000
                       // KB. The rise of 20000 KB over 120 s must still count as growing.
                       return std::fabs(t - 60) < 0.2 ? 20000 : 50000 + 20000 * t / 120 + 20 * n.next();
                   }),
                   TrendVerdict::growing});
    all.push_back({"warm-up ramp, then flat",
                   sampled(3600, 1, [](double t, Noise& n) {
                       // Memory rises 35000 KB in the first ten minutes, then stays at 40000 KB
                       // for fifty. The early ramp must not make the hour growing.
                       return (t < 600 ? 5000 + 35000 * t / 600 : 40000) + 100 * n.next();
                   }),
                   TrendVerdict::steady});
    // At 0.001 %/h almost any clear rate passes the threshold. The steady verdicts that use it
    // therefore cannot rest on the rate being small.
    TrendSettings tiny_threshold;
    tiny_threshold.min_percent_per_hour = 0.001;
    all.push_back({"warm-up ramp, then flat, with a tiny threshold",
                   sampled(3600, 1, [](double t, Noise& n) {
                       return (t < 600 ? 5000 + 35000 * t / 600 : 40000) + 100 * n.next();
                   }),
                   TrendVerdict::steady, NAN, 0, tiny_threshold});
    // 4000 KB/h for the first half hour, then flat, must still be steady under the tiny threshold.
    // The mirrored release below must be steady too.
    all.push_back({"growth that stopped halfway",
                   sampled(3600, 1, [](double t, Noise& n) { return 30000 + 4000 * hours(std::min(t, 1800.0)) + 50 * n.next(); }),
                   TrendVerdict::steady, NAN, 0, tiny_threshold});
    all.push_back({"a release that stopped halfway",
                   sampled(3600, 1, [](double t, Noise& n) { return 30000 - 4000 * hours(std::min(t, 1800.0)) + 50 * n.next(); }),
                   TrendVerdict::steady, NAN, 0, tiny_threshold});
    // Falls 3000 KB/h from 80000 KB, sampled every 2 s; it must be found within 400 KB/h.
    all.push_back({"shrinking",
                   sampled(3600, 2, [](double t, Noise& n) { return 80000 - 3000 * hours(t) + 300 * n.next(); }),
                   TrendVerdict::shrinking, -3000, 400});
    all.push_back({"flat with noise", sampled(3600, 1, [](double, Noise& n) { return 30000 + 300 * n.next(); }),
                   TrendVerdict::steady, 0, 300});
    // Five readings 10 s apart fall short of the 10 readings the estimator needs.
    all.push_back({"too few readings", sampled(40, 10, [](double t, Noise&) { return 1000 + t; }),
                   TrendVerdict::too_short});
    // About a hundred readings, but spanning only 30 s, short of the 60 s needed.
    all.push_back({"too short a span", sampled(30, 0.3, [](double t, Noise&) { return 1000 + t; }),
                   TrendVerdict::too_short});

    // Dense in the first hour, sparse in the second, with a 20-minute gap: a
    // fit over positions instead of times would see another slope.
    {
        // Step sizes vary with the noise. Readings between 4200 and 5400 s are skipped, which
        // leaves the gap.
        Noise noise(7);
        std::vector<TimedReading> readings;
        for (double t = 0; t < 3600; t += 0.5 + 0.5 * (noise.next() + 1)) {
            readings.push_back({t, 20000 + 1200 * hours(t) + 50 * noise.next()});
        }
        for (double t = 3600; t < 7200; t += 20 + 20 * (noise.next() + 1)) {
            if (t < 4200 || t > 5400) {
                readings.push_back({t, 20000 + 1200 * hours(t) + 50 * noise.next()});
            }
        }
        all.push_back({"irregular times and a gap", readings, TrendVerdict::growing, 1200, 150});
    }

    // High and low single readings, and readings of a process that could not be read.
    const auto with_outliers = [](double rate_kb_per_hour) {
        // The checks run in order, so a second that matches several rules takes the first. A spike
        // of 900000 comes every 97 s from 13, a reading of 3 every 331 s from 5, -1 every 211 s
        // from 7, and 0 every 199 s from 3.
        return sampled(3600, 1, [rate_kb_per_hour](double t, Noise& n) {
            const auto second = static_cast<int64_t>(t);
            if (second % 97 == 13) return 900000.0;  // a spike ten times the size
            if (second % 331 == 5) return 3.0;       // a reading far below the floor
            if (second % 211 == 7) return -1.0;
            if (second % 199 == 3) return 0.0;
            return 90000 + rate_kb_per_hour * hours(t) + 100 * n.next();
        });
    };
    all.push_back({"outliers on a flat run", with_outliers(0), TrendVerdict::steady, 0, 300});
    all.push_back({"outliers on a growing run", with_outliers(5000), TrendVerdict::growing, 5000, 400});

    // 200 KB/h on a 100 MB floor: clear, but 0.2 % an hour is below the default 1 %.
    const auto slow = sampled(7200, 5, [](double t, Noise&) { return 100000 + 200 * hours(t); });
    // 200 KB/h on 100000 KB is 0.2 %/h, under the default threshold. The rate itself must still be
    // exact to within 1 KB/h.
    all.push_back({"clear growth below the threshold", slow, TrendVerdict::steady, 200, 1});
    TrendSettings lower_percent;
    lower_percent.min_percent_per_hour = 0.1;
    // At a threshold of 0.1 %/h, the 0.2 %/h rate passes.
    all.push_back({"the same with a 0.1 %/h threshold", slow, TrendVerdict::growing, 200, 1, lower_percent});
    TrendSettings absolute;
    absolute.min_percent_per_hour = 0;
    absolute.min_kb_per_hour = 300;
    // With the percent threshold off and an absolute one of 300 KB/h, 200 KB/h falls short again.
    all.push_back({"the same with a 300 KB/h threshold", slow, TrendVerdict::steady, 200, 1, absolute});
    return all;
}

// For each case the verdict must match. A too-short verdict must say what is missing and skips the
// rest. Otherwise the rate must lie within its own interval from low to high.
TEST(TrendTest, VerdictsAndRatesOfSyntheticRuns) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Trend trend = estimate_trend(c.readings, c.settings);
        EXPECT_EQ(trend.verdict, c.verdict) << trend_text(trend);
        if (c.verdict == TrendVerdict::too_short) {
            EXPECT_FALSE(trend.missing.empty());
            continue;
        }
        EXPECT_LE(trend.low, trend.kb_per_hour);
        EXPECT_GE(trend.high, trend.kb_per_hour);
        if (!std::isnan(c.rate)) {
            EXPECT_NEAR(trend.kb_per_hour, c.rate, c.tolerance) << trend_text(trend);
        }
        // The line runs along the floor: at its centre it lies among the low
        // readings around that time, between the lowest but one in a hundred
        // (past a single low outlier) and the lowest quarter's top.
        std::vector<double> near_centre;
        for (const TimedReading& reading : c.readings) {
            // Gathers readings that have a positive figure and lie within half a window of the
            // trend's centre time.
            if (reading.memory_kb > 0 && std::fabs(reading.seconds - trend.centre_s) <= trend.window_s / 2) {
                near_centre.push_back(reading.memory_kb);
            }
        }
        if (std::isnan(c.rate)) continue;  // no straight floor to compare with
        ASSERT_FALSE(near_centre.empty());
        std::sort(near_centre.begin(), near_centre.end());
        // The slack is 1 % of the floor. For example, with 300 readings near the centre, the
        // bounds are the sorted values at positions 3 and 75, each widened by that slack.
        const double slack = 0.01 * trend.floor_kb;
        EXPECT_GE(trend.centre_kb, near_centre[near_centre.size() / 100] - slack);
        EXPECT_LE(trend.centre_kb, near_centre[near_centre.size() / 4] + slack);
    }
}

// Four readings are bad: memory -1, 0 and NaN, and a time of infinity. Each must be dropped and
// counted in left_out, and the slope of 1 KB/s, 3600 KB/h, must survive within 1 KB/h.
TEST(TrendTest, ReadingsWithoutAFigureAreLeftOutAndCounted) {
    std::vector<TimedReading> readings = sampled(600, 1, [](double t, Noise&) { return 5000 + t; });
    readings[3].memory_kb = -1;
    readings[50].memory_kb = 0;
    readings[51].memory_kb = NAN;
    readings[52].seconds = INFINITY;
    const Trend trend = estimate_trend(readings);
    EXPECT_EQ(trend.left_out, 4);
    EXPECT_EQ(trend.used, static_cast<int64_t>(readings.size()) - 4);
    EXPECT_NEAR(trend.kb_per_hour, 3600, 1);
}

// Days of readings in a few thousand kept: the floor and its slope survive the merging.
TEST(TrendTest, ARecorderKeepsBoundedMemoryAndTheTrend) {
    const struct {
        const char* name;
        Shape shape;
        TrendVerdict verdict;
        double rate;
    } rows[] = {
        {"saw-tooth on a rising floor", [](double t, Noise& n) { return 50000 + 2000 * hours(t) + saw(t, 60, 20000) + 20 * n.next(); },
         TrendVerdict::growing, 2000},
        {"flat with low outliers", [](double t, Noise& n) {
             return static_cast<int64_t>(t) % 997 == 0 ? 5.0 : 30000 + 300 * n.next();
         }, TrendVerdict::steady, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<TimedReading> readings = sampled(200000, 1, row.shape);
        // A recorder capped at 4096 readings is fed 200001 one-second readings, and kept() must
        // never pass the cap at any step.
        TrendRecorder recorder(4096);
        for (const TimedReading& reading : readings) {
            recorder.add(reading.seconds, reading.memory_kb);
            ASSERT_LE(recorder.kept(), 4096u);
        }
        // A final reading of -1 adds one left-out reading and leaves used at 200001. The 5 KB
        // outliers of the second row are positive, so they count as used.
        recorder.add(200001, -1);
        const Trend kept = recorder.estimate();
        const Trend all = estimate_trend(readings);
        EXPECT_EQ(kept.verdict, row.verdict) << trend_text(kept);
        EXPECT_EQ(all.verdict, row.verdict) << trend_text(all);
        // The recorder's rate must be within 100 KB/h of the true rate and within 50 KB/h of the
        // estimate made from all readings.
        EXPECT_NEAR(kept.kb_per_hour, row.rate, 100);
        EXPECT_NEAR(kept.kb_per_hour, all.kb_per_hour, 50);
        EXPECT_EQ(kept.used, 200001);
        EXPECT_EQ(kept.left_out, 1);
    }
}

TEST(TrendTest, OrderOfTheReadingsDoesNotMatter) {
    std::vector<TimedReading> readings =
        sampled(1800, 1, [](double t, Noise& n) { return 7000 + 4000 * hours(t) + 100 * n.next(); });
    const Trend in_order = estimate_trend(readings);
    std::reverse(readings.begin(), readings.end());
    // Reversing, then rotating by 333, scrambles the order. The rate and interval must then be
    // exactly equal, not just close.
    std::rotate(readings.begin(), readings.begin() + 333, readings.end());
    const Trend shuffled = estimate_trend(readings);
    EXPECT_EQ(shuffled.kb_per_hour, in_order.kb_per_hour);
    EXPECT_EQ(shuffled.low, in_order.low);
    EXPECT_EQ(shuffled.high, in_order.high);
}

// Whole-second stamps of a log: several readings share a second.
TEST(TrendTest, RepeatedTimesAreReadings) {
    std::vector<TimedReading> readings;
    for (int i = 0; i < 3000; ++i) {
        // The stamps are floor(i * 0.3), so several readings share each second. Memory rises 2 KB
        // per second, which is 7200 KB/h.
        const double second = std::floor(i * 0.3);
        readings.push_back({second, 40000 + 2 * second});
    }
    const Trend trend = estimate_trend(readings);
    EXPECT_EQ(trend.verdict, TrendVerdict::growing);
    EXPECT_NEAR(trend.kb_per_hour, 7200, 1);
}

// Each row gives the exact missing text, and trend_text must prefix it with "too short: ".
TEST(TrendTest, WhatATooShortRunLacks) {
    const struct {
        const char* name;
        std::vector<TimedReading> readings;
        const char* missing;
    } rows[] = {
        {"nothing", {}, "0 readings with a memory figure, needs at least 10"},
        {"only failed readings", sampled(600, 1, [](double, Noise&) { return -1.0; }),
         "0 readings with a memory figure, needs at least 10"},
        {"one reading", {{0, 100}}, "1 reading with a memory figure, needs at least 10"},
        {"half a minute", sampled(30, 1, [](double, Noise&) { return 100.0; }),
         "30 s of readings, needs at least 60 s"},
        {"two minutes of a saw-tooth of a minute",
         sampled(120, 0.3, [](double t, Noise&) { return 50000 + saw(t, 60, 20000); }),
         "it rose and fell back once, about every 61 s, as a saw-tooth of that period also does; needs at least 184 s"},
        {"just under a minute", [] {
             // Readings at each second from 0 to 59 plus one at 59.7 s span 59.7 s, just under the
             // 60 s needed.
             auto readings = sampled(59, 1, [](double, Noise&) { return 100.0; });
             readings.push_back({59.7, 100.0});
             return readings;
         }(),
         "59.7 s of readings, needs at least 60 s"},
        // Readings at the two ends of an hour fill two windows only.
        {"two clumps", [] {
             // Two clumps of 11 readings, at 0 to 10 s and at 3600 to 3610 s, make 22 readings
             // over an hour but touch only two windows.
             auto a = sampled(10, 1, [](double, Noise&) { return 100.0; });
             auto b = sampled(10, 1, [](double, Noise&) { return 100.0; });
             for (auto& r : b) r.seconds += 3600;
             a.insert(a.end(), b.begin(), b.end());
             return a;
         }(),
         "readings in only 2 of 24 time windows, needs 6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Trend trend = estimate_trend(row.readings);
        EXPECT_EQ(trend.verdict, TrendVerdict::too_short);
        EXPECT_EQ(trend.missing, row.missing);
        EXPECT_EQ(trend_text(trend), std::string("too short: ") + row.missing);
    }
}

// Each row sets the fields that trend_text reads and expects the whole line. Threshold, later-half
// rate and interval, and floor default to zero. Where they are given, steady gets a reason in
// brackets and a floor adds a percent share. For example, 176898 KB/h is 172.75 MB/h, shown as
// +172.8 MB/h.
TEST(TrendTest, TextOfAVerdict) {
    const struct {
        TrendVerdict verdict;
        double rate, low, high;
        const char* text;
        double threshold = 0, later = 0, later_low = 0, later_high = 0, floor = 0;
    } rows[] = {
        {TrendVerdict::steady, 12, 4, 51, "+12 KB/h (95 % interval +4.0 KB/h to +51 KB/h): steady (below the threshold of +400 KB/h)",
         400, 3},
        {TrendVerdict::steady, 176898, 120733, 250500,
         "+172.8 MB/h (95 % interval +117.9 MB/h to +244.6 MB/h): steady (the rise did not last: the later half +8.8 MB/h)",
         1000, 9000},
        {TrendVerdict::steady, -5000, -6000, -4000,
         "-4.9 MB/h (95 % interval -5.9 MB/h to -3.9 MB/h): steady (the fall did not last: the later half -2.0 KB/h)",
         1000, -2},
        // A saw-tooth over a steady leak: the later half rises as fast, but not clearly yet.
        {TrendVerdict::steady, 36000, 30000, 42000,
         "+35.2 MB/h (95 % interval +29.3 MB/h to +41.0 MB/h): steady (the later half's rise is not clear yet: "
         "+34.9 MB/h, 95 % interval -1.2 MB/h to +78.1 MB/h)",
         1000, 35777, -1200, 80000},
        {TrendVerdict::growing, 540.4, 420.2, 660.6, "+540 KB/h (95 % interval +420 KB/h to +661 KB/h): growing"},
        {TrendVerdict::steady, 0.04, -3.26, 2.5, "+0.0 KB/h (95 % interval -3.3 KB/h to +2.5 KB/h): steady"},
        {TrendVerdict::steady, -0.04, -9.96, 9.94, "+0.0 KB/h (95 % interval -10 KB/h to +9.9 KB/h): steady"},
        {TrendVerdict::shrinking, -12000, -13000.5, -11000, "-11.7 MB/h (95 % interval -12.7 MB/h to -10.7 MB/h): shrinking"},
        // With a floor, the rate's share of it an hour.
        {TrendVerdict::growing, 20458.4, 20170, 20676.6,
         "+20.0 MB/h, +2.3 %/h (95 % interval +19.7 MB/h to +20.2 MB/h): growing", 0, 0, 0, 0, 890000},
        {TrendVerdict::shrinking, -12000, -13000.5, -11000,
         "-11.7 MB/h, -12 %/h (95 % interval -12.7 MB/h to -10.7 MB/h): shrinking", 0, 0, 0, 0, 100000},
    };
    for (const auto& row : rows) {
        Trend trend;
        trend.verdict = row.verdict;
        trend.kb_per_hour = row.rate;
        trend.low = row.low;
        trend.high = row.high;
        trend.threshold_kb_per_hour = row.threshold;
        trend.later_kb_per_hour = row.later;
        trend.later_low = row.later_low;
        trend.later_high = row.later_high;
        trend.floor_kb = row.floor;
        EXPECT_EQ(trend_text(trend), row.text);
    }
}

// A KB is 1024 bytes and an MB 1024 KB; a rate goes to MB once it shows as at least 1.0 MB/h.
TEST(TrendTest, RatesAndTheirShareOfTheLevel) {
    const struct {
        const char* what;
        double kb_per_hour;
        double level_kb;
        const char* rate;
        const char* percent;
    } rows[] = {
        {"nothing", 0, 1000, "+0.0 KB/h", "+0.0"},
        {"a fall too small to show keeps no minus", -0.04, 1000, "+0.0 KB/h", "+0.0"},
        {"tenths below 10", 9.94, 1000, "+9.9 KB/h", "+1.0"},
        {"whole from 10", 9.96, 1000, "+10 KB/h", "+1.0"},
        {"whole KB, grouped, just below the switch", 1018.8, 100000, "+1,019 KB/h", "+1.0"},
        {"MB from what shows as 1.0 MB/h", 1019, 100000, "+1.0 MB/h", "+1.0"},
        {"a fall in MB", -1024, 1024, "-1.0 MB/h", "-100"},
        {"tenths of an MB", 12083.2, 4096, "+11.8 MB/h", "+295"},
        {"grouped percent", 730000, 7000, "+712.9 MB/h", "+10,429"},
        {"whole MB from 1,000 MB/h", 1857638, 100000, "+1,814 MB/h", "+1,858"},
        {"a level of 0 has no share", 2000, 0, "+2.0 MB/h", ""},
        {"nor has a level not read", 2000, -1, "+2.0 MB/h", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Worked rows: 12083.2 KB/h is 11.8 MB/h, and on a 4096 KB level it is 295 %/h. -0.04
        // shows as +0.0 with no minus. 9.94 keeps tenths (+9.9), while 9.96 rounds to a whole +10.
        EXPECT_EQ(kb_rate_text(row.kb_per_hour), row.rate);
        // A level of 0, or -1 for not read, gives an empty share.
        EXPECT_EQ(percent_figure(row.kb_per_hour, row.level_kb), row.percent);
    }
}

}  // namespace
}  // namespace tessivo
