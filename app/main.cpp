#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "probes/platform.h"
#include "probes/window_directory.h"
#include "ui/language.h"
#include "ui/main_window.h"

namespace {

// Qt ends the process with a fatal message when the xcb platform cannot reach
// the display; say it plainly and leave with a failure code instead of aborting.
void startup_message_handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    if (type == QtFatalMsg) {
        std::fputs(tessivo::no_display_message().c_str(), stderr);
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help, version and option errors are answered before any display is opened.
    const tessivo::CommandLine command =
        tessivo::read_command_line(tessivo::platform::program_arguments(argc, argv));
    switch (command.action) {
    case tessivo::CommandAction::show_help:
        std::fputs(tessivo::usage_text().c_str(), stdout);
        return 0;
    case tessivo::CommandAction::show_version:
        std::fputs(tessivo::version_text().c_str(), stdout);
        return 0;
    case tessivo::CommandAction::fail:
        std::fprintf(stderr, "%s\n", command.error.c_str());
        return 2;
    case tessivo::CommandAction::open_window:
        break;
    }

    // The toolkit's platform plugin that the picker needs, and a display.
    const std::string no_display = tessivo::prepare_window_system();
    if (!no_display.empty()) {
        std::fputs(no_display.c_str(), stderr);
        return 1;
    }

    const QtMessageHandler previous_handler = qInstallMessageHandler(startup_message_handler);
    // Qt reads no options of its own: every argument was ours.
    int qt_argc = 1;
    QApplication application(qt_argc, argv);
    qInstallMessageHandler(previous_handler);
    // The desktop entry the window belongs to (for the task bar's icon and name).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tessivo.Tessivo"));
    // The window speaks the user's language; what it writes stays as it is.
    tessivo::install_window_language(tessivo::users_window_language());

    tessivo::MainWindow window;
    window.show();
    window.fill_and_start(command.process_id_text, command.interval_text);
    return application.exec();
}
