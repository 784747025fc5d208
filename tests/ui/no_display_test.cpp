// Run without a display, the window tests skip with the reason instead of
// ending the program in Qt's start-up: this program runs itself, once per case,
// in an environment with no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace tessivo {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(NoDisplay, WindowTestsSkipWithTheReason) {
    const std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const std::string filter =
        "--gtest_filter=MainWindowTest.EveryControlSitsAtItsPlaceWithItsSize:"
        "FinderImage.QtDecodesItWithATransparentBackgroundAndABlueTip:"
        "X11/Picker.moves_without_a_press_change_nothing/*";
    struct Case {
        const char* shows;
        std::vector<std::string> added;
        const char* reason;
    };
    const Case cases[] = {
        {"DISPLAY not set", {}, "no display: DISPLAY is not set"},
        {"DISPLAY names a display that no server serves", {"DISPLAY=:4711"},
         "no display: no X server answers on $DISPLAY"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = testing::environment_without(unset);
        environment.insert(environment.end(), c.added.begin(), c.added.end());
        const testing::ProgramResult result =
            testing::run_program({"/proc/self/exe", filter}, environment);
        ASSERT_TRUE(result.exited()) << c.shows << ": ended by a signal, status " << result.status
                                     << "\n" << result.err;
        EXPECT_EQ(result.exit_code(), 0) << c.shows << "\n" << result.out;
        EXPECT_TRUE(contains(result.out, "[  SKIPPED ] 4 tests")) << c.shows << "\n" << result.out;
        EXPECT_TRUE(contains(result.out, c.reason)) << c.shows << "\n" << result.out;
    }
}

}  // namespace
}  // namespace tessivo
