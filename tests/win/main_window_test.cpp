// The Win32 window, made in this process and driven through its controls as
// a user drives them (button clicks, typed boxes, timer messages, the
// finder dragged), with probes the test provides where Wine cannot measure
// another process (its working set, its CPU times), and a real child's
// window for the finder. Making a window needs a display; without one the
// tests skip.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "monitor/chart.h"
#include "probes/window_directory.h"
#include "probes/windows/wide_text.h"
#include "tests/support/windows_child.h"
#include "text/gbk.h"
#include "ui/window_texts.h"
#include "win/main_window.h"

namespace tessivo {
namespace {

using platform::utf8_from_wide;
using platform::wide_from_utf8;
using testing::WindowsChild;

const DateTime START{2018, 8, 21, 15, 31, 46};
constexpr int32_t TARGET = 4242;

std::string text_of(HWND control) {
    wchar_t text[4096] = {};
    GetWindowTextW(control, text, 4096);
    return utf8_from_wide(text);
}

void set_text(HWND control, const std::string& text) { SetWindowTextW(control, wide_from_utf8(text).c_str()); }

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    lines.push_back(text.substr(begin));
    return lines;
}

void pump_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Message boxes met while a step runs: each is read and dismissed from a
// timer that runs inside the box's own modal loop, as a user would press OK.
// Each is noted with its title when that is not the Chinese "信息：".
std::vector<std::string> boxes_seen;
void CALLBACK dismiss_message_boxes(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowW(L"#32770", wide_from_utf8("信息：").c_str());
    const bool chinese = box != nullptr;
    if (box == nullptr) box = FindWindowW(L"#32770", L"Information");
    if (box == nullptr) return;
    // The box's text control.
    boxes_seen.push_back((chinese ? "" : "Information: ") + text_of(GetDlgItem(box, 0xFFFF)));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// A window over canned readings: TARGET has `kb` and `cpu`; no other id
// names a process.
class Win32Window : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tessivo-win-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        Probes probes{[this](int32_t id) -> uint64_t { return id == TARGET ? kb_ * 1024 : 0; },
                      [this](int32_t id) { return id == TARGET ? cpu_ : CPU_NO_READING; },
                      [](int32_t id) { return id == TARGET ? std::string("target\x1b[31m.exe") : std::string(); },
                      [](int32_t id) { return id == TARGET ? ReadingStatus::measured : ReadingStatus::no_such_process; },
                      [](int32_t id) -> uint64_t { return id == TARGET ? 11 : 0; },
                      [](int32_t id) { return id == TARGET ? id : 0; }};
        window_.emplace(std::move(probes), [this] { return now_; }, folder_.string());
        if (window_->handle() == nullptr) {
            GTEST_SKIP() << "no window can be made here (no display; error " << GetLastError() << ")";
        }
        ShowWindow(window_->handle(), SW_SHOWNORMAL);
        boxes_seen.clear();
        box_timer_ = SetTimer(nullptr, 0, 50, dismiss_message_boxes);
    }
    void TearDown() override {
        if (box_timer_ != 0) KillTimer(nullptr, box_timer_);
        window_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void click(HWND button) {
        SendMessageW(button, BM_CLICK, 0, 0);
        pump_messages();
    }
    // One sampling tick, as the timer gives it.
    void tick(uint64_t kb, double cpu = 1.5) {
        kb_ = kb;
        cpu_ = cpu;
        SendMessageW(window_->handle(), WM_TIMER, 1, 0);
        pump_messages();
    }
    std::vector<std::string> pane_lines() const { return lines_of(text_of(window_->record_box())); }

    std::filesystem::path folder_;
    uint64_t kb_ = 100;
    double cpu_ = 1.5;
    DateTime now_ = START;
    std::optional<win::MainWindow> window_;
    UINT_PTR box_timer_ = 0;
};

// Each control at its place of the layout, inside a client area of the
// layout's size, under the shared title, on top from the start.
TEST_F(Win32Window, OpensWithTheLayout) {
    const HWND window = window_->handle();
    EXPECT_EQ(text_of(window), WINDOW_TITLE);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, CLIENT_WIDTH);
    EXPECT_EQ(client.bottom, CLIENT_HEIGHT);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "on top from the start";
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0) << "not resizable";

    struct Case {
        const char* name;
        HWND control;
        ControlPlace place;
        const char* text;
    };
    const Case cases[] = {
        {"start button", window_->start_button(), START_BUTTON, START_CAPTION},
        {"process-id box", window_->process_id_box(), PROCESS_ID_BOX, PROCESS_ID_TEXT},
        {"interval box", window_->interval_box(), INTERVAL_BOX, INTERVAL_TEXT},
        {"change-only box", window_->change_only_box(), CHANGE_ONLY_BOX, CHANGE_ONLY_TEXT},
        {"on-top box", window_->on_top_box(), ON_TOP_BOX, ON_TOP_TEXT},
        {"process name", window_->process_name_label(), PROCESS_NAME_LABEL, PROCESS_NAME_TEXT},
        {"elapsed time", window_->elapsed_label(), ELAPSED_LABEL, ELAPSED_TEXT},
        {"record pane", window_->record_box(), RECORD_BOX, nullptr},
        {"finder", window_->finder_box(), FINDER_BOX, nullptr},
        {"chart", window_->chart_control(), CHART_CANVAS, nullptr},
    };
    for (const Case& c : cases) {
        RECT outer;
        GetWindowRect(c.control, &outer);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&outer), 2);
        EXPECT_EQ(outer.left, c.place.left) << c.name;
        EXPECT_EQ(outer.top, c.place.top) << c.name;
        EXPECT_EQ(outer.right - outer.left, c.place.width) << c.name;
        EXPECT_EQ(outer.bottom - outer.top, c.place.height) << c.name;
        if (c.text != nullptr) {
            EXPECT_EQ(text_of(c.control), c.text) << c.name;
        }
    }
    EXPECT_EQ(SendMessageW(window_->on_top_box(), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(pane_lines().front(), "Tessivo2.0 内存CPU监控");
    EXPECT_NE(text_of(window_->record_box()).find(folder_.string()), std::string::npos) << "names the log folder";

    // The grid is drawn from the start: green lines every 10 pixels on black.
    const win::DibChart& chart = window_->chart_canvases();
    EXPECT_EQ(chart.shown_pixel(10, 0), 0x008000u);
    EXPECT_EQ(chart.shown_pixel(5, 5), 0x000000u);
    EXPECT_EQ(chart.shown_pixel(5, 10), 0x008000u);
}

// A whole run through the controls: start, ticks, stop; the pane's lines,
// the captions and the log file (GBK, CR LF) are those of the Linux window.
TEST_F(Win32Window, RunsAWatchFromStartToStop) {
    set_text(window_->process_id_box(), std::to_string(TARGET));
    click(window_->start_button());
    ASSERT_EQ(text_of(window_->start_button()), RUNNING_CAPTION);
    EXPECT_EQ(text_of(window_->process_name_label()), "target\\x1b[31m.exe") << "the target's name is escaped";
    tick(101);
    tick(103, 2.5);
    const std::vector<std::string> lines = pane_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"内存:100 K CPU:1.5 %", "内存:101 K CPU:1.5 %", "内存:103 K CPU:2.5 %"}));
    // The memory curve (blue) and the CPU curve (red) are on the chart.
    const win::DibChart& chart = window_->chart_canvases();
    bool blue = false;
    bool red = false;
    for (int32_t y = 0; y < chart.height() - 4; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            blue = blue || chart.shown_pixel(x, y) == 0x0000FFu;
            red = red || chart.shown_pixel(x, y) == 0xFF0000u;
        }
    }
    EXPECT_TRUE(blue) << "memory curve";
    EXPECT_TRUE(red) << "CPU curve";

    click(window_->start_button());
    EXPECT_EQ(text_of(window_->start_button()), START_CAPTION);
    EXPECT_TRUE(boxes_seen.empty());

    const std::filesystem::path log = folder_ / wide_from_utf8("2018年8月21日15时31分46秒-ID4242.txt");
    ASSERT_TRUE(std::filesystem::exists(log));
    const std::vector<std::string> expected{"2018年8月21日15时31分46秒", "初始记录", "内存:100 K CPU:1.5 %",
                                            "------------------", "",
                                            "2018年8月21日15时31分46秒", "内存:101 K CPU:1.5 %",
                                            "2018年8月21日15时31分46秒", "内存:103 K CPU:2.5 %", ""};
    EXPECT_EQ(lines_of(gbk_to_utf8(file_bytes(log))), expected);
}

