#pragma once
// Reading UTF-8 one character at a time, strictly: overlong forms, surrogates,
// code points beyond U+10FFFF and cut sequences are not characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessivo {

struct Utf8Character {
    std::size_t length = 0;  // bytes; 0 when the bytes at the start are not UTF-8
    uint32_t code = 0;       // the code point, when length > 0
};

// The character at the start of `text`.
Utf8Character decode_utf8(std::string_view text);

}  // namespace tessivo
