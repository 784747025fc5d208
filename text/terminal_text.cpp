#include "text/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace tessivo {

namespace {

// Writes a backslash, an x and two lowercase hex digits; those four characters and the terminator
// fit the eight-byte buffer.
void append_byte_escape(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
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
        const Utf8Character character = decode_utf8(utf8.substr(at));
        const std::size_t length = character.length;
        const uint32_t code_point = character.code;
        // A zero length means no valid character starts here, so only this one byte is escaped and
        // decoding resumes at the next byte; valid text that follows a bad byte is kept.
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
