#include "win/main_window.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "probes/window_directory.h"
#include "probes/windows/wide_text.h"
#include "text/number_text.h"
#include "text/terminal_text.h"
#include "ui/finder_image.h"
#include "ui/run_verdict.h"
#include "ui/window_texts.h"

namespace tessivo::win {

using platform::utf8_from_wide;
using platform::wide_from_utf8;

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"TessivoWindow";
constexpr const wchar_t* CANVAS_CLASS = L"TessivoCanvas";
constexpr const wchar_t* TIP_CLASS = L"TessivoChartTip";
// The pointer rests this long on the chart before its tooltip shows, ms.
constexpr UINT TIP_DELAY_MS = 500;
constexpr int TIP_MARGIN = 4;  // pixels around the tooltip's text
constexpr COLORREF RED_TEXT = RGB(255, 0, 0);

enum ControlId : int {
    START_BUTTON_ID = 101,
    PROCESS_ID_BOX_ID,
    INTERVAL_BOX_ID,
    CHANGE_ONLY_BOX_ID,
    ON_TOP_BOX_ID,
    RECORD_BOX_ID,
    CHART_ID,
};
enum TimerId : UINT_PTR { SAMPLING_TIMER = 1, ELAPSED_TIMER = 2, TIP_TIMER = 3 };
enum MenuId : UINT { VERDICT_ITEM = 1, OPEN_FOLDER_ITEM, PLOT_RUN_ITEM };

// The picture code needs Qt's image writer, which this build has not.
constexpr const char* NO_PICTURE_REASON = "Windows 版本不能绘图";

uint32_t pixel_of(Rgb colour) {
    return (static_cast<uint32_t>(colour.red) << 16) | (static_cast<uint32_t>(colour.green) << 8) | colour.blue;
}

std::string text_of(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return utf8_from_wide(text);
}

void set_text_of(HWND control, const std::string& text) {
    SetWindowTextW(control, wide_from_utf8(text).c_str());
}

// The message font of the system at a height in pixels, as the Qt window
// takes the application font at a pixel size.
HFONT font_of_height(int pixels) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW face{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        face = metrics.lfMessageFont;
    } else {
        wcscpy(face.lfFaceName, L"MS Shell Dlg 2");
        face.lfCharSet = DEFAULT_CHARSET;
    }
    face.lfHeight = -pixels;
    face.lfWidth = 0;
    return CreateFontIndirectW(&face);
}

// The finder's cursor file: its one directory entry holds the hot spot (x at
// byte 10, y at 12), the image's size (14) and where it starts (18).
uint32_t little_endian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

HICON finder_handle(bool as_cursor) {
    const auto bytes = finder_image();
    const uint32_t size = little_endian(&bytes[14], 4);
    const uint32_t offset = little_endian(&bytes[18], 4);
    if (offset + size > bytes.size()) return nullptr;
    std::vector<uint8_t> resource;
    if (as_cursor) {
        // A cursor resource starts with its hot spot, two 16-bit values.
        resource.insert(resource.end(), &bytes[10], &bytes[14]);
    }
    resource.insert(resource.end(), &bytes[offset], &bytes[offset] + size);
    return CreateIconFromResourceEx(resource.data(), static_cast<DWORD>(resource.size()), as_cursor ? FALSE : TRUE,
                                    0x00030000, 32, 32, LR_DEFAULTCOLOR);
}

// The process-id box ends its edit on Enter too, as a line edit does.
WNDPROC plain_edit_procedure = nullptr;
LRESULT CALLBACK process_id_box_procedure(HWND box, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CHAR && w == VK_RETURN) {
        SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(PROCESS_ID_BOX_ID, EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(box));
        return 0;
    }
    return CallWindowProcW(plain_edit_procedure, box, message, w, l);
}

