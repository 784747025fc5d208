// GBK conversions: known byte forms, what becomes of characters GBK lacks and
// of malformed input, and the counted length against the converted form.
#include "text/gbk.h"
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tessivo {
namespace {

// Encodes a code point as one to four UTF-8 bytes chosen by its range, with no check for
// surrogates, so callers skip those themselves. For example, 0x4E00 gives E4 B8 80: 0x4E00 >> 12
// is 4, the middle six bits are 0x38 and the low six are 0.
std::string utf8_of(uint32_t code) {
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

const char* const REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Each row's UTF-8 must give exactly the GBK bytes beside it. ASCII, CR LF and the empty text pass
// through unchanged.
TEST(Utf8ToGbk, KnownByteForms) {
    struct Row { const char* what; std::string utf8; std::string gbk; };
    const Row rows[] = {
        {"log folder name", "内存CPU监控记录", "\xC4\xDA\xB4\xE6" "CPU" "\xBC\xE0\xBF\xD8\xBC\xC7\xC2\xBC"},
        {"date-time units", "年月日时分秒", "\xC4\xEA\xD4\xC2\xC8\xD5\xCA\xB1\xB7\xD6\xC3\xEB"},
        {"ASCII unchanged", "12 K CPU: 3.5 %\r\n", "12 K CPU: 3.5 %\r\n"},
        {"empty", "", ""},
        {"full-width digits", "１２", "\xA3\xB1\xA3\xB2"},
        {"full-width colon", "信息：", "\xD0\xC5\xCF\xA2\xA3\xBA"},
        {"ideographic space", "\u3000", "\xA1\xA1"},
    };
    for (const auto& row : rows) EXPECT_EQ(utf8_to_gbk(row.utf8), row.gbk) << row.what;
}

// A character GBK lacks becomes one '?', whatever its UTF-8 length. Malformed UTF-8 gives one '?'
// per byte: the overlong pair gives two, the three-byte surrogate half three.
TEST(Utf8ToGbk, LackingCharactersAndBadBytesBecomeQuestionMarks) {
    struct Row { const char* what; std::string utf8; std::string gbk; };
    const Row rows[] = {
        {"emoji outside GBK is one mark", "a\U0001F600b", "a?b"},
        {"Thai letter outside GBK", "\u0E01", "?"},
        {"byte FF", "\xFF", "?"},
        {"lone continuation byte", "1\x80" "2", "1?2"},
        {"overlong slash, one mark a byte", "\xC0\xAF", "??"},
        {"surrogate half", "\xED\xA0\x80", "???"},
        {"character cut at the end", "\xE5\x86", "??"},
        {"cut character before ASCII", "\xE5\x86" "7", "??7"},
        {"mixed with Chinese", "内\xFF存", "\xC4\xDA?\xB4\xE6"},
    };
    for (const auto& row : rows) EXPECT_EQ(utf8_to_gbk(row.utf8), row.gbk) << row.what;
}

// A lead byte with no valid trail becomes one replacement, and the byte after it is read again on
// its own. So 0x81 followed by '0' and '1' keeps both digits.
TEST(GbkToUtf8, ConvertsAndReplacesBadSequences) {
    struct Row { const char* what; std::string gbk; std::string utf8; };
    const Row rows[] = {
        {"log folder name", "\xC4\xDA\xB4\xE6" "CPU" "\xBC\xE0\xBF\xD8\xBC\xC7\xC2\xBC", "内存CPU监控记录"},
        {"ASCII", "abc\r\n", "abc\r\n"},
        {"trail byte that looks like ASCII", "\x81\x40", "丂"},
        {"lead byte at the end", "ab\xC4", std::string("ab") + REPLACEMENT},
        {"lead byte before a non-trail keeps the ASCII", "\x81\x30" "1", std::string(REPLACEMENT) + "01"},
        {"byte FF", "\xFF" "x", std::string(REPLACEMENT) + "x"},
    };
    for (const auto& row : rows) EXPECT_EQ(gbk_to_utf8(row.gbk), row.utf8) << row.what;
}

TEST(GbkToUtf8, EveryTwoByteSequenceEndsAndReturnsToGbk) {
    // All lead/trail pairs: the converter never stops early, and each pair
    // that converts comes back to the same bytes.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
            std::string utf8 = gbk_to_utf8(gbk);
            // Covers 126 lead bytes by 191 trail bytes, 24066 pairs. An empty result stops the
            // test at once and shows the pair in hex.
            ASSERT_FALSE(utf8.empty()) << std::hex << lead << " " << trail;
            // A pair that gave a replacement is not sent back, since its bytes did not convert.
            if (utf8.find(REPLACEMENT) == std::string::npos) {
                EXPECT_EQ(utf8_to_gbk(utf8), gbk) << std::hex << lead << " " << trail;
            }
        }
    }
}

// gbk_length counts GBK bytes without converting. In the date-time row, 13 ASCII digits take one
// byte each and six Chinese characters take two each, so 13 + 12 = 25.
TEST(GbkLength, CountsGbkBytes) {
    struct Row { const char* what; std::string utf8; std::size_t length; };
    const Row rows[] = {
        {"record start", "内存:1", 6},
        {"empty", "", 0},
        {"ASCII", " K CPU: 12.5 %", 14},
        {"date-time", "2018年8月21日15时31分46秒", 25},
        {"full-width colon takes the exact path", "信息：", 6},
        {"lacking character is one mark", "a\U0001F600", 2},
        {"bad byte is one mark", "\xFF" "1", 2},
    };
    for (const auto& row : rows) EXPECT_EQ(gbk_length(row.utf8), row.length) << row.what;
}

TEST(GbkLength, EqualsTheConvertedLength) {
    // Every Chinese character the counting path relies on is two GBK bytes.
    for (uint32_t code = 0x4E00; code <= 0x9FA5; ++code) {
        ASSERT_EQ(utf8_to_gbk(utf8_of(code)).size(), 2u) << std::hex << code;
    }
    // Random texts of ASCII, Chinese, other characters and stray bytes.
    std::mt19937 random(20180821);
    // The fixed seed repeats the same 20,000 texts on every run, so a failing text can be
    // replayed.
    for (int i = 0; i < 20'000; ++i) {
        std::string text;
        // Each text has 0 to 11 pieces, so the empty text is among them.
        int count = static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            // Case 1 draws from the CJK range, case 2 from U+0080 to U+D7FF, case 3 from U+E000 to
            // U+FFFF and case 4 from the planes above U+FFFF, so none of these makes a surrogate.
            // The default case adds a stray byte 0x80 to 0xFF.
            switch (random() % 6) {
                case 0: text += static_cast<char>(0x20 + random() % 0x5F); break;
                case 1: text += utf8_of(0x4E00 + random() % (0x9FA6 - 0x4E00)); break;
                case 2: text += utf8_of(0x80 + random() % (0xD800 - 0x80)); break;
                case 3: text += utf8_of(0xE000 + random() % 0x2000); break;
                case 4: text += utf8_of(0x10000 + random() % 0x100000); break;
                default: text += static_cast<char>(0x80 + random() % 0x80); break;
            }
        }
        ASSERT_EQ(gbk_length(text), utf8_to_gbk(text).size()) << text;
    }
}