// What the Linux window refuses, this one refuses the same way: a bad id
// with the message box, a bad interval with a line in the pane.
TEST_F(Win32Window, RefusesAsTheLinuxWindowDoes) {
    struct Case {
        const char* process_id;
        const char* interval;
        const char* box;        // the message box's text, or none
        const char* pane_line;  // the pane's last line, or none
    };
    const Case cases[] = {
        {"abc", "300", INVALID_ID_MESSAGE, nullptr},
        {"", "300", INVALID_ID_MESSAGE, nullptr},
        {"4242", "x", nullptr, "无法开始监控：请填写有效间隔（1至86,400,000毫秒）"},
        {"4242", "0", nullptr, "无法开始监控：请填写有效间隔（1至86,400,000毫秒）"},
    };
    for (const Case& c : cases) {
        boxes_seen.clear();
        set_text(window_->process_id_box(), c.process_id);
        set_text(window_->interval_box(), c.interval);
        click(window_->start_button());
        const std::string name = std::string("id '") + c.process_id + "' interval '" + c.interval + "'";
        EXPECT_EQ(text_of(window_->start_button()), START_CAPTION) << name;
        EXPECT_EQ(boxes_seen, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{}) << name;
        if (c.pane_line != nullptr) {
            EXPECT_EQ(pane_lines().back(), c.pane_line) << name;
        }
    }
}

