// Window services on Windows: user32. A window handle is the HWND's value.
#include <windows.h>

#include "probes/platform.h"
#include "probes/windows/wide_text.h"

namespace tessivo::platform {

namespace {

// The longest class name that Windows registers, in UTF-16 code units.
constexpr int CLASS_NAME_UNITS = 256;

HWND window_of(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle)); }

WindowHandle handle_of(HWND window) { return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window)); }

std::string title_of(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, title.data(), length + 1);
    title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return utf8_from_wide(title);
}

std::string class_name_of(HWND window) {
    wchar_t name[CLASS_NAME_UNITS + 1] = {};
    const int got = GetClassNameW(window, name, CLASS_NAME_UNITS + 1);
    return got > 0 ? utf8_from_wide({name, static_cast<std::size_t>(got)}) : std::string();
}

BOOL CALLBACK gather_window(HWND window, LPARAM records) {
    auto& list = *reinterpret_cast<std::vector<WindowRecord>*>(records);
    DWORD process_id = 0;
    const DWORD thread_id = GetWindowThreadProcessId(window, &process_id);
    list.push_back({handle_of(window), process_id, thread_id, title_of(window), class_name_of(window)});
    return TRUE;  // every top-level window
}

}  // namespace

WindowHandle window_under_cursor() {
    POINT cursor{0, 0};
    if (!GetCursorPos(&cursor)) return 0;
    return handle_of(WindowFromPoint(cursor));
}

WindowHandle root_owner_of(WindowHandle window) {
    if (window == 0) return 0;
    return handle_of(GetAncestor(window_of(window), GA_ROOTOWNER));
}

uint32_t process_id_of_window(WindowHandle window) {
    DWORD process_id = 0;
    if (window != 0) GetWindowThreadProcessId(window_of(window), &process_id);
    return process_id;
}

uint32_t thread_id_of_window(WindowHandle window) {
    return window == 0 ? 0 : GetWindowThreadProcessId(window_of(window), nullptr);
}

// EnumWindows lists the children of the desktop window; message-only
// windows belong to another parent and are left out, as there.
bool is_top_level_window(WindowHandle window) {
    const HWND handle = window_of(window);
    return window != 0 && IsWindow(handle) && GetAncestor(handle, GA_PARENT) == GetDesktopWindow();
}

PointedWindow pointed_window() {
    PointedWindow pointed;
    pointed.window = window_under_cursor();
    if (pointed.window == 0) return pointed;
    pointed.owner = root_owner_of(pointed.window);
    pointed.owner_process_id = process_id_of_window(pointed.owner);
    pointed.owner_is_top_level = is_top_level_window(pointed.owner);
    return pointed;
}

std::vector<WindowRecord> list_top_level_windows() {
    std::vector<WindowRecord> records;
    EnumWindows(gather_window, reinterpret_cast<LPARAM>(&records));
    return records;
}

// The primary button: the right one when the user swapped them.
bool left_button_up() {
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    return (GetAsyncKeyState(button) & 0x8000) == 0;
}

// Windows keeps a window above the others by itself, as a topmost window: the
// window stays the same and is neither moved, sized nor activated.
bool ask_to_keep_above(WindowHandle window, bool above) {
    const HWND hwnd = window_of(window);
    if (window == 0 || !IsWindow(hwnd)) return false;
    return SetWindowPos(hwnd, above ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != 0;
}

// Qt's own plugin for Windows is the one the picker works with; there is
// always a desktop to open.
std::string prepare_window_system() { return {}; }

std::string no_display_message() { return "tessivo: the window could not be opened.\n"; }

bool window_lookups_work_on(std::string_view toolkit_platform) { return toolkit_platform == "windows"; }

}  // namespace tessivo::platform
