#pragma once
// What the chart's menu says of the current (or last) run: its memory verdict
// read from the run's log, in the window's language, and where the run's
// picture goes. No Qt.
#include <string>

#include "trend/trend.h"

namespace tessivo {

inline constexpr const char* OPEN_LOG_FOLDER_TEXT = "打开日志文件夹";
inline constexpr const char* PLOT_RUN_TEXT = "绘制本次监控图";
inline constexpr const char* PLOT_FAILED_MESSAGE = "无法绘制监控图：";

// "内存趋势：增长 +540 KB/小时（95% 区间 +420 至 +660）", or why there is none yet.
std::string trend_menu_text(const Trend& trend);
// The verdict of the run whose log is at `log_path` (empty: no run yet).
std::string verdict_menu_text(const std::string& log_path);
// Beside the log, under its name with ".png" for ".txt".
std::string picture_path_for(const std::string& log_path);

}  // namespace tessivo
