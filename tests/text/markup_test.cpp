/*
 * Checks the three escapers of text/markup.h against one table of awkward names. Each row gives a
 * raw text and the exact JSON string literal, XML text and plain escaped text expected for it. The
 * rows cover quotes and backslashes, a line break followed by a forged JSON object, markup,
 * terminal controls, bidirectional and separator characters, invalid or truncated UTF-8 and an
 * embedded NUL.
 */
#include "text/markup.h"

#include <gtest/gtest.h>

namespace tessivo {
namespace {

TEST(MarkupText, HostileNamesStayOneStringOfTheirFormat) {
    const struct {
        const char* name;
        std::string text;
        const char* json;
        const char* xml;
        const char* plain;
    } rows[] = {
        {"plain ASCII", "run.txt", "\"run.txt\"", "run.txt", "run.txt"},
        {"Chinese kept", "2018年8月21日-ID1.txt", "\"2018年8月21日-ID1.txt\"", "2018年8月21日-ID1.txt",
         "2018年8月21日-ID1.txt"},
        {"quotes and backslash", "a\"b\\c'd", "\"a\\\"b\\\\c'd\"", "a&quot;b\\c&apos;d", "a\"b\\\\c'd"},
        {"a line break and a forged line", "x\n{\"file\":\"y\"}", "\"x\\u000a{\\\"file\\\":\\\"y\\\"}\"",
         "x{&quot;file&quot;:&quot;y&quot;}", "x\\x0a{\"file\":\"y\"}"},
        {"markup", "<svg onload=x>&amp;", "\"<svg onload=x>&amp;\"", "&lt;svg onload=x&gt;&amp;amp;",
         "<svg onload=x>&amp;"},
        {"escape and DEL", "\x1b[31m\x7f", "\"\\u001b[31m\\u007f\"", "[31m", "\\x1b[31m\\x7f"},
        {"right-to-left override", "a\u202Etxt.exe", "\"a\\u202etxt.exe\"", "atxt.exe", "a\\u202etxt.exe"},
        {"C1 control and line separator", "a\u0085b\u2028c", "\"a\\u0085b\\u2028c\"", "abc",
         "a\\u0085b\\u2028c"},
        {"bytes that are not UTF-8", "a\xC4\xDA\xFF" "b", "\"a\\ufffd\\ufffd\\ufffdb\"", "a\uFFFD\uFFFD\uFFFDb",
         "a\\xc4\\xda\\xffb"},
        {"overlong slash and a surrogate", "\xC0\xAF\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\"",
         "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "\\xc0\\xaf\\xed\\xa0\\x80"},
        {"cut in a character", "\xE5\x86", "\"\\ufffd\\ufffd\"", "\uFFFD\uFFFD", "\\xe5\\x86"},
        {"NUL", std::string("a\0b", 3), "\"a\\u0000b\"", "ab", "a\\x00b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(json_quoted(row.text), row.json);
        EXPECT_EQ(xml_escaped(row.text), row.xml);
        EXPECT_EQ(plain_escaped(row.text), row.plain);
    }
}

}  // namespace
}  // namespace tessivo
