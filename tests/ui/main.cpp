// The window tests need a QApplication (and a display: scripts/test runs them
// under Xvfb) before any test builds a widget. Listing the tests, which the
// build does to register them with ctest, needs neither. Without a display the
// tests that need one skip with the reason.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "tests/ui/display_check.h"

namespace tessivo::testing {

namespace {
const char* missing_reason = "the tests are only being listed";
}

const char* missing_display() { return missing_reason; }

}  // namespace tessivo::testing

namespace {

// Qt's X11 platform aborts the program when no server answers; any other
// platform named in QT_QPA_PLATFORM (offscreen, for one) is Qt's to judge.
const char* why_no_display() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return nullptr;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return "no display: DISPLAY is not set";
    }
    if (!tessivo::testing::x_server_answers()) {
        return "no display: no X server answers on $DISPLAY";
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    if (!GTEST_FLAG_GET(list_tests)) {
        tessivo::testing::missing_reason = why_no_display();
    }
    if (tessivo::testing::missing_reason == nullptr) {
        // The tests use no desktop services; without a session bus Qt opens no
        // D-Bus connection, whose library keeps an allocation to the end.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        application = std::make_unique<QApplication>(argc, argv);
    }
    return RUN_ALL_TESTS();
}
