#pragma once
// Texts put into the report's JSON and the plot's SVG. A file name is chosen
// by whoever made the file and is hostile: it may hold quotes, line breaks,
// markup, direction overrides or bytes that are not UTF-8. These give text
// that stays one string of its format and cannot end or rearrange it.
#include <string>
#include <string_view>

namespace tessivo {

// A JSON string literal with its quotes: " and \ escaped, every control
// character (C0, DEL, C1), direction mark or override and line separator as
// \uHHHH, and each byte that is not well-formed UTF-8 as \ufffd.
std::string json_quoted(std::string_view utf8);

// Text for an XML element or attribute value: & < > " ' as entities, control
// characters other than tab and the direction and line-separator characters
// left out, bytes that are not well-formed UTF-8 as U+FFFD.
std::string xml_escaped(std::string_view utf8);

// Plain text for a terminal line: controls, direction characters and bad
// bytes shown as \xHH or \uHHHH, a backslash doubled.
std::string plain_escaped(std::string_view utf8);

}  // namespace tessivo
