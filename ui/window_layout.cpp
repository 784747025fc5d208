#include "ui/window_layout.h"

#include "text/terminal_text.h"
#include "ui/window_texts.h"

namespace tessivo {

namespace {
constexpr const char* NOTE_FIRST_LINE = "Tessivo2.0 内存CPU监控";
constexpr const char* NOTE_LOG_LINE = "日志保存在：%1";
constexpr const char* NOTE_REFUSED_LINE = "未使用的日志文件夹：%1";
constexpr const char* ABOUT_SENTENCE =
    "本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！";
}  // namespace

std::string opening_note(const std::string& log_folder, const std::string& refused) {
    // A folder passed over as a link or another user's is named with the reason.
    const std::string refused_line =
        refused.empty() ? "" : window_text(NOTE_REFUSED_LINE, {escape_for_terminal(refused)}) + "\r\n";
    return window_text(NOTE_FIRST_LINE) + "\r\n" + window_text(NOTE_LOG_LINE, {log_folder}) + "\r\n" + refused_line +
           "\r\n" + window_text(ABOUT_SENTENCE);
}

}  // namespace tessivo