// The chart's tooltip: its window text on the system's tooltip colours, in
// the font kept in its user data.
LRESULT CALLBACK tip_procedure(HWND tip, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC target = BeginPaint(tip, &paint);
        RECT area;
        GetClientRect(tip, &area);
        FillRect(target, &area, GetSysColorBrush(COLOR_INFOBK));
        const HGDIOBJ old_font = SelectObject(target, reinterpret_cast<HFONT>(GetWindowLongPtrW(tip, GWLP_USERDATA)));
        SetBkMode(target, TRANSPARENT);
        SetTextColor(target, GetSysColor(COLOR_INFOTEXT));
        InflateRect(&area, -TIP_MARGIN, -TIP_MARGIN);
        const int length = GetWindowTextLengthW(tip);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        GetWindowTextW(tip, text.data(), length + 1);
        DrawTextW(target, text.c_str(), length, &area, DT_LEFT | DT_NOPREFIX);
        SelectObject(target, old_font);
        EndPaint(tip, &paint);
        return 0;
    }
    if (message == WM_NCHITTEST) return HTTRANSPARENT;  // the pointer goes on to the chart
    return DefWindowProcW(tip, message, w, l);
}

void register_classes(HINSTANCE instance, WNDPROC window_procedure, WNDPROC canvas_procedure) {
    static bool registered = false;
    if (registered) return;
    registered = true;
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = window_procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.hIcon = finder_handle(false);
    type.lpszClassName = WINDOW_CLASS;
    RegisterClassExW(&type);
    type.lpfnWndProc = canvas_procedure;
    type.hIcon = nullptr;
    type.hbrBackground = nullptr;
    type.lpszClassName = CANVAS_CLASS;
    RegisterClassExW(&type);
    type.lpfnWndProc = tip_procedure;
    type.style = CS_DROPSHADOW;
    type.lpszClassName = TIP_CLASS;
    RegisterClassExW(&type);
}

}  // namespace

// ---- the chart ----

DibChart::DibChart(int32_t width, int32_t height)
    : width_(width),
      height_(height),
      inner_width_(std::max(width - 2 * FRAME_WIDTH, 1)),
      inner_height_(std::max(height - 2 * FRAME_WIDTH, 1)),
      pen_(pixel_of(GRID_COLOUR)),
      drawing_(static_cast<std::size_t>(inner_width_) * static_cast<std::size_t>(inner_height_),
               pixel_of(BACKGROUND_COLOUR)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = inner_width_;
    info.bmiHeader.biHeight = -inner_height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    visible_bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    visible_ = static_cast<uint32_t*>(bits);
    memory_dc_ = CreateCompatibleDC(nullptr);
    if (visible_bitmap_ != nullptr && memory_dc_ != nullptr) {
        old_bitmap_ = SelectObject(memory_dc_, visible_bitmap_);
        std::copy(drawing_.begin(), drawing_.end(), visible_);
    } else {
        visible_ = nullptr;  // nothing is shown; the drawing goes on
    }
}

DibChart::~DibChart() {
    if (memory_dc_ != nullptr) {
        if (old_bitmap_ != nullptr) SelectObject(memory_dc_, old_bitmap_);
        DeleteDC(memory_dc_);
    }
    if (visible_bitmap_ != nullptr) DeleteObject(visible_bitmap_);
}

void DibChart::set_pen_colour(Rgb colour) { pen_ = pixel_of(colour); }

void DibChart::clear() { std::fill(drawing_.begin(), drawing_.end(), pixel_of(BACKGROUND_COLOUR)); }

// Every pixel from one end to the other, both ends included, clipped to the
// drawable area (Bresenham's steps).
void DibChart::draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int64_t x = x1;
    int64_t y = y1;
    const int64_t dx = std::llabs(int64_t{x2} - x1);
    const int64_t dy = -std::llabs(int64_t{y2} - y1);
    const int step_x = x1 < x2 ? 1 : -1;
    const int step_y = y1 < y2 ? 1 : -1;
    int64_t error = dx + dy;
    for (;;) {
        if (x >= 0 && y >= 0 && x < inner_width_ && y < inner_height_) {
            drawing_[static_cast<std::size_t>(y * inner_width_ + x)] = pen_;
        }
        if (x == x2 && y == y2) break;
        const int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += step_x;
        }
        if (twice <= dx) {
            error += dx;
            y += step_y;
        }
    }
}

void DibChart::present() {
    if (visible_ == nullptr) return;
    GdiFlush();  // GDI is done with the pixels before they are written
    std::copy(drawing_.begin(), drawing_.end(), visible_);
    if (control_ != nullptr) InvalidateRect(control_, nullptr, FALSE);
}

