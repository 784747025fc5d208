#include "ui/run_verdict.h"

#include <cmath>

#include "monitor/log_reader.h"
#include "text/number_text.h"
#include "trend/plot.h"

namespace tessivo {

namespace {

const char* const PREFIX = "内存趋势：";

std::string rate(double kb_per_hour) {
    const double rounded = std::round(kb_per_hour);
    const std::string digits = number_to_grouped_text(std::fabs(rounded));
    return (rounded < 0 ? "-" : "+") + digits;
}

const char* verdict_word(TrendVerdict verdict) {
    switch (verdict) {
        case TrendVerdict::growing: return "增长";
        case TrendVerdict::shrinking: return "下降";
        case TrendVerdict::steady: return "平稳";
        case TrendVerdict::too_short: break;
    }
    return "时间太短";
}

}  // namespace

std::string trend_menu_text(const Trend& trend) {
    if (trend.verdict == TrendVerdict::too_short) {
        // The same rules as the estimate's, in the order it checks them.
        const TrendSettings rules;
        std::string missing;
        if (trend.used < rules.min_readings) {
            missing = "仅 " + std::to_string(trend.used) + " 条读数，至少需要 " + std::to_string(rules.min_readings) + " 条";
        } else if (trend.span_s < rules.min_span_s) {
            missing = "仅 " + int_to_text(static_cast<int64_t>(trend.span_s)) + " 秒，至少需要 " +
                      int_to_text(static_cast<int64_t>(rules.min_span_s)) + " 秒";
        } else if (trend.teeth > 0) {
            missing = "内存只涨落了 " + std::to_string(trend.teeth) + " 次（约每 " +
                      int_to_text(std::llround(trend.tooth_s)) + " 秒一次），与同周期的锯齿无法区分，至少需要 " +
                      int_to_text(std::llround(3 * trend.tooth_s)) + " 秒";
        } else {
            missing = "读数只落在 " + std::to_string(trend.floor_points) + " 个时间段，至少需要 " +
                      std::to_string(rules.min_windows) + " 个";
        }
        return std::string(PREFIX) + "时间太短（" + missing + "）";
    }
    // A steady run whose interval lies on one side of 0 says why it is not a trend.
    std::string why;
    if (trend.verdict == TrendVerdict::steady && (trend.low > 0.0 || trend.high < 0.0)) {
        const bool rising = trend.low > 0.0;
        // The later half about as fast as the whole, but not clearly yet, as trend_text tells it.
        const double later = rising ? trend.later_kb_per_hour : -trend.later_kb_per_hour;
        const bool not_clear_yet =
            later >= trend.threshold_kb_per_hour && later >= std::fabs(trend.kb_per_hour) / 2;
        why = std::fabs(trend.kb_per_hour) < trend.threshold_kb_per_hour ? "；低于阈值"
              : not_clear_yet ? (rising ? "；后半段上升尚不明确" : "；后半段下降尚不明确")
              : rising        ? "；上升未持续"
                              : "；下降未持续";
    }
    return std::string(PREFIX) + verdict_word(trend.verdict) + " " + rate(trend.kb_per_hour) + " KB/小时（95% 区间 " +
           rate(trend.low) + " 至 " + rate(trend.high) + why + "）";
}

std::string verdict_menu_text(const std::string& log_path) {
    if (log_path.empty()) {
        return std::string(PREFIX) + "尚无监控记录";
    }
    const RunFileResult result = read_run_file(log_path);
    if (!result.ok) {
        return std::string(PREFIX) + "日志无法读取";
    }
    return trend_menu_text(run_trend(result.file));
}

std::string picture_path_for(const std::string& log_path) {
    const std::string extension = ".txt";
    if (log_path.size() > extension.size() &&
        log_path.compare(log_path.size() - extension.size(), extension.size(), extension) == 0) {
        return log_path.substr(0, log_path.size() - extension.size()) + ".png";
    }
    return log_path + ".png";
}

}  // namespace tessivo
