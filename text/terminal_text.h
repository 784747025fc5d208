#pragma once
// Texts that a watched process controls (its name, its path), made safe to
// print on a terminal or into a line-based file.
#include <string>
#include <string_view>

namespace tessivo {

// Control characters (C0, DEL, C1), the bidirectional formatting characters,
// the line and paragraph separators and bytes that are not UTF-8 become
// visible escapes ("\x1b", "\u202e"); a backslash becomes "\\". Everything
// else, Chinese included, is kept. The result holds no line break, so the
// text cannot end a line early or forge one.
std::string escape_for_terminal(std::string_view utf8);

}  // namespace tessivo