void DibChart::paint(HDC target) const {
    if (memory_dc_ != nullptr) BitBlt(target, 0, 0, inner_width_, inner_height_, memory_dc_, 0, 0, SRCCOPY);
}

uint32_t DibChart::shown_pixel(int32_t x, int32_t y) const {
    if (visible_ == nullptr || x < 0 || y < 0 || x >= inner_width_ || y >= inner_height_) return 0;
    GdiFlush();
    return visible_[static_cast<std::size_t>(y) * static_cast<std::size_t>(inner_width_) + static_cast<std::size_t>(x)] &
           0xFFFFFF;
}

// ---- the record pane: a read-only multi-line EDIT, which keeps CR LF itself ----

class EditPane : public RecordPane {
public:
    explicit EditPane(HWND box) : box_(box) {}
    std::string text() const override { return text_of(box_); }
    void set_text(const std::string& text) override { set_text_of(box_, text); }
    void append_at_end(const std::string& text) override {
        const LRESULT end = GetWindowTextLengthW(box_);
        SendMessageW(box_, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide_from_utf8(text).c_str()));
        SendMessageW(box_, EM_SCROLLCARET, 0, 0);
    }

private:
    HWND box_;
};

// ---- the window ----

MainWindow::MainWindow(Probes probes, Clock clock, const std::string& log_folder) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    register_classes(instance, window_procedure, canvas_procedure);
    finder_icon_ = finder_handle(false);
    finder_cursor_ = static_cast<HCURSOR>(finder_handle(true));
    chart_ = std::make_unique<DibChart>(CHART_CANVAS.width, CHART_CANVAS.height);

    // Minimise and close, no maximise, no resizing; on top from the start;
    // the client area of the layout's size, centred on the screen.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD extended_style = WS_EX_TOPMOST;
    RECT frame{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
    AdjustWindowRectEx(&frame, style, FALSE, extended_style);
    const int outer_width = frame.right - frame.left;
    const int outer_height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - CLIENT_WIDTH) / 2 + frame.left;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - CLIENT_HEIGHT) / 2 + frame.top;
    window_ = CreateWindowExW(extended_style, WINDOW_CLASS, wide_from_utf8(WINDOW_TITLE).c_str(), style, left, top,
                              outer_width, outer_height, nullptr, nullptr, instance, this);
    if (window_ == nullptr) return;  // no display: the caller sees handle() empty

    create_controls();
    pane_ = std::make_unique<EditPane>(record_box_);
    monitor_ = std::make_unique<Monitor>(*this, std::move(probes), std::move(clock));

    std::string refused;
    const std::string folder = log_folder.empty() ? prepare_log_folder(refused) : log_folder;
    pane_->set_text(opening_note(folder, refused));
    monitor_->window_created(folder);
}

MainWindow::~MainWindow() {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    if (chart_tip_ != nullptr && IsWindow(chart_tip_)) DestroyWindow(chart_tip_);
    if (finder_icon_ != nullptr) DestroyIcon(finder_icon_);
    if (finder_cursor_ != nullptr) DestroyCursor(finder_cursor_);
    for (HFONT font : fonts_) DeleteObject(font);
}

