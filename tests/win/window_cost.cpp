// The window's own cost under Wine: tessivo.exe's window, watching at 300 ms
// for the seconds given, over probes that give a fixed reading (Wine cannot
// measure another process), then ends. bench/win_window_cost.sh times it
// beside tessivo-watch.exe.
// Usage: win_window_cost SECONDS [INTERVAL_MS]
#include <windows.h>

#include <cstdlib>
#include <string>

#include "win/main_window.h"

int main(int argc, char** argv) {
    using namespace tessivo;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string interval = argc > 2 ? argv[2] : "300";
    constexpr int32_t TARGET = 4242;
    Probes probes{[](int32_t id) -> uint64_t { return id == TARGET ? 50'000 * 1024 : 0; },
                  [](int32_t id) { return id == TARGET ? 1.5 : CPU_NO_READING; },
                  [](int32_t id) { return id == TARGET ? std::string("target.exe") : std::string(); },
                  [](int32_t id) { return id == TARGET ? ReadingStatus::measured : ReadingStatus::no_such_process; },
                  [](int32_t id) -> uint64_t { return id == TARGET ? 11 : 0; },
                  [](int32_t id) { return id == TARGET ? id : 0; }};
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    win::MainWindow window(std::move(probes), current_datetime, std::string(folder) + "tessivo-window-cost");
    if (window.handle() == nullptr) return 3;
    CreateDirectoryA((std::string(folder) + "tessivo-window-cost").c_str(), nullptr);
    window.quit_when_closed();
    ShowWindow(window.handle(), SW_SHOWNORMAL);
    window.fill_and_start(std::to_string(TARGET), interval);
    SetTimer(window.handle(), 99, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == 99) {
            DestroyWindow(window.handle());
            continue;
        }
        DispatchMessageW(&message);
    }
    return 0;
}
