// escape_for_terminal on any bytes: the result is well-formed UTF-8 that holds
// no control character, no direction control and no line or paragraph
// separator, every backslash in it starts a whole escape (\\, \xhh or \uhhhh),
// and the text without its escapes is the input's own characters in order.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/terminal_text.h"
#include "text/utf8.h"

using namespace tessivo;

namespace {

bool forbidden(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0x2028 || code == 0x2029;
}

bool hex_digits(std::string_view text) {
    return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The escapes cut out; false when a backslash does not start a whole escape.
bool without_escapes(std::string_view text, std::string& rest) {
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\') {
            rest += text[at++];
            continue;
        }
        const std::string_view after = text.substr(at + 1);
        if (after.starts_with('\\')) {
            rest += '\\';
            at += 2;
        } else if (after.starts_with('x') && after.size() >= 3 && hex_digits(after.substr(1, 2))) {
            at += 4;
        } else if (after.starts_with('u') && after.size() >= 5 && hex_digits(after.substr(1, 4))) {
            at += 6;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string escaped = escape_for_terminal(bytes);
    for (std::size_t at = 0; at < escaped.size();) {
        const Utf8Character character = decode_utf8(std::string_view(escaped).substr(at));
        fuzz::require(character.length > 0, fuzz::escaped(escaped) + " is not UTF-8 at byte " + std::to_string(at));
        fuzz::require(!forbidden(character.code), fuzz::escaped(escaped) + " holds U+" +
                                                      std::to_string(character.code) + " at byte " +
                                                      std::to_string(at));
        at += character.length;
    }
    // What is kept is kept whole: the input's characters that need no escape, in order.
    std::string kept;
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character character = decode_utf8(std::string_view(bytes).substr(at));
        if (character.length > 0 && !forbidden(character.code)) {
            kept.append(bytes, at, character.length);
        }
        at += character.length > 0 ? character.length : 1;
    }
    std::string rest;
    fuzz::require(without_escapes(escaped, rest), fuzz::escaped(escaped) + " holds a broken escape");
    fuzz::require(rest == kept, fuzz::escaped(bytes) + " keeps " + fuzz::escaped(rest) + " instead of " +
                                    fuzz::escaped(kept));
    return 0;
}
