#pragma once
// The window's texts in the user's language. The code writes every text the
// window shows in Chinese, the window's first language; ui/translations/
// holds the other languages (Qt's .ts files). The Qt window translates
// through Qt's translators, the Win32 window through a table that the build
// makes from the same files. What the tool writes (the log's folder, names
// and entries) is never translated.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tessivo {

enum class WindowLanguage { chinese, english };

// The first of the languages asked for ("zh_CN.UTF-8", "en-US", ...) that the
// window speaks: Chinese for any "zh", English for any "en"; English when
// none of them is either (also for none at all: the C locale).
WindowLanguage window_language_for(const std::vector<std::string>& languages);

// The one context of the window's texts in the .ts files.
inline constexpr const char* TEXT_CONTEXT = "Tessivo";

// Gives a text as the code writes it in its form in the window's language.
using TextTranslation = std::function<std::string(const char* context, const char* source)>;
// From now on the window's texts go through `translation`; none (the
// default) shows them as written.
void set_text_translation(TextTranslation translation);

// The English of the .ts file, built in: a text it does not hold comes back
// as written and is noted (missing_english_texts), so that a test can tell.
std::string english_text(const char* context, const char* source);
std::vector<std::string> missing_english_texts();
// Every (context, source, English) of the built-in table.
struct TextEntry {
    const char* context;
    const char* source;
    const char* translation;
};
std::vector<TextEntry> english_table();

// `source` in the window's language, with %1 ... %9 replaced by the
// arguments in one pass (a %n an argument brings along stays as it is). A
// translation may use the arguments in another order, or leave some out.
std::string window_text(const char* source, std::initializer_list<std::string_view> arguments = {});
// The replacement alone.
std::string fill_arguments(std::string_view pattern, std::initializer_list<std::string_view> arguments);

}  // namespace tessivo
