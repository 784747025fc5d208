/*
 * Builds the chart menu's verdict lines from a run's trends. trend_menu_text turns a memory Trend
 * into one line, or into the reason the run is still too short, and log_verdict feeds it the trend
 * read back from a log. verdict_menu_texts does more only for a run the ResourceWatch followed: it
 * adds the time to the memory limit, then resource_menu_texts' lines for each resource and each
 * growing memory kind. Every text passes through window_text, so the Chinese here is what each
 * translation starts from. rate_with_interval leaves its parenthesis open, so each caller adds its
 * own reason, or nothing, before closing it.
 */
#include "ui/run_verdict.h"

#include <cmath>

#include "monitor/log_reader.h"
#include "text/number_text.h"
#include "trend/plot.h"
#include "trend/resource_trend.h"
#include "ui/window_texts.h"

namespace tessivo {

namespace {

// The rate in MB or KB an hour as the rate itself is told (a count: a
// number an hour), its share of the floor an hour, and the interval in the
// rate's unit, left open: "+20.0 MB/小时，+2.3%/小时（95% 区间 +19.7 至 +20.2".
std::string rate_with_interval(const Trend& trend, bool kilobytes = true) {
    // Megabytes are used only for kilobyte figures whose rate rate_in_mb selects; counts keep
    // plain signed figures.
    const bool in_mb = kilobytes && rate_in_mb(trend.kb_per_hour);
    const auto figure = [&](double value) { return kilobytes ? rate_figure(value, in_mb) : signed_figure(value); };
    // An empty percent drops the whole share clause rather than printing an empty figure.
    const std::string percent = percent_figure(trend.kb_per_hour, trend.floor_kb);
    const char* const rate = !kilobytes ? "%1/小时" : in_mb ? "%1 MB/小时" : "%1 KB/小时";
    return window_text(rate, {figure(trend.kb_per_hour)}) +
           (percent.empty() ? "" : window_text("，%1%/小时", {percent})) +
           window_text("（95% 区间 %1 至 %2", {figure(trend.low), figure(trend.high)});
}

// "约40秒", "约25分", "约2时10分", "约3天", as the elapsed label counts time.
std::string time_left(double seconds) {
    const int64_t whole = std::llround(seconds);
    // Each unit rounds to the nearest. For 311040 s, (311040+43200)/86400 = 4 days. For 7830 s,
    // (7830+30)/60 = 131 minutes, shown as 2时11分.
    if (whole >= 3 * 86400) {
        const int64_t days = (whole + 43200) / 86400;
        return window_text("约%1天", {int_to_text(days), number_to_grouped_text(static_cast<double>(days))});
    }
    if (whole >= 3600) {
        const int64_t minutes = (whole + 30) / 60;
        return window_text("约%1时%2分", {int_to_text(minutes / 60), int_to_text(minutes % 60)});
    }
    // llround runs first, so 59.6 s becomes 60 and is told as 约1分, not 约60秒.
    if (whole >= 60) return window_text("约%1分", {int_to_text((whole + 30) / 60)});
    return window_text("约%1秒", {int_to_text(whole)});
}

// "；约2时10分后达到上限 4,096", "；已达到上限 4,096"; nothing without a time.
// `what` is "上限" or "内存上限", in the window's language.
std::string limit_clause(const std::string& what, const std::string& limit, double seconds) {
    // A negative time means no limit is in sight, so no clause. Under one second counts as already
    // reached.
    if (seconds < 0) return {};
    if (seconds < 1) return window_text("；已达到%1 %2", {what, limit});
    return window_text("；%1后达到%2 %3", {time_left(seconds), what, limit});
}

// In Chinese as written; the caller puts them in the window's language.
const char* resource_label(Resource resource) {
    switch (resource) {
        case Resource::threads: return "线程数";
        case Resource::open_files: return "打开文件数";
        case Resource::swap_kb: return "换出内存";
        case Resource::shared_kb: return "共享内存";
        case Resource::handles: return "句柄数";
        case Resource::gdi_objects: return "GDI对象数";
        case Resource::user_objects: return "USER对象数";
        case Resource::private_bytes_kb: return "提交内存";
    }
    // Reached only for a value outside the listed enumerators.
    return "线程数";
}

const char* kind_label(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::heap: return "堆";
        case MemoryKind::anonymous: return "匿名映射";
        case MemoryKind::stack: return "栈";
        case MemoryKind::file_written: return "写入的文件页";
    }
    return "堆";
}

std::string verdict_word(TrendVerdict verdict) {
    switch (verdict) {
        case TrendVerdict::growing: return window_text("增长");
        case TrendVerdict::shrinking: return window_text("下降");
        case TrendVerdict::steady: return window_text("平稳");
        case TrendVerdict::too_short: break;
    }
    return window_text("时间太短");
}

}  // namespace

