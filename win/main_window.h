#pragma once
// The tool's window on Windows: USER32 and COMCTL32 controls at the places of
// the shared layout, bound to the run's logic (ui/window_run) as the Qt
// widgets are, and the chart drawn into a DIB section. It holds no
// monitoring state of its own.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window_layout.h"
#include "ui/window_run.h"

namespace tessivo::win {

// The chart's two canvases: the hidden drawing one as plain pixels, the
// visible one a DIB section that the chart control paints from.
class DibChart : public ChartSurface {
public:
    DibChart(int32_t width, int32_t height);  // outer size, frame included
    ~DibChart() override;
    DibChart(const DibChart&) = delete;
    DibChart& operator=(const DibChart&) = delete;

    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    void set_pen_colour(Rgb colour) override;
    void clear() override;
    void draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void present() override;

    // The control that shows the visible canvas; present() asks it to repaint.
    void set_control(HWND control) { control_ = control; }
    void paint(HDC target) const;
    // A pixel of the visible canvas (0x00RRGGBB), from the drawable area's corner.
    uint32_t shown_pixel(int32_t x, int32_t y) const;

    static constexpr int32_t FRAME_WIDTH = 2;  // the sunken edge on each side, pixels

private:
    int32_t width_;
    int32_t height_;
    int32_t inner_width_;
    int32_t inner_height_;
    uint32_t pen_ = 0;
    std::vector<uint32_t> drawing_;   // 画板1
    HDC memory_dc_ = nullptr;         // holds the visible DIB section
    HBITMAP visible_bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    uint32_t* visible_ = nullptr;     // 画板2's pixels, top row first
    HWND control_ = nullptr;
};

class EditPane;

class MainWindow : public MonitorWindow {
public:
    // Makes the window, not yet shown. An empty log_folder lets
    // prepare_log_folder() choose; tests pass their own folder and probes.
    MainWindow(Probes probes, Clock clock, const std::string& log_folder = {});
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND handle() const { return window_; }
    Monitor& monitor() { return *monitor_; }
    DibChart& chart_canvases() { return *chart_; }
    // Posts WM_QUIT when the window is destroyed (the program's window does).
    void quit_when_closed() { quit_when_closed_ = true; }
    // A key the window takes before the control that has the keyboard sees
    // it: Escape ends a drag of the finder where it is. True when taken.
    bool take_key(const MSG& message);

    // The controls, for whoever drives the window from outside (tests).
    HWND start_button() const { return start_button_; }
    HWND process_id_box() const { return process_id_box_; }
    HWND interval_box() const { return interval_box_; }
    HWND record_box() const { return record_box_; }
    HWND on_top_box() const { return on_top_box_; }
    HWND change_only_box() const { return change_only_box_; }
    HWND process_name_label() const { return process_name_label_; }
    HWND elapsed_label() const { return elapsed_label_; }
    HWND finder_box() const { return finder_box_; }
    HWND chart_control() const { return visible_canvas_; }
    // The chart's tooltip (a popup of its own, shown while the pointer rests on the chart).
    HWND chart_tip() const { return chart_tip_; }

    // The pointer on the chart, from the chart's own window.
    void chart_pointer_moved(int x);
    void hide_chart_tip();

    // From the command line: as the Qt window's fill_and_start.
    void fill_and_start(const std::string& process_id_text, const std::string& interval_text);

    // MonitorWindow
    std::string process_id_text() const override;
    void set_process_id_text(const std::string& text) override;
    std::string interval_text() const override;
    bool change_only_checked() const override;
    std::string start_caption() const override;
    void set_start_caption(const std::string& caption) override;
    void set_process_name(const std::string& caption) override;
    void set_initial_memory(const std::string& caption) override;
    void set_initial_cpu(const std::string& caption) override;
    void set_elapsed(const std::string& caption) override;
    void set_sampling_period(int32_t milliseconds) override;
    void set_elapsed_period(int32_t milliseconds) override;
    void show_message(const std::string& text) override;
    RecordPane& pane() override;
    ChartSurface& chart() override;
    int32_t drawing_canvas_width() const override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    static LRESULT CALLBACK canvas_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void create_controls();
    HWND make_control(const wchar_t* type, const std::string& text, DWORD style, const ControlPlace& at,
                      HFONT font, DWORD extended_style = 0);
    void command(int control_id, int notification);
    void set_always_on_top(bool on_top);
    void chart_menu(POINT at);
    void open_path(const std::string& path);
    void draw_half_height_spaces(const DRAWITEMSTRUCT& item);
    void show_chart_tip();
    void finder_pressed();
    void finder_moved();
    void finder_released();

    HWND window_ = nullptr;
    HWND finder_box_ = nullptr;           // 图片框1
    HWND visible_canvas_ = nullptr;       // 画板2
    HWND elapsed_label_ = nullptr;        // 标签用时
    HWND change_only_box_ = nullptr;      // 选择框变化时抓取
    HWND on_top_box_ = nullptr;           // 选择框置顶
    HWND initial_cpu_label_ = nullptr;    // 标签初始cpu
    HWND initial_memory_label_ = nullptr; // 标签初始内存
    HWND start_button_ = nullptr;         // 按钮开始监控
    HWND interval_box_ = nullptr;         // 编辑框速度
    HWND interval_caption_ = nullptr;     // 标签4
    HWND process_name_label_ = nullptr;   // 标签进程名
    HWND process_id_box_ = nullptr;       // 编辑框进程ID
    HWND record_box_ = nullptr;           // 编辑框文本显示
    HWND chart_tip_ = nullptr;            // the chart's tooltip
    int tip_x_ = 0;                       // the pointer's column on the chart
    std::vector<HFONT> fonts_;
    HBRUSH face_brush_ = nullptr;
    HICON finder_icon_ = nullptr;
    HCURSOR finder_cursor_ = nullptr;
    bool dragging_ = false;
    bool quit_when_closed_ = false;
    bool destroyed_ = false;

    std::unique_ptr<EditPane> pane_;
    std::unique_ptr<DibChart> chart_;
    std::unique_ptr<Monitor> monitor_;
};

}  // namespace tessivo::win
