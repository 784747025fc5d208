// The chart menu's verdict of a run, from the run's real log, in the window's words.
#include "ui/run_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "../monitor/recording_surfaces.h"
#include "monitor/log_reader.h"
#include "monitor/record_log.h"

namespace tessivo {
namespace {

// Rates of 1000 KB/hour or more are shown in MB, divided by 1024 to one decimal, so 20458.4 reads
// +20.0 and -1200 reads -1.2. A steady verdict gains a suffix chosen from the threshold and the
// later-half rate.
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
    // The verdict is left at its default; these rows expect it to read as too short.
    const auto too_short = [](int64_t used, double span_s, int32_t floor_points) {
        Trend t;
        t.used = used;
        t.span_s = span_s;
        // A floor_points other than 0 turns the message into time periods: 2 of the 6 needed.
        t.floor_points = floor_points;
        return t;
    };
    const struct {
        Trend trend;
        const char* text;
    } rows[] = {
        {trend(TrendVerdict::growing, 20458.4, 20170, 20676.6), "内存趋势：增长 +20.0 MB/小时（95% 区间 +19.7 至 +20.2）"},
        {trend(TrendVerdict::steady, -0.4, -3710, 15654), "内存趋势：平稳 -0.4 KB/小时（95% 区间 -3,710 至 +15,654）"},
        {trend(TrendVerdict::shrinking, -1200, -1300.5, -1100), "内存趋势：下降 -1.2 MB/小时（95% 区间 -1.3 至 -1.1）"},
        {steady(12, 4, 51, 400), "内存趋势：平稳 +12 KB/小时（95% 区间 +4.0 至 +51；低于阈值）"},
        {steady(176898, 120733, 250500, 100), "内存趋势：平稳 +172.8 MB/小时（95% 区间 +117.9 至 +244.6；上升未持续）"},
        {steady(-5000, -6000, -4000, 100), "内存趋势：平稳 -4.9 MB/小时（95% 区间 -5.9 至 -3.9；下降未持续）"},
        {too_short(4, 3, 0), "内存趋势：时间太短（仅 4 条读数，至少需要 10 条）"},
        {too_short(200, 59.9, 0), "内存趋势：时间太短（仅 59 秒，至少需要 60 秒）"},
        {too_short(200, 3600, 2), "内存趋势：时间太短（读数只落在 2 个时间段，至少需要 6 个）"},
        {[&] {
             Trend t = too_short(400, 120, 24);
             // One rise and fall about every 61 seconds (60.6 rounded) needs 3 × 60.6 = 181.8
             // seconds, shown rounded up as 182.
             t.teeth = 1;
             t.tooth_s = 60.6;
             return t;
         }(),
         "内存趋势：时间太短（内存只涨落了 1 次（约每 61 秒一次），与同周期的锯齿无法区分，至少需要 182 秒）"},
        {[&] {
             Trend t = steady(36000, 30000, 42000, 1000);
             // Giving a later-half rate chooses the "later half not yet clear" suffix instead of
             // the threshold ones.
             t.later_kb_per_hour = 35777;
             return t;
         }(),
         "内存趋势：平稳 +35.2 MB/小时（95% 区间 +29.3 至 +41.0；后半段上升尚不明确）"},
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
    // 601 records one second apart, growing 1 KB each: 3600 KB/hour, which 3600 / 1024 shows as
    // 3.5 MB/hour.
    for (int i = 0; i <= 600; ++i) {
        now = clock_time(clock_seconds({2026, 12, 12, 9, 0, 0}) + i);
        const int32_t kb = 8000 + i;
        // The first record is the initial one, with CPU -2; every later one is an ordinary tick.
        write_record_to_log(state, i == 0 ? initial_record_for_log(kb, -2) : tick_record(kb, 0.5), "42", clock);
    }
    // The log is closed before verdict_menu_text reads it back.
    close_log(state);
    EXPECT_EQ(verdict_menu_text(state.log_path), "内存趋势：增长 +3.5 MB/小时，+43%/小时（95% 区间 +3.5 至 +3.5）");
    // An empty path means no run has logged yet, while a path to a missing file means the log
    // can't be read.
    EXPECT_EQ(verdict_menu_text(""), "内存趋势：尚无监控记录");
    EXPECT_EQ(verdict_menu_text(folder.path() + "/gone.txt"), "内存趋势：日志无法读取");
}

// What the process holds besides its memory, as the menu says it: each
// resource read with its verdict, and only the memory kinds that grow.
TEST(RunVerdict, TextsOfTheResources) {
    const auto trend = [](TrendVerdict verdict, double rate, double low, double high, double floor) {
        Trend t;
        t.verdict = verdict;
        t.kb_per_hour = rate;
        t.low = low;
        t.high = high;
        t.floor_kb = floor;
        return t;
    };
    // A limit of -1 adds no limit clause, and a time_to_limit_s of 0 means the limit is already
    // reached.
    const auto resource = [](Resource which, Trend t, double first, double last, double limit = -1,
                             double time_to_limit_s = -1) {
        ResourceFigures figures;
        figures.resource = which;
        figures.has = true;
        figures.trend = t;
        figures.first = first;
        figures.last = last;
        figures.limit = limit;
        figures.time_to_limit_s = time_to_limit_s;
        return figures;
    };
    const auto kind = [](MemoryKind which, Trend t, double first_kb, double last_kb) {
        KindFigures figures;
        figures.kind = which;
        figures.has = true;
        figures.trend = t;
        figures.first_kb = first_kb;
        figures.last_kb = last_kb;
        return figures;
    };
    const auto run = [](std::vector<ResourceFigures> resources, std::vector<KindFigures> kinds = {}) {
        RunResources figures;
        figures.resources = std::move(resources);
        figures.kinds = std::move(kinds);
        return figures;
    };
    ResourceFigures not_read;
    // has stays false, so this resource yields no text.
    not_read.resource = Resource::swap_kb;
    const struct {
        const char* what;
        RunResources run;
        std::vector<std::string> texts;
    } rows[] = {
        {"nothing read: nothing said", run({}), {}},
        {"a count that grows towards its limit",
         run({resource(Resource::threads, trend(TrendVerdict::growing, 1200, 1100, 1300, 24), 12, 40, 4096, 7800)}),
         {"线程数：增长 +1,200/小时，+5,000%/小时（95% 区间 +1,100 至 +1,300），12 至 40；约2时10分后达到上限 4,096"}},
        {"one that has reached it",
         run({resource(Resource::open_files, trend(TrendVerdict::growing, 300, 200, 400, 1000), 900, 1024, 1024, 0)}),
         {"打开文件数：增长 +300/小时，+30%/小时（95% 区间 +200 至 +400），900 至 1,024；已达到上限 1,024"}},
        {"steady, too short and a resource not read",
         run({resource(Resource::open_files, trend(TrendVerdict::steady, 0, -1, 1, 5), 5, 6),
              resource(Resource::shared_kb, Trend(), 0, 0), not_read}),
         {"打开文件数：平稳，当前 6", "共享内存：时间太短，当前 0 KB"}},
        {"a size that falls, in MB, at a level of 0 with no share",
         run({resource(Resource::swap_kb, trend(TrendVerdict::shrinking, -2048, -2560, -1536, 0), 20480, 10240)}),
         {"换出内存：下降 -2.0 MB/小时（95% 区间 -2.5 至 -1.5），20.0 MB 至 10.0 MB"}},
        {"the kinds that grow, the fastest first",
         run({}, {kind(MemoryKind::heap, trend(TrendVerdict::growing, 540, 420, 660, 2000), 140, 900),
                  kind(MemoryKind::stack, trend(TrendVerdict::steady, 0, -1, 1, 132), 132, 132),
                  kind(MemoryKind::anonymous, trend(TrendVerdict::growing, 11878, 11000, 12500, 50000), 40000,
                       90000)}),
         {"匿名映射：增长 +11.6 MB/小时，+24%/小时（95% 区间 +10.7 至 +12.2），39.1 MB 至 87.9 MB",
          "堆：增长 +540 KB/小时，+27%/小时（95% 区间 +420 至 +660），140 KB 至 900 KB"}},
    };
    for (const auto& row : rows) {
        // Labels a failing row with its description.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(resource_menu_texts(row.run), row.texts);
    }
}

// A run read back from a log, or one whose resources were never read, has
// the memory verdict alone.
TEST(RunVerdict, WithoutResourcesOnlyTheMemoryVerdict) {
    testing::TempFolder folder;
    MonitorState state;
    state.log_folder = folder.with_separator();
    DateTime now;
    const Clock clock = [&now] { return now; };
    // 121 records all at 8000 KB, so the trend is flat at +0.0.
    for (int i = 0; i <= 120; ++i) {
        now = clock_time(clock_seconds({2026, 12, 12, 9, 0, 0}) + i);
        write_record_to_log(state, i == 0 ? initial_record_for_log(8000, -2) : tick_record(8000, 0.5), "42", clock);
    }
    close_log(state);
    const std::vector<std::string> memory_only{"内存趋势：平稳 +0.0 KB/小时，+0.0%/小时（95% 区间 +0.0 至 +0.0）"};
    // No resource watch and a watch that never read give the same single memory line.
    EXPECT_EQ(verdict_menu_texts(state.log_path, nullptr), memory_only);
    const ResourceWatch never_read;
    EXPECT_EQ(verdict_menu_texts(state.log_path, &never_read), memory_only);
}

TEST(RunVerdict, ThePictureGoesBesideTheLog) {
    // A final ".txt" becomes ".png", and any other name gets ".png" appended.
    EXPECT_EQ(picture_path_for("/l/2026年12月12日9时-ID42.txt"), "/l/2026年12月12日9时-ID42.png");
    EXPECT_EQ(picture_path_for("/l/odd.name"), "/l/odd.name.png");
    // A name that is only ".txt" gets ".png" appended rather than replaced.
    EXPECT_EQ(picture_path_for(".txt"), ".txt.png");
}

}  // namespace
}  // namespace tessivo