// Numbers are read from the typed UTF-8 without the converter, so that a pid
// reads the same where there are no GBK tables; what they read must still be
// what the GBK folding of the same text gives.
TEST(TypedAscii, AgreesWithTheFoldingOfTheGbkForm) {
    int folded_characters = 0;
    for (uint32_t code = 0x80; code < 0x10000; ++code) {
        // Surrogates are skipped because utf8_of would give them a three-byte form that is not
        // valid UTF-8.
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        const std::string character = utf8_of(code);
        const std::string gbk = utf8_to_gbk(character);
        const std::string folded = fold_fullwidth(gbk);
        // Requiring gbk != "?" stops a character GBK lacks, whose '?' is ASCII, from counting as
        // one that folds.
        const bool folds_to_ascii = gbk != "?" && folded.size() == 1 && static_cast<unsigned char>(folded[0]) < 0x80;
        const std::string typed = typed_ascii(character);
        // typed_ascii must give the same ASCII character the folding gives, or else the single
        // mark 0x80.
        if (folds_to_ascii) {
            ++folded_characters;
            ASSERT_EQ(typed, folded) << std::hex << code;
        } else {
            ASSERT_EQ(typed, "\x80") << std::hex << code;
        }
    }
    // U+FF01 to U+FF5E but U+FF04, the ideographic space, U+FFE5, U+FFE3 and two stars.
    EXPECT_EQ(folded_characters, 93 + 1 + 2 + 2);
}

// A character outside the BMP is one mark, while malformed or cut UTF-8 gives one mark per byte,
// just as utf8_to_gbk gives one '?' per byte.
TEST(TypedAscii, KeepsAsciiAndMarksEverythingElse) {
    struct Row { const char* what; std::string utf8; std::string ascii; };
    const Row rows[] = {
        {"ASCII as it is", " -12.5e3x", " -12.5e3x"},
        {"full-width number", "\u3000－１２．５", " -12.5"},
        {"a Chinese character is one mark", "12进程", "12\x80\x80"},
        {"each bad byte is one mark", "1\xFF\xC0\xAF" "2", "1\x80\x80\x80" "2"},
        {"a character cut at the end", "7\xE4\xB8", "7\x80\x80"},
        {"outside the BMP", "\U0001F600" "3", "\x80" "3"},
    };
    for (const auto& row : rows) EXPECT_EQ(typed_ascii(row.utf8), row.ascii) << row.what;
}

TEST(GbkConversions, GiveTheSameResultsFromManyThreads) {
    // The stray 0xFF becomes '?' in GBK, which comes back as an ASCII '?'. So the round trip ends
    // in '?', not in a replacement.
    const std::string utf8 = "内存:12,345 K CPU:3.5 %\xFF";
    const std::string gbk = utf8_to_gbk(utf8);
    std::vector<std::thread> threads;
    // Each thread counts only in its own slot, and the slots are read after every join, so no
    // counter is written by two threads.
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) {
                if (utf8_to_gbk(utf8) != gbk || gbk_to_utf8(gbk) != "内存:12,345 K CPU:3.5 %?") ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tessivo
