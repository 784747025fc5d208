#include "text/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace tessivo {

namespace {

void append_byte_escape(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

// The length of the UTF-8 sequence that starts at `at` and its code point;
// 0 when the bytes there are not a well-formed sequence.
std::size_t decode(std::string_view text, std::size_t at, uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    code_point = value;
    return length;
}

bool needs_escape(uint32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) ||
           (code_point >= 0x200E && code_point <= 0x200F) ||  // left-to-right, right-to-left marks
           (code_point >= 0x2028 && code_point <= 0x202E) ||  // separators, embeddings, overrides
           (code_point >= 0x2066 && code_point <= 0x2069) ||  // isolates
           code_point == 0x061C;                              // Arabic letter mark
}

}  // namespace

std::string escape_for_terminal(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        uint32_t code_point = 0;
        const std::size_t length = decode(utf8, at, code_point);
        if (length == 0) {
            append_byte_escape(out, static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        if (code_point == '\\') {
            out += "\\\\";
        } else if (code_point < 0x100 && needs_escape(code_point)) {
            append_byte_escape(out, static_cast<unsigned char>(code_point));
        } else if (needs_escape(code_point)) {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code_point));
            out += escape;
        } else {
            out.append(utf8.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace tessivo
