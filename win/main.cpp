// tessivo.exe: the window on Windows. With a process id on the command line
// (and an interval in milliseconds after it) the watch starts at once, as a
// click on the start button starts it.
#include <windows.h>

#include <string>
#include <vector>

#include "monitor/session.h"
#include "probes/platform.h"
#include "win/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    using namespace tessivo;
    const std::vector<std::string> arguments = platform::program_arguments(__argc, __argv);
    win::MainWindow window(real_probes(), current_datetime);
    if (window.handle() == nullptr) return 1;
    window.quit_when_closed();
    ShowWindow(window.handle(), show);
    UpdateWindow(window.handle());
    window.fill_and_start(arguments.size() > 0 ? arguments[0] : "", arguments.size() > 1 ? arguments[1] : "");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window.handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
