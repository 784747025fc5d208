// tessivo.exe: the window on Windows, with the Linux window's command line:
// with --pid the watch starts at once, as a click on the start button starts
// it. A program without a console tells its help and errors in a box.
#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "monitor/session.h"
#include "probes/platform.h"
#include "probes/windows/wide_text.h"
#include "ui/window_texts.h"
#include "win/main_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    using namespace tessivo;
    const CommandLine command = read_command_line(platform::program_arguments(__argc, __argv));
    if (command.action != CommandAction::open_window) {
        const std::string text = command.action == CommandAction::show_help      ? usage_text()
                                 : command.action == CommandAction::show_version ? version_text()
                                                                                 : command.error;
        MessageBoxW(nullptr, platform::wide_from_utf8(text).c_str(), L"Tessivo2.0",
                    command.action == CommandAction::fail ? MB_OK | MB_ICONERROR : MB_OK);
        return command.action == CommandAction::fail ? 2 : 0;
    }
    // The window speaks the user's interface language; what it writes stays as it is.
    if (window_language_for(platform::user_interface_languages()) == WindowLanguage::english) {
        set_text_translation(english_text);
    }
    win::MainWindow window(real_probes(), current_datetime);
    if (window.handle() == nullptr) return 1;
    window.quit_when_closed();
    ShowWindow(window.handle(), show);
    UpdateWindow(window.handle());
    window.fill_and_start(command.process_id_text, command.interval_text);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.take_key(message)) continue;
        if (!IsDialogMessageW(window.handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
