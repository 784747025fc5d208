/*
 * Escapes UTF-8 text for JSON, XML and a plain terminal line through one shared walk:
 * each_character decodes with next_character and hands each well-formed character, or each single
 * bad byte, to a pair of lambdas for the format. is_hazard picks out the control, direction and
 * separator characters that each format escapes or drops, and hex formats the escapes. A bad byte
 * always advances the walk by exactly one, so a broken sequence costs one replacement per byte
 * before decoding resumes.
 */
#include "text/markup.h"

#include <cstdint>
#include <cstdio>

namespace tessivo {

namespace {

// Above U+10FFFF, so no decoded character can equal it.
constexpr uint32_t NOT_UTF8 = 0xFFFFFFFF;

// The next character of well-formed UTF-8 (no overlong forms, no surrogates),
// or NOT_UTF8 for one bad byte; `size` says how many bytes were taken.
uint32_t next_character(std::string_view text, std::size_t at, std::size_t& size) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size = 1;
    if (lead < 0x80) return lead;
    std::size_t length = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    // Leads C0 and C1 could only start overlong two-byte forms, and F5 to FF would exceed
    // U+10FFFF, so they fall to the else branch as bad bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return NOT_UTF8;
    }
    // A sequence cut off at the end of the text is one bad lead byte.
    if (at + length > text.size()) return NOT_UTF8;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return NOT_UTF8;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 decodes to D800, a
    // surrogate.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return NOT_UTF8;
    // On every failure size stays 1, so the byte after a bad lead is tried as a fresh start.
    size = length;
    return code;
}

// Characters that change how the text around them reads.
bool is_hazard(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x2028 ||
           code == 0x2029;
}

std::string hex(const char* format, uint32_t value) {
    char text[16];
    // Hazards are at most U+2069 and bad bytes at most 0xFF, so the result is at most six
    // characters.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Visits each character: `good` with its bytes and code, `bad` with one byte.
template <typename Good, typename Bad>
void each_character(std::string_view text, Good good, Bad bad) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t size = 1;
        const uint32_t code = next_character(text, at, size);
        if (code == NOT_UTF8) {
            bad(static_cast<unsigned char>(text[at]));
        } else {
            good(text.substr(at, size), code);
        }
        at += size;
    }
}

}  // namespace

std::string json_quoted(std::string_view utf8) {
    std::string out = "\"";
    each_character(
        utf8,
        [&](std::string_view bytes, uint32_t code) {
            if (code == '"' || code == '\\') {
                out += '\\';
                out += static_cast<char>(code);
            } else if (is_hazard(code)) {
                out += hex("\\u%04x", code);
            } else {
                out += bytes;
            }
        },
        [&](unsigned char) { out += "\\ufffd"; });
    return out + "\"";
}

std::string xml_escaped(std::string_view utf8) {
    std::string out;
    each_character(
        utf8,
        [&](std::string_view bytes, uint32_t code) {
            switch (code) {
                case '&': out += "&amp;"; return;
                case '<': out += "&lt;"; return;
                case '>': out += "&gt;"; return;
                case '"': out += "&quot;"; return;
                case '\'': out += "&apos;"; return;
                // Tab is a hazard; it becomes a space here instead of being dropped.
                case '\t': out += ' '; return;
                default: break;
            }
            // Hazards vanish: "a\nb" becomes "ab".
            if (!is_hazard(code)) out += bytes;
        },
        [&](unsigned char) { out += "\xEF\xBF\xBD"; });
    return out;
}

std::string plain_escaped(std::string_view utf8) {
    std::string out;
    each_character(
        utf8,
        [&](std::string_view bytes, uint32_t code) {
            // Doubling keeps a literal "\x41" in the text from reading like an escape.
            if (code == '\\') {
                out += "\\\\";
            } else if (code < 0x80 && is_hazard(code)) {
                out += hex("\\x%02x", code);
            } else if (is_hazard(code)) {
                out += hex("\\u%04x", code);
            } else {
                out += bytes;
            }
        },
        [&](unsigned char byte) { out += hex("\\x%02x", byte); });
    return out;
}

}  // namespace tessivo
