/*
 * Tests PaceCheck, which is started with an asked interval in milliseconds and a start time, then
 * given the time of each reading in 100-ns counts. Its note call returns true at most once per run
 * in these cases, when readings have come clearly less often than asked. After that, found_short,
 * found_rate and run_rate report the finding. Calling start again clears it for a new run.
 */
#include "monitor/pace_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessivo {
namespace {

// One millisecond in the 100-ns counts that note() takes, so at * MS turns a time in milliseconds
// into its argument.
constexpr int64_t MS = 10'000;  // 100-ns counts

// Readings every `every_ms` for `for_ms` after a start at 0.
struct Readings {
    // The asked interval; 0 means none was asked, and then nothing is ever found short.
    int32_t interval_ms;
    int64_t every_ms;
    int64_t for_ms;
};

// A 12 ms pace against 10 ms asked passes, while 14 ms is found. A run of 1.9 s is not judged at
// all. found_rate is the rate over the span found short: 1000 / 18 ≈ 55.6 readings a second for an
// 18 ms pace.
TEST(PaceCheck, FindsOnceWhenReadingsComeClearlyLessOftenThanAsked) {
    struct Case {
        const char* shows;
        Readings run;
        bool short_found;
        double rate;  // readings a second over the span found short
    };
    const Case cases[] = {
        {"every reading on time", {300, 300, 60'000}, false, 0.0},
        {"1 ms asked, a reading every 18 ms", {1, 18, 10'000}, true, 1000.0 / 18},
        {"10 ms asked, 12 ms kept: within a timer's slack", {10, 12, 10'000}, false, 0.0},
        {"10 ms asked, 14 ms kept", {10, 14, 10'000}, true, 1000.0 / 14},
        {"too short a run to judge", {1, 18, 1'900}, false, 0.0},
        {"1 s asked, a reading every 3 s", {1000, 3000, 30'000}, true, 1.0 / 3},
        {"no interval asked", {0, 18, 10'000}, false, 0.0},
    };
    for (const Case& c : cases) {
        PaceCheck pace;
        pace.start(c.run.interval_ms, 0);
        int found = 0;
        // The first reading comes at every_ms, not at the start time 0, and the last at or before
        // for_ms.
        for (int64_t at = c.run.every_ms; at <= c.run.for_ms; at += c.run.every_ms) {
            found += pace.note(at * MS) ? 1 : 0;
        }
        EXPECT_EQ(found, c.short_found ? 1 : 0) << c.shows;
        EXPECT_EQ(pace.found_short(), c.short_found) << c.shows;
        EXPECT_NEAR(pace.found_rate(), c.rate, 0.01 * c.rate) << c.shows;
        // run_rate covers the whole run, whether or not it was found short, so it always equals
        // 1000 / every_ms here within 0.01.
        EXPECT_NEAR(pace.run_rate(), 1000.0 / static_cast<double>(c.run.every_ms), 0.01) << c.shows;
    }
}

// A minute of readings every 1 ms, then readings every 20 ms for at most five seconds. The slow
// spell must be found inside that window, not only once it outweighs the minute before in an
// overall average.
TEST(PaceCheck, ARunThatSlowsDownIsFoundWhenItDoes) {
    PaceCheck pace;
    pace.start(1, 0);
    int64_t at = 0;
    for (; at < 60'000 * MS; at += 1 * MS) {
        ASSERT_FALSE(pace.note(at)) << "a minute on time";
    }
    bool found = false;
    for (const int64_t end = at + 5'000 * MS; at < end && !found; at += 20 * MS) {
        found = pace.note(at);
    }
    EXPECT_TRUE(found) << "found within seconds, not averaged away by the minute before";
    // Starting again at the current time drops the finding of the run before.
    pace.start(1, at);
    EXPECT_FALSE(pace.found_short()) << "a new run starts afresh";
}

}  // namespace
}  // namespace tessivo
