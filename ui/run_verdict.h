#pragma once
// What the chart's menu says of the current (or last) run: its memory verdict
// read from the run's log and the verdicts of what the process holds besides,
// in the window's language, and where the run's picture goes. No Qt. The
// texts here are written in Chinese; window_text gives them in the window's
// language.
#include <string>
#include <vector>

#include "trend/resource_trend.h"
#include "trend/resource_watch.h"
#include "trend/trend.h"

namespace tessivo {

inline constexpr const char* OPEN_LOG_FOLDER_TEXT = "打开日志文件夹";
inline constexpr const char* PLOT_RUN_TEXT = "绘制本次监控图";
// %1 the picture's path, %2 why it could not be drawn.
inline constexpr const char* PLOT_FAILED_MESSAGE = "无法绘制监控图：%1（%2）";

// "内存趋势：增长 +20.0 MB/小时，+2.3%/小时（95% 区间 +19.7 至 +20.2）", or why there is none yet.
std::string trend_menu_text(const Trend& trend);
// The verdict of the run whose log is at `log_path` (empty: no run yet).
std::string verdict_menu_text(const std::string& log_path);
// One line per resource the run read ("线程数：增长 +1,200/小时…", "打开文件数：平稳，当前 12"),
// then one per memory kind that grows ("堆：增长 +11.6 MB/小时…").
std::vector<std::string> resource_menu_texts(const RunResources& run);
// The menu's verdict lines: the memory verdict from the log at `log_path`,
// and when `resources` followed that run (a run of this window, not one read
// back from a log), the time to the memory limit after it and the resource
// lines below it.
std::vector<std::string> verdict_menu_texts(const std::string& log_path, const ResourceWatch* resources);
// Beside the log, under its name with ".png" for ".txt".
std::string picture_path_for(const std::string& log_path);

}  // namespace tessivo
