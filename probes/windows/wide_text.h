#pragma once
// UTF-16, the form of Windows' own texts, to and from the UTF-8 that the
// program keeps. Bytes that are not UTF-8 and lone surrogates become U+FFFD.
#include <string>
#include <string_view>

namespace tessivo::platform {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);
// The system's text for an error code (GetLastError), without the closing
// line break and point.
std::string system_error_text(unsigned long error);

}  // namespace tessivo::platform
