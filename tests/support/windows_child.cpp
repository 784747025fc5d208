// A target process for the Windows tests. Usage:
//   windows_child spin SECONDS      keeps one processor busy
//   windows_child sleep SECONDS     stays idle
//   windows_child exit STATUS       ends at once with that exit status
//   windows_child memory MIB        touches MIB mebibytes of its own, then idles
//   windows_child window TITLE      shows a top-level window TITLE with a child
//                                   control and an owned popup "TITLE popup",
//                                   until closed
// The memory and window modes end by themselves after a minute. Exit status
// 3: no window could be made (no display).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD LIFETIME_MS = 60'000;

int spin(double seconds) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    volatile unsigned long long sink = 0;
    while (GetTickCount64() < end) {
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long long>(i);
    }
    return 0;
}

int idle(double seconds) {
    Sleep(static_cast<DWORD>(seconds * 1000));
    return 0;
}

int touch_memory(long mebibytes) {
    std::vector<char> block(static_cast<std::size_t>(mebibytes) << 20);
    for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(i);
    Sleep(LIFETIME_MS);
    return block[4096] == 0 ? 0 : 0;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

int show_window(const char* title) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = window_procedure;
    type.hInstance = instance;
    type.lpszClassName = L"TessivoTestTarget";
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&type);
    wchar_t wide_title[256] = {};
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide_title, 255);
    const HWND top = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, wide_title,
                                     WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 400, 300, nullptr, nullptr,
                                     instance, nullptr);
    if (top == nullptr) return 3;
    CreateWindowExW(0, L"STATIC", L"inner", WS_CHILD | WS_VISIBLE, 20, 20, 300, 200, top, nullptr, instance,
                    nullptr);
    // Made last: once it shows, the whole set is there.
    const std::wstring popup_title = std::wstring(wide_title) + L" popup";
    CreateWindowExW(0, type.lpszClassName, popup_title.c_str(), WS_POPUP | WS_VISIBLE, 700, 200, 100, 100, top,
                    nullptr, instance, nullptr);
    SetTimer(top, 1, LIFETIME_MS, [](HWND window, UINT, UINT_PTR, DWORD) { DestroyWindow(window); });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    if (mode == "spin") return spin(std::atof(argv[2]));
    if (mode == "sleep") return idle(std::atof(argv[2]));
    if (mode == "exit") return std::atoi(argv[2]);
    if (mode == "memory") return touch_memory(std::atol(argv[2]));
    if (mode == "window") return show_window(argv[2]);
    return 2;
}
