#include "text/gbk.h"

#include <cstdint>

#include "probes/platform.h"
#include "text/utf8.h"

namespace tessivo {

namespace {

using Step = std::size_t (*)(std::string_view, std::string&);

// Converts the whole input: ASCII, the same bytes in both forms, is copied
// here; the rest goes to the system's converter. At a sequence that it cannot
// convert, skip_bad(rest) says how many bytes to step over and `replacement`
// is written in their place. Every step consumes input, so this ends.
template <typename SkipBad>
std::string convert(std::string_view input, Step step, std::string_view replacement, SkipBad skip_bad) {
    std::string output;
    output.reserve(input.size() + input.size() / 2);
    std::size_t pos = 0;
    while (pos < input.size()) {
        std::size_t ascii_end = pos;
        while (ascii_end < input.size() && static_cast<unsigned char>(input[ascii_end]) < 0x80) ++ascii_end;
        output.append(input, pos, ascii_end - pos);
        pos = ascii_end;
        if (pos == input.size()) break;
        // A GBK trail byte may be ASCII, so the converter is handed the rest of
        // the text; it stops at the first sequence it cannot convert.
        const std::string_view rest = input.substr(pos);
        std::size_t done = step(rest, output);
        if (done > rest.size()) done = rest.size();
        pos += done;
        if (done == 0) {
            std::size_t skip = skip_bad(rest);
            if (skip == 0 || skip > rest.size()) skip = 1;
            pos += skip;
            output += replacement;
        }
    }
    return output;
}

// The length of the well-formed UTF-8 character at the start of `text`, or 0
// when the bytes there are not UTF-8 (overlong, surrogate, beyond U+10FFFF, cut).
std::size_t utf8_character_length(std::string_view text) { return decode_utf8(text).length; }

// A well-formed but unmappable character is one "?"; each byte that is not
// UTF-8 is one "?" of its own.
std::size_t skip_utf8(std::string_view rest) {
    std::size_t length = utf8_character_length(rest);
    return length == 0 ? 1 : length;
}

// A lead byte with a byte of the trail range is one unmapped character;
// anything else is one bad byte, so an ASCII byte after it is kept.
std::size_t skip_gbk(std::string_view rest) {
    if (rest.size() >= 2) {
        auto lead = static_cast<unsigned char>(rest[0]);
        auto trail = static_cast<unsigned char>(rest[1]);
        if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return 2;
    }
    return 1;
}

// Every character of the CJK Unified Ideographs block of Unicode 1.1 is in GBK,
// as two bytes; other non-ASCII characters need the table.
constexpr uint32_t GBK_HAN_FIRST = 0x4E00;
constexpr uint32_t GBK_HAN_LAST = 0x9FA5;

}  // namespace

std::string utf8_to_gbk(std::string_view utf8) {
    return convert(utf8, platform::convert_utf8_to_gbk, "?", skip_utf8);
}

std::string gbk_to_utf8(std::string_view gbk) {
    return convert(gbk, platform::convert_gbk_to_utf8, "\xEF\xBF\xBD", skip_gbk);
}

std::size_t gbk_length(std::string_view utf8) {
    // Counted on the UTF-8 bytes for the common texts (ASCII and Chinese
    // characters); anything else takes the exact path through the converter.
    std::size_t length = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            ++length;
            ++i;
            continue;
        }
        if (lead >= 0xE4 && lead <= 0xE9 && utf8_character_length(utf8.substr(i)) == 3) {
            uint32_t code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            if (code >= GBK_HAN_FIRST && code <= GBK_HAN_LAST) {
                length += 2;
                i += 3;
                continue;
            }
        }
        return utf8_to_gbk(utf8).size();
    }
    return length;
}

}  // namespace tessivo
