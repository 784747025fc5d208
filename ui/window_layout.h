#pragma once
// What every front-end of the window shows the same way, whatever its
// toolkit: the title, the client area, each control's place and first text,
// and the note the pane opens with. No toolkit here.
#include <cstdint>
#include <string>

namespace tessivo {

inline constexpr const char* WINDOW_TITLE = "Tessivo2.0";
inline constexpr const char* MESSAGE_TITLE = "信息：";
inline constexpr int CLIENT_WIDTH = 482;   // pixels
inline constexpr int CLIENT_HEIGHT = 365;  // pixels

// A control's position in the client area and its outer size, pixels.
struct ControlPlace {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

inline constexpr ControlPlace FINDER_BOX{273, 38, 35, 35};              // 图片框1
inline constexpr ControlPlace CHART_CANVAS{1, 105, 480, 207};           // 画板1 and 画板2
inline constexpr ControlPlace ELAPSED_LABEL{3, 338, 325, 25};           // 标签用时
inline constexpr ControlPlace CHANGE_ONLY_BOX{171, 75, 117, 26};        // 选择框变化时抓取
inline constexpr ControlPlace ON_TOP_BOX{346, 340, 48, 24};             // 选择框置顶
inline constexpr ControlPlace INITIAL_CPU_LABEL{183, 312, 181, 25};     // 标签初始cpu
inline constexpr ControlPlace INITIAL_MEMORY_LABEL{3, 312, 181, 25};    // 标签初始内存
inline constexpr ControlPlace START_BUTTON{401, 331, 80, 32};           // 按钮开始监控
inline constexpr ControlPlace INTERVAL_BOX{58, 74, 62, 25};             // 编辑框速度
inline constexpr ControlPlace PROCESS_NAME_LABEL{58, 5, 254, 32};       // 标签进程名
inline constexpr ControlPlace PROCESS_NAME_CAPTION{3, 12, 48, 25};      // 标签2
inline constexpr ControlPlace PROCESS_ID_BOX{58, 43, 160, 25};          // 编辑框进程ID
inline constexpr ControlPlace PROCESS_ID_CAPTION{3, 43, 48, 25};        // 标签1
inline constexpr ControlPlace INTERVAL_CAPTION{3, 74, 165, 25};         // 标签4
inline constexpr ControlPlace RECORD_BOX{312, 4, 167, 98};              // 编辑框文本显示

inline constexpr const char* ELAPSED_TEXT = "监控时间：";
inline constexpr const char* CHANGE_ONLY_TEXT = "仅在变化时记录";
inline constexpr const char* ON_TOP_TEXT = "置顶";
inline constexpr const char* INITIAL_CPU_TEXT = "初始cpu：";
inline constexpr const char* INITIAL_MEMORY_TEXT = "初始内存：";
inline constexpr const char* INTERVAL_TEXT = "300";
inline constexpr const char* PROCESS_NAME_TEXT = "Quilvane.exe";
inline constexpr const char* PROCESS_NAME_CAPTION_TEXT = "进程名:";
inline constexpr const char* PROCESS_ID_TEXT = "00000";
inline constexpr const char* PROCESS_ID_CAPTION_TEXT = "进程ID:";
// "速度:", thirteen spaces and "毫秒": the interval box covers the blank stretch.
inline constexpr const char* INTERVAL_CAPTION_TEXT = "速度:             毫秒";

// The pane's first text: the tool's note, the log folder (and the folder it
// refused, named with its reason, when there was one) and the about sentence.
std::string opening_note(const std::string& log_folder, const std::string& refused);

}  // namespace tessivo