// The finder dragged onto another program's window fills in that program's
// id and name; the drop makes a running watch follow it (here it cannot be
// read by the canned probes, so the run says so and goes on).
TEST_F(Win32Window, FinderDraggedOntoAnotherProgramsWindow) {
    const std::string title = "tessivo finder target " + std::to_string(GetCurrentProcessId());
    WindowsChild child(L"windows_child.exe", {L"window", wide_from_utf8(title)});
    ASSERT_TRUE(child.started());
    HWND target = nullptr;
    for (int i = 0; i < 200 && target == nullptr; ++i) {
        target = FindWindowW(nullptr, wide_from_utf8(title).c_str());
        if (target == nullptr) Sleep(50);
    }
    ASSERT_NE(target, nullptr) << "the child's window never showed";
    SetWindowPos(target, HWND_TOPMOST, 600, 500, 200, 150, SWP_SHOWWINDOW);
    pump_messages();
    Sleep(300);

    const HWND window = window_->handle();
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(FINDER_BOX.left + 10, FINDER_BOX.top + 10));
    EXPECT_EQ(GetCapture(), window) << "the drag holds the pointer";
    RECT area;
    GetWindowRect(target, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    Sleep(200);
    SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessageW(window, WM_LBUTTONUP, 0, 0);
    pump_messages();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(text_of(window_->process_id_box()), std::to_string(child.pid()));
    EXPECT_EQ(text_of(window_->process_name_label()), "windows_child.exe");
}

// Escape ends a drag where it is, whichever control has the keyboard; with
// no drag the key is the control's.
TEST_F(Win32Window, EscapeEndsADragOfTheFinder) {
    const HWND window = window_->handle();
    MSG escape{};
    escape.hwnd = window_->process_id_box();
    escape.message = WM_KEYDOWN;
    escape.wParam = VK_ESCAPE;
    EXPECT_FALSE(window_->take_key(escape)) << "no drag";
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(FINDER_BOX.left + 10, FINDER_BOX.top + 10));
    ASSERT_EQ(GetCapture(), window);
    EXPECT_TRUE(window_->take_key(escape));
    pump_messages();
    EXPECT_EQ(GetCapture(), nullptr) << "the drag is over";
    EXPECT_FALSE(window_->take_key(escape)) << "and the next Escape is the control's again";
}

// The pointer resting on the chart shows its scale in a tooltip, which
// follows the readings while shown and goes when the pointer leaves.
TEST_F(Win32Window, TheChartsTooltipTellsItsScale) {
    const HWND tip = window_->chart_tip();
    ASSERT_NE(tip, nullptr);
    EXPECT_FALSE(IsWindowVisible(tip));
    set_text(window_->process_id_box(), std::to_string(TARGET));
    click(window_->start_button());
    tick(12364, 2.0);
    tick(12332, 1.0);
    // On the second reading (5 pixels right of the first), the pointer at rest.
    SendMessageW(window_->chart_control(), WM_MOUSEMOVE, 0, MAKELPARAM(6, 100));
    for (int i = 0; i < 100 && !IsWindowVisible(tip); ++i) {
        Sleep(50);
        pump_messages();
    }
    ASSERT_TRUE(IsWindowVisible(tip)) << "no tooltip after the pointer rested";
    std::vector<std::string> lines = lines_of(text_of(tip));
    ASSERT_EQ(lines.size(), 5u) << text_of(tip);
    EXPECT_EQ(lines[1], "读数 100 K 至 12,364 K（相差 12,264 K，12264%）占中间五分之三的高度");
    EXPECT_EQ(lines[2], "CPU刻度：底边 -3.4%，顶边 105.6%");
    EXPECT_EQ(lines[4].rfind("指针处：第 2 条读数，内存 12,364 K，CPU 2%，", 0), 0u) << lines[4];
    tick(12400, 3.0);
    lines = lines_of(text_of(tip));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "读数 100 K 至 12,400 K（相差 12,300 K，12300%）占中间五分之三的高度") << "it follows the readings";
    SendMessageW(window_->chart_control(), WM_MOUSELEAVE, 0, 0);
    pump_messages();
    EXPECT_FALSE(IsWindowVisible(tip)) << "the pointer left the chart";
    click(window_->start_button());
}