std::string trend_menu_text(const Trend& trend) {
    if (trend.verdict == TrendVerdict::too_short) {
        // The same rules as the estimate's, in the order it checks them.
        const TrendSettings rules;
        std::string missing;
        if (trend.used < rules.min_readings) {
            missing = window_text("仅 %1 条读数，至少需要 %2 条",
                                  {std::to_string(trend.used), std::to_string(rules.min_readings)});
        } else if (trend.span_s < rules.min_span_s) {
            missing = window_text("仅 %1 秒，至少需要 %2 秒", {int_to_text(static_cast<int64_t>(trend.span_s)),
                                                               int_to_text(static_cast<int64_t>(rules.min_span_s))});
        } else if (trend.teeth > 0) {
            missing = window_text(
                "内存只涨落了 %1 次（约每 %2 秒一次），与同周期的锯齿无法区分，至少需要 %3 秒",
                {std::to_string(trend.teeth), int_to_text(std::llround(trend.tooth_s)),
                 int_to_text(std::llround(3 * trend.tooth_s))});
        } else {
            missing = window_text("读数只落在 %1 个时间段，至少需要 %2 个",
                                  {std::to_string(trend.floor_points), std::to_string(rules.min_windows)});
        }
        return window_text("内存趋势：时间太短（%1）", {missing});
    }
    // A steady run whose interval lies on one side of 0 says why it is not a trend.
    std::string why;
    if (trend.verdict == TrendVerdict::steady && (trend.low > 0.0 || trend.high < 0.0)) {
        const bool rising = trend.low > 0.0;
        // The later half about as fast as the whole, but not clearly yet, as trend_text tells it.
        const double later = rising ? trend.later_kb_per_hour : -trend.later_kb_per_hour;
        // Example: rate +300 KB/h, threshold 100, later half +200. Since 200 ≥ 100 and 200 ≥ 150,
        // the text is 后半段上升尚不明确. A later half of +120 falls under 150 and reads 上升未持续.
        const bool not_clear_yet =
            later >= trend.threshold_kb_per_hour && later >= std::fabs(trend.kb_per_hour) / 2;
        why = window_text(std::fabs(trend.kb_per_hour) < trend.threshold_kb_per_hour ? "；低于阈值"
                          : not_clear_yet ? (rising ? "；后半段上升尚不明确" : "；后半段下降尚不明确")
                          : rising        ? "；上升未持续"
                                          : "；下降未持续");
    }
    // why goes inside the parenthesis that rate_with_interval left open, before it closes.
    return window_text("内存趋势：%1 %2%3）", {verdict_word(trend.verdict), rate_with_interval(trend), why});
}

namespace {

// The memory verdict of the log at `log_path`, and its trend when the log was read.
std::string log_verdict(const std::string& log_path, Trend& trend, bool& read) {
    // read stays false and trend stays untouched on either failure, so callers can tell whether
    // trend holds anything.
    read = false;
    if (log_path.empty()) {
        return window_text("内存趋势：尚无监控记录");
    }
    const RunFileResult result = read_run_file(log_path);
    if (!result.ok) {
        return window_text("内存趋势：日志无法读取");
    }
    read = true;
    trend = run_trend(result.file);
    return trend_menu_text(trend);
}

}  // namespace

std::string verdict_menu_text(const std::string& log_path) {
    // Only the text is wanted; the trend and the read flag are dropped.
    Trend trend;
    bool read = false;
    return log_verdict(log_path, trend, read);
}

std::vector<std::string> resource_menu_texts(const RunResources& run) {
    std::vector<std::string> texts;
    for (const ResourceFigures& figures : run.resources) {
        // Resources the run never read give no line at all.
        if (!figures.has) continue;
        const bool kilobytes = resource_info(figures.resource).kilobytes;
        const auto level = [&](double value) {
            // Counts are rounded to whole numbers before grouping; kilobyte figures go through
            // size_text instead.
            return kilobytes ? size_text(value) : number_to_grouped_text(std::round(value));
        };
        const std::string label = window_text(resource_label(figures.resource));
        const std::string verdict = verdict_word(figures.trend.verdict);
        if (figures.trend.verdict == TrendVerdict::growing || figures.trend.verdict == TrendVerdict::shrinking) {
            texts.push_back(window_text("%1：%2 %3），%4 至 %5%6",
                                        {label, verdict, rate_with_interval(figures.trend, kilobytes),
                                         level(figures.first), level(figures.last),
                                         limit_clause(window_text("上限"), level(figures.limit),
                                                      figures.time_to_limit_s)}));
        } else {
            texts.push_back(window_text("%1：%2，当前 %3", {label, verdict, level(figures.last)}));
        }
    }
    // After every resource line comes one line per kind that growing_kinds returns, in that order.
    for (const KindFigures* kind : growing_kinds(run)) {
        texts.push_back(window_text("%1：增长 %2），%3 至 %4",
                                    {window_text(kind_label(kind->kind)), rate_with_interval(kind->trend),
                                     size_text(kind->first_kb), size_text(kind->last_kb)}));
    }
    return texts;
}

std::vector<std::string> verdict_menu_texts(const std::string& log_path, const ResourceWatch* resources) {
    Trend trend;
    bool read = false;
    std::vector<std::string> texts{log_verdict(log_path, trend, read)};
    // With no watch, or a run read back from a log, the memory line stands alone.
    if (resources == nullptr || !resources->followed()) {
        return texts;
    }
    // Resource figures are taken even when the log was unread, from the default-constructed trend;
    // only the memory limit clause waits on read.
    const RunResources run = resources->figures(trend);
    if (read) {
        texts.front() +=
            limit_clause(window_text("内存上限"), size_text(run.memory_limit_kb), run.memory_time_to_limit_s);
    }
    const std::vector<std::string> more = resource_menu_texts(run);
    texts.insert(texts.end(), more.begin(), more.end());
    return texts;
}

std::string picture_path_for(const std::string& log_path) {
    const std::string extension = ".txt";
    // The suffix match is case-sensitive and must leave a name before it. "run.txt" gives
    // "run.png", while ".txt" alone or "run.log" just gain ".png".
    if (log_path.size() > extension.size() &&
        log_path.compare(log_path.size() - extension.size(), extension.size(), extension) == 0) {
        return log_path.substr(0, log_path.size() - extension.size()) + ".png";
    }
    return log_path + ".png";
}

}  // namespace tessivo