HWND MainWindow::make_control(const wchar_t* type, const std::string& text, DWORD style, const ControlPlace& at,
                              HFONT font, DWORD extended_style) {
    const HWND control = CreateWindowExW(extended_style, type, wide_from_utf8(text).c_str(),
                                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, at.left, at.top, at.width,
                                         at.height, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

// The controls of the layout, each at its client-area position and outer size.
void MainWindow::create_controls() {
    const HFONT small_font = fonts_.emplace_back(font_of_height(12));
    const HFONT label_font = fonts_.emplace_back(font_of_height(14));
    const HFONT large_font = fonts_.emplace_back(font_of_height(16));
    const DWORD label = SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;

    finder_box_ = make_control(L"STATIC", "", SS_ICON | SS_CENTERIMAGE | SS_SUNKEN, FINDER_BOX, nullptr);
    SendMessageW(finder_box_, STM_SETICON, reinterpret_cast<WPARAM>(finder_icon_), 0);

    visible_canvas_ = CreateWindowExW(WS_EX_CLIENTEDGE, CANVAS_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                      CHART_CANVAS.left, CHART_CANVAS.top, CHART_CANVAS.width, CHART_CANVAS.height,
                                      window_, reinterpret_cast<HMENU>(CHART_ID), GetModuleHandleW(nullptr),
                                      chart_.get());
    chart_->set_control(visible_canvas_);
    elapsed_label_ = make_control(L"STATIC", window_text(ELAPSED_TEXT), label, ELAPSED_LABEL, label_font);
    change_only_box_ = make_control(L"BUTTON", window_text(CHANGE_ONLY_TEXT), BS_AUTOCHECKBOX | WS_TABSTOP, CHANGE_ONLY_BOX,
                                    small_font);
    on_top_box_ = make_control(L"BUTTON", window_text(ON_TOP_TEXT), BS_AUTOCHECKBOX | WS_TABSTOP, ON_TOP_BOX, small_font);
    SetWindowLongPtrW(on_top_box_, GWLP_ID, ON_TOP_BOX_ID);
    SendMessageW(on_top_box_, BM_SETCHECK, BST_CHECKED, 0);
    initial_cpu_label_ = make_control(L"STATIC", window_text(INITIAL_CPU_TEXT), label, INITIAL_CPU_LABEL, label_font);
    initial_memory_label_ = make_control(L"STATIC", window_text(INITIAL_MEMORY_TEXT), label, INITIAL_MEMORY_LABEL, label_font);
    start_button_ = make_control(L"BUTTON", window_text(START_CAPTION), BS_PUSHBUTTON | WS_TABSTOP, START_BUTTON, small_font);
    SetWindowLongPtrW(start_button_, GWLP_ID, START_BUTTON_ID);

    // The interval box lies on 标签4: the label is made first and the box
    // painted over it.
    interval_caption_ = make_control(L"STATIC", window_text(INTERVAL_CAPTION_TEXT), SS_OWNERDRAW, INTERVAL_CAPTION, label_font);
    interval_box_ = make_control(L"EDIT", INTERVAL_TEXT, ES_AUTOHSCROLL | WS_TABSTOP, INTERVAL_BOX, large_font,
                                 WS_EX_CLIENTEDGE);
    SetWindowPos(interval_box_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    process_name_label_ = make_control(L"STATIC", PROCESS_NAME_TEXT, label, PROCESS_NAME_LABEL, large_font);
    make_control(L"STATIC", window_text(PROCESS_NAME_CAPTION_TEXT), label, PROCESS_NAME_CAPTION, label_font);
    process_id_box_ = make_control(L"EDIT", PROCESS_ID_TEXT, ES_AUTOHSCROLL | WS_TABSTOP, PROCESS_ID_BOX, label_font,
                                   WS_EX_CLIENTEDGE);
    SetWindowLongPtrW(process_id_box_, GWLP_ID, PROCESS_ID_BOX_ID);
    plain_edit_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(process_id_box_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(process_id_box_procedure)));
    make_control(L"STATIC", window_text(PROCESS_ID_CAPTION_TEXT), label, PROCESS_ID_CAPTION, label_font);

    // Read-only for the user; the text can still be selected and copied.
    record_box_ = make_control(L"EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, RECORD_BOX, small_font,
                               WS_EX_CLIENTEDGE);
    SendMessageW(record_box_, EM_SETLIMITTEXT, 0, 0);  // as much as the system allows

    // The chart's tooltip, hidden until the pointer rests on the chart. Not
    // owned by the window: an owned popup follows its owner in and out of the
    // topmost layer, and under Wine kept the window from going back to it.
    chart_tip_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TIP_CLASS, L"",
                                 WS_POPUP | WS_BORDER, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (chart_tip_ != nullptr) SetWindowLongPtrW(chart_tip_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(label_font));
}

// The pointer moved on the chart, `x` pixels from its drawable area's left:
// the tooltip shows once it rests, and follows it while shown.
void MainWindow::chart_pointer_moved(int x) {
    TRACKMOUSEEVENT leave{};
    leave.cbSize = sizeof leave;
    leave.dwFlags = TME_LEAVE;
    leave.hwndTrack = visible_canvas_;
    TrackMouseEvent(&leave);
    tip_x_ = x;
    if (chart_tip_ != nullptr && IsWindowVisible(chart_tip_)) {
        show_chart_tip();
    } else {
        SetTimer(window_, TIP_TIMER, TIP_DELAY_MS, nullptr);
    }
}

void MainWindow::hide_chart_tip() {
    KillTimer(window_, TIP_TIMER);
    if (chart_tip_ != nullptr) ShowWindow(chart_tip_, SW_HIDE);
}

// The tooltip's text from the picture the chart shows now, sized to it, below
// and right of the pointer, kept on the screen.
void MainWindow::show_chart_tip() {
    if (chart_tip_ == nullptr || !monitor_) return;
    std::string text = chart_tooltip(monitor_->chart_picture(), chart_->height() - 2 * DibChart::FRAME_WIDTH, tip_x_);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, 1, '\r');
    }
    const std::wstring wide = wide_from_utf8(text);
    SetWindowTextW(chart_tip_, wide.c_str());
    RECT size{0, 0, 0, 0};
    if (const HDC screen = GetDC(chart_tip_)) {
        const HGDIOBJ old_font =
            SelectObject(screen, reinterpret_cast<HFONT>(GetWindowLongPtrW(chart_tip_, GWLP_USERDATA)));
        DrawTextW(screen, wide.c_str(), static_cast<int>(wide.size()), &size, DT_CALCRECT | DT_LEFT | DT_NOPREFIX);
        SelectObject(screen, old_font);
        ReleaseDC(chart_tip_, screen);
    }
    const int width = size.right + 2 * TIP_MARGIN + 2;
    const int height = size.bottom + 2 * TIP_MARGIN + 2;
    POINT at{};
    GetCursorPos(&at);
    const int left = std::max(0, std::min<int>(at.x + 12, GetSystemMetrics(SM_CXSCREEN) - width));
    const int top = std::max(0, std::min<int>(at.y + 20, GetSystemMetrics(SM_CYSCREEN) - height));
    SetWindowPos(chart_tip_, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(chart_tip_, nullptr, TRUE);
}

void MainWindow::fill_and_start(const std::string& process_id_text, const std::string& interval_text) {
    if (!interval_text.empty()) set_text_of(interval_box_, interval_text);
    if (!process_id_text.empty()) {
        set_text_of(process_id_box_, process_id_text);
        SendMessageW(start_button_, BM_CLICK, 0, 0);
    }
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* const self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* const self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, w, l);
    return self->handle(message, w, l);
}

