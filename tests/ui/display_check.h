#pragma once
// Whether the window tests have a display to run on. main() decides once,
// before any test runs; every test that builds a widget skips with the reason
// when there is none, so that ctest without a display reports skips, not aborts.
namespace tessivo::testing {

// Why no QApplication could be made here, or nullptr when one runs.
const char* missing_display();

// Whether an X server answers on $DISPLAY (on a connection of the tests' own).
bool x_server_answers();

}  // namespace tessivo::testing

// Skips the current test when there is no display.
#define SKIP_WITHOUT_DISPLAY()                                                   \
    do {                                                                         \
        if (const char* why = ::tessivo::testing::missing_display()) {           \
            GTEST_SKIP() << why;                                                 \
        }                                                                        \
    } while (false)