// The window in English (as under an English interface) and in Chinese over
// the same readings: its texts differ, its log is the same bytes.
TEST_F(Win32Window, SpeaksEnglishAndWritesTheLogAsInChinese) {
    struct Seen {
        std::vector<std::string> controls;
        std::vector<std::string> pane;
        std::vector<std::string> boxes;
        std::string log;
    };
    const auto run_in = [this](WindowLanguage language) {
        set_text_translation(language == WindowLanguage::english ? TextTranslation(english_text) : TextTranslation());
        const std::filesystem::path folder = folder_ / (language == WindowLanguage::english ? "english" : "chinese");
        std::filesystem::create_directories(folder);
        Probes probes{[this](int32_t id) -> uint64_t { return id == TARGET ? kb_ * 1024 : 0; },
                      [this](int32_t id) { return id == TARGET ? cpu_ : CPU_NO_READING; },
                      [](int32_t id) { return id == TARGET ? std::string("target.exe") : std::string(); }};
        Seen seen;
        {
            win::MainWindow window(std::move(probes), [this] { return now_; }, folder.string());
            ShowWindow(window.handle(), SW_SHOWNORMAL);
            boxes_seen.clear();
            set_text(window.process_id_box(), "abc");
            SendMessageW(window.start_button(), BM_CLICK, 0, 0);
            pump_messages();
            seen.boxes = boxes_seen;
            set_text(window.process_id_box(), std::to_string(TARGET));
            kb_ = 12345;
            cpu_ = 0.5;
            SendMessageW(window.start_button(), BM_CLICK, 0, 0);
            pump_messages();
            kb_ = 12346;
            SendMessageW(window.handle(), WM_TIMER, 1, 0);
            pump_messages();
            for (HWND control : {window.start_button(), window.change_only_box(), window.on_top_box(),
                                 window.elapsed_label()}) {
                seen.controls.push_back(text_of(control));
            }
            SendMessageW(window.start_button(), BM_CLICK, 0, 0);
            pump_messages();
            seen.pane = lines_of(text_of(window.record_box()));
        }
        seen.log = file_bytes(folder / wide_from_utf8("2018年8月21日15时31分46秒-ID4242.txt"));
        return seen;
    };
    const Seen english = run_in(WindowLanguage::english);
    const Seen chinese = run_in(WindowLanguage::chinese);
    set_text_translation({});

    EXPECT_EQ(english.controls, (std::vector<std::string>{"Stop", "Changes only", "Top", "Elapsed: "}));
    EXPECT_EQ(chinese.controls, (std::vector<std::string>{"正在监控", "仅在变化时记录", "置顶", "监控时间："}));
    EXPECT_EQ(english.boxes, std::vector<std::string>{"Information: Please enter a valid process ID!"});
    EXPECT_EQ(chinese.boxes, std::vector<std::string>{INVALID_ID_MESSAGE});
    ASSERT_GE(english.pane.size(), 2u);
    EXPECT_EQ(english.pane.front(), "Tessivo2.0 memory and CPU monitor");
    EXPECT_EQ(std::vector<std::string>(english.pane.end() - 2, english.pane.end()),
              (std::vector<std::string>{"Mem:12,345 K CPU:0.5 %", "Mem:12,346 K CPU:0.5 %"}));
    ASSERT_GE(chinese.pane.size(), 2u);
    EXPECT_EQ(chinese.pane.front(), "Tessivo2.0 内存CPU监控");
    EXPECT_EQ(std::vector<std::string>(chinese.pane.end() - 2, chinese.pane.end()),
              (std::vector<std::string>{"内存:12345 K CPU:0.5 %", "内存:12,346 K CPU:0.5 %"}));
    ASSERT_FALSE(chinese.log.empty());
    EXPECT_EQ(english.log, chinese.log) << "the log is the same bytes in both languages";
    EXPECT_EQ(lines_of(gbk_to_utf8(chinese.log))[1], "初始记录");
}

}  // namespace
}  // namespace tessivo
