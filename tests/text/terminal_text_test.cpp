// Texts a target controls, made safe for a terminal line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/terminal_text.h"

namespace tessivo {
namespace {

TEST(TerminalText, EscapesWhatCouldForgeOrHideALine) {
    struct Case {
        const char* shows;
        std::string text;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"plain ASCII is kept", "python3", "python3"},
        {"Chinese is kept", "内存监控", "内存监控"},
        {"a line break cannot start a forged line", "a\nwatched process 1 for 0s", "a\\x0awatched process 1 for 0s"},
        {"carriage return", "a\rb", "a\\x0db"},
        {"terminal escape sequence", "\x1b[2Jx", "\\x1b[2Jx"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 control in UTF-8", "a\xc2\x9b" "31m", "a\\x9b31m"},
        {"right-to-left override", "evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
        {"line separator", "a\xe2\x80\xa8" "b", "a\\u2028b"},
        {"first strong isolate", "\xe2\x81\xa8x", "\\u2068x"},
        {"a backslash cannot fake an escape", "a\\x0a", "a\\\\x0a"},
        {"a stray continuation byte", "a\x80z", "a\\x80z"},
        {"a cut sequence at the end", "ab\xe5\x86", "ab\\xe5\\x86"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"a four-byte character is kept", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::string got = escape_for_terminal(c.text);
        EXPECT_EQ(got, c.escaped);
        // Beyond the exact match, the output must hold no carriage return, line feed or ESC byte,
        // whatever the input.
        EXPECT_EQ(got.find_first_of("\r\n\x1b"), std::string::npos);
    }
}

}  // namespace
}  // namespace tessivo