LRESULT CALLBACK MainWindow::canvas_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        const HDC target = BeginPaint(window, &paint);
        if (const auto* chart = reinterpret_cast<const DibChart*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
            chart->paint(target);
        }
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;  // every pixel is painted from the picture
    if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) {
        if (auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA))) {
            if (message == WM_MOUSEMOVE) {
                self->chart_pointer_moved(static_cast<short>(LOWORD(l)));
            } else {
                self->hide_chart_tip();
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, w, l);  // a right-click goes on to the window
}

LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(w), HIWORD(w));
        return 0;
    case WM_TIMER:
        if (!monitor_) return 0;
        if (w == SAMPLING_TIMER) {
            monitor_->sampling_tick();
            if (chart_tip_ != nullptr && IsWindowVisible(chart_tip_)) show_chart_tip();  // it follows the readings
        } else if (w == TIP_TIMER) {
            KillTimer(window_, TIP_TIMER);
            show_chart_tip();
        } else if (w == ELAPSED_TIMER) {
            monitor_->elapsed_step();
        }
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        const HWND control = reinterpret_cast<HWND>(l);
        const HDC target = reinterpret_cast<HDC>(w);
        if (control == process_name_label_ || control == process_id_box_) {
            SetTextColor(target, RED_TEXT);
            const int background = control == process_id_box_ ? COLOR_WINDOW : COLOR_BTNFACE;
            SetBkColor(target, GetSysColor(background));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
        }
        break;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        if (item->hwndItem == interval_caption_) {
            draw_half_height_spaces(*item);
            return TRUE;
        }
        break;
    }
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(w) == visible_canvas_) {
            POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            if (at.x == -1 && at.y == -1) {  // from the keyboard: at the chart's corner
                at = {0, 0};
                ClientToScreen(visible_canvas_, &at);
            }
            chart_menu(at);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN: {
        const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        if (at.x >= FINDER_BOX.left && at.x < FINDER_BOX.left + FINDER_BOX.width && at.y >= FINDER_BOX.top &&
            at.y < FINDER_BOX.top + FINDER_BOX.height) {
            finder_pressed();
            return 0;
        }
        break;
    }
    case WM_MOUSEMOVE:
        if (dragging_) {
            finder_moved();
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (dragging_) {
            finder_released();
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        // The capture went elsewhere without a release: the drag is over all the same.
        if (dragging_ && reinterpret_cast<HWND>(l) != window_) finder_released();
        break;
    case WM_KEYDOWN:
        if (dragging_ && w == VK_ESCAPE) {
            finder_released();
            return 0;
        }
        break;
    case WM_SETCURSOR:
        if (dragging_) {
            SetCursor(finder_cursor_);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        if (!destroyed_ && monitor_) {
            destroyed_ = true;
            monitor_->window_destroyed();
        }
        KillTimer(window_, SAMPLING_TIMER);
        KillTimer(window_, ELAPSED_TIMER);
        hide_chart_tip();
        if (quit_when_closed_) PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, w, l);
}

bool MainWindow::take_key(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !dragging_) return false;
    finder_released();
    return true;
}

void MainWindow::command(int control_id, int notification) {
    if (!monitor_) return;
    switch (control_id) {
    case START_BUTTON_ID:
        if (notification == BN_CLICKED) monitor_->start_or_stop();
        break;
    case PROCESS_ID_BOX_ID:
        // A run follows a new id once it is typed to its end or dropped,
        // never the partial numbers on the way.
        if (notification == EN_KILLFOCUS) monitor_->target_edited();
        break;
    case ON_TOP_BOX_ID:
        if (notification == BN_CLICKED) {
            set_always_on_top(SendMessageW(on_top_box_, BM_GETCHECK, 0, 0) == BST_CHECKED);
        }
        break;
    default:
        break;
    }
}

void MainWindow::set_always_on_top(bool on_top) {
    SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The menu reads the run's log as it stands, so it tells the verdict of the
// run so far, or of the last run once it has stopped; beside it, the verdicts
// of what the run's process holds, from the readings the window kept.
void MainWindow::chart_menu(POINT at) {
    const std::string log_path = monitor_->state().log_path;
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return;
    for (const std::string& text : verdict_menu_texts(log_path, &monitor_->resources())) {
        AppendMenuW(menu, MF_STRING, VERDICT_ITEM, wide_from_utf8(text).c_str());
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, OPEN_FOLDER_ITEM, wide_from_utf8(window_text(OPEN_LOG_FOLDER_TEXT)).c_str());
    AppendMenuW(menu, MF_STRING | (log_path.empty() ? MF_GRAYED : 0), PLOT_RUN_ITEM,
                wide_from_utf8(window_text(PLOT_RUN_TEXT)).c_str());
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr));
    DestroyMenu(menu);
    if (chosen == OPEN_FOLDER_ITEM) {
        open_path(monitor_->state().log_folder);
    } else if (chosen == PLOT_RUN_ITEM) {
        show_message(window_text(PLOT_FAILED_MESSAGE, {picture_path_for(log_path), window_text(NO_PICTURE_REASON)}));
    }
}

