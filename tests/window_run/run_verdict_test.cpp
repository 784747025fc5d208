// The chart menu's verdict of a run, from the run's real log, in the window's words.
#include "ui/run_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "../monitor/recording_surfaces.h"
#include "monitor/log_reader.h"
#include "monitor/record_log.h"

namespace tessivo {
namespace {

TEST(RunVerdict, TextsOfTheVerdicts) {
    const auto trend = [](TrendVerdict verdict, double rate, double low, double high) {
        Trend t;
        t.verdict = verdict;
        t.kb_per_hour = rate;
        t.low = low;
        t.high = high;
        return t;
    };
    const auto steady = [](double rate, double low, double high, double threshold) {
        Trend t;
        t.verdict = TrendVerdict::steady;
        t.kb_per_hour = rate;
        t.low = low;
        t.high = high;
        t.threshold_kb_per_hour = threshold;
        return t;
    };
    const auto too_short = [](int64_t used, double span_s, int32_t floor_points) {
        Trend t;
        t.used = used;
        t.span_s = span_s;
        t.floor_points = floor_points;
        return t;
    };
    const struct {
        Trend trend;
        const char* text;
    } rows[] = {
        {trend(TrendVerdict::growing, 20458.4, 20170, 20676.6), "内存趋势：增长 +20,458 KB/小时（95% 区间 +20,170 至 +20,677）"},
        {trend(TrendVerdict::steady, -0.4, -3710, 15654), "内存趋势：平稳 +0 KB/小时（95% 区间 -3,710 至 +15,654）"},
        {trend(TrendVerdict::shrinking, -1200, -1300.5, -1100), "内存趋势：下降 -1,200 KB/小时（95% 区间 -1,301 至 -1,100）"},
        {steady(12, 4, 51, 400), "内存趋势：平稳 +12 KB/小时（95% 区间 +4 至 +51；低于阈值）"},
        {steady(176898, 120733, 250500, 100), "内存趋势：平稳 +176,898 KB/小时（95% 区间 +120,733 至 +250,500；上升未持续）"},
        {steady(-5000, -6000, -4000, 100), "内存趋势：平稳 -5,000 KB/小时（95% 区间 -6,000 至 -4,000；下降未持续）"},
        {too_short(4, 3, 0), "内存趋势：时间太短（仅 4 条读数，至少需要 10 条）"},
        {too_short(200, 59.9, 0), "内存趋势：时间太短（仅 59 秒，至少需要 60 秒）"},
        {too_short(200, 3600, 2), "内存趋势：时间太短（读数只落在 2 个时间段，至少需要 6 个）"},
        {[&] {
             Trend t = too_short(400, 120, 24);
             t.teeth = 1;
             t.tooth_s = 60.6;
             return t;
         }(),
         "内存趋势：时间太短（内存只涨落了 1 次（约每 61 秒一次），与同周期的锯齿无法区分，至少需要 182 秒）"},
        {[&] {
             Trend t = steady(36000, 30000, 42000, 1000);
             t.later_kb_per_hour = 35777;
             return t;
         }(),
         "内存趋势：平稳 +36,000 KB/小时（95% 区间 +30,000 至 +42,000；后半段上升尚不明确）"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(trend_menu_text(row.trend), row.text);
    }
}

TEST(RunVerdict, FromTheRunsLog) {
    testing::TempFolder folder;
    MonitorState state;
    state.log_folder = folder.with_separator();
    DateTime now;
    const Clock clock = [&now] { return now; };
    for (int i = 0; i <= 600; ++i) {
        now = clock_time(clock_seconds({2026, 12, 12, 9, 0, 0}) + i);
        const int32_t kb = 8000 + i;
        write_record_to_log(state, i == 0 ? initial_record_for_log(kb, -2) : tick_record(kb, 0.5), "42", clock);
    }
    close_log(state);
    EXPECT_EQ(verdict_menu_text(state.log_path), "内存趋势：增长 +3,600 KB/小时（95% 区间 +3,600 至 +3,600）");
    EXPECT_EQ(verdict_menu_text(""), "内存趋势：尚无监控记录");
    EXPECT_EQ(verdict_menu_text(folder.path() + "/gone.txt"), "内存趋势：日志无法读取");
}

TEST(RunVerdict, ThePictureGoesBesideTheLog) {
    EXPECT_EQ(picture_path_for("/l/2026年12月12日9时-ID42.txt"), "/l/2026年12月12日9时-ID42.png");
    EXPECT_EQ(picture_path_for("/l/odd.name"), "/l/odd.name.png");
    EXPECT_EQ(picture_path_for(".txt"), ".txt.png");
}

}  // namespace
}  // namespace tessivo