void MainWindow::open_path(const std::string& path) {
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(window_, L"open", wide_from_utf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32) show_message(window_text("无法打开：%1", {path}));
}

// 标签4 with spaces half the character height wide, as in the CJK face the
// layout was drawn with: with narrower spaces "毫秒" would sit under the
// interval box. The text itself stays as it is.
void MainWindow::draw_half_height_spaces(const DRAWITEMSTRUCT& item) {
    const HDC target = item.hDC;
    FillRect(target, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    const HGDIOBJ old_font = SelectObject(target, font);
    SetBkMode(target, TRANSPARENT);
    SetTextColor(target, GetSysColor(COLOR_BTNTEXT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(target, &metrics);
    SIZE space_size{};
    GetTextExtentPoint32W(target, L" ", 1, &space_size);
    const LONG space = std::max<LONG>(space_size.cx, (metrics.tmHeight - metrics.tmInternalLeading) / 2);
    RECT area = item.rcItem;
    const std::wstring text = wide_from_utf8(window_text(INTERVAL_CAPTION_TEXT));
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(L' ', begin);
        if (end == std::wstring::npos) end = text.size();
        if (end > begin) {
            const int length = static_cast<int>(end - begin);
            DrawTextW(target, text.c_str() + begin, length, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SIZE word{};
            GetTextExtentPoint32W(target, text.c_str() + begin, length, &word);
            area.left += word.cx;
        }
        area.left += space;
        begin = end + 1;
    }
    SelectObject(target, old_font);
}

// ---- the finder: press on it, drag it onto any window, release ----

void MainWindow::finder_pressed() {
    dragging_ = true;
    monitor_->state().picker_dragging = 1;
    // Every move and the release reach the window until the button is let
    // go, wherever the pointer is; the cursor shows the finder everywhere.
    SetCapture(window_);
    SetCursor(finder_cursor_);
    SendMessageW(finder_box_, STM_SETICON, 0, 0);
}

void MainWindow::finder_moved() {
    // Looked up afresh on every move, even over the same window as before.
    const PointedProcess pointed = process_under_cursor();
    if (!pointed.found) return;
    set_text_of(process_id_box_, int_to_text(pointed.process_id));
    // The name is the target's to choose: shown with its controls escaped.
    set_text_of(process_name_label_, escape_for_terminal(pointed.executable_name));
}

void MainWindow::finder_released() {
    const bool was_dragging = dragging_;
    dragging_ = false;
    monitor_->state().picker_dragging = 0;
    if (GetCapture() == window_) ReleaseCapture();
    SendMessageW(finder_box_, STM_SETICON, reinterpret_cast<WPARAM>(finder_icon_), 0);
    if (was_dragging) monitor_->target_edited();
}

// ---- MonitorWindow ----

std::string MainWindow::process_id_text() const { return text_of(process_id_box_); }
void MainWindow::set_process_id_text(const std::string& text) { set_text_of(process_id_box_, text); }
std::string MainWindow::interval_text() const { return text_of(interval_box_); }
bool MainWindow::change_only_checked() const {
    return SendMessageW(change_only_box_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
std::string MainWindow::start_caption() const { return text_of(start_button_); }
void MainWindow::set_start_caption(const std::string& caption) { set_text_of(start_button_, caption); }
void MainWindow::set_process_name(const std::string& caption) {
    // The name is the target's to choose: shown with its controls escaped.
    set_text_of(process_name_label_, escape_for_terminal(caption));
}
void MainWindow::set_initial_memory(const std::string& caption) { set_text_of(initial_memory_label_, caption); }
void MainWindow::set_initial_cpu(const std::string& caption) { set_text_of(initial_cpu_label_, caption); }
void MainWindow::set_elapsed(const std::string& caption) { set_text_of(elapsed_label_, caption); }

void MainWindow::set_sampling_period(int32_t milliseconds) {
    if (milliseconds > 0) {
        SetTimer(window_, SAMPLING_TIMER, static_cast<UINT>(milliseconds), nullptr);
    } else {
        KillTimer(window_, SAMPLING_TIMER);
    }
}

void MainWindow::set_elapsed_period(int32_t milliseconds) {
    if (milliseconds > 0) {
        SetTimer(window_, ELAPSED_TIMER, static_cast<UINT>(milliseconds), nullptr);
    } else {
        KillTimer(window_, ELAPSED_TIMER);
    }
}

void MainWindow::show_message(const std::string& text) {
    MessageBoxW(window_, wide_from_utf8(text).c_str(), wide_from_utf8(window_text(MESSAGE_TITLE)).c_str(), MB_OK);
}

RecordPane& MainWindow::pane() { return *pane_; }
ChartSurface& MainWindow::chart() { return *chart_; }
int32_t MainWindow::drawing_canvas_width() const { return chart_->width(); }

}  // namespace tessivo::win
