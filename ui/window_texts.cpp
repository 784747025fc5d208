/*
 * Holds the window's current translation and the built-in English table, and turns a source text
 * into the text shown: window_text asks the translation that was set, or takes the source as it
 * is, then fills in %1 to %9 from the arguments. english_text looks the source up in the table and
 * notes each one it lacks in a set guarded by a mutex; missing_english_texts copies that set out
 * in sorted order.
 */
#include "ui/window_texts.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace tessivo {

namespace {

// Made by the build from ui/translations/tessivo_en.ts.
#include "window_texts_en.inc"

TextTranslation& current_translation() {
    static TextTranslation translation;
    return translation;
}

std::mutex missing_mutex;
std::set<std::string>& missing() {
    static std::set<std::string> texts;
    return texts;
}

// The language part of a tag: "zh" of "zh_CN.UTF-8", "zh-Hans" or "zh".
std::string_view language_part(std::string_view tag) { return tag.substr(0, tag.find_first_of("_-.@")); }

}  // namespace

// Tags are checked in order and the first whose language part is zh or en decides: {"fr_FR",
// "en-US", "zh"} gives english, because "fr" matches neither and "en" comes before "zh".
WindowLanguage window_language_for(const std::vector<std::string>& languages) {
    for (const std::string& tag : languages) {
        const std::string_view language = language_part(tag);
        if (language == "zh") return WindowLanguage::chinese;
        if (language == "en") return WindowLanguage::english;
    }
    return WindowLanguage::english;
}

void set_text_translation(TextTranslation translation) { current_translation() = std::move(translation); }

// A linear search that compares both strings by content; a source with no entry under this context
// comes back unchanged.
std::string english_text(const char* context, const char* source) {
    for (const TextEntry& entry : ENGLISH_TEXTS) {
        if (std::strcmp(entry.source, source) == 0 && std::strcmp(entry.context, context) == 0) {
            return entry.translation;
        }
    }
    const std::lock_guard<std::mutex> lock(missing_mutex);
    missing().insert(source);
    return source;
}

std::vector<std::string> missing_english_texts() {
    const std::lock_guard<std::mutex> lock(missing_mutex);
    return {missing().begin(), missing().end()};
}

std::vector<TextEntry> english_table() { return {std::begin(ENGLISH_TEXTS), std::end(ENGLISH_TEXTS)}; }

std::string fill_arguments(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
    std::string text;
    text.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only a digit from 1 to 9 after % makes a placeholder, so "%0" or a trailing "%" is
        // copied as it is. With "%2 of %1" and {"a", "b"} the result is "b of a"; a %3 there would
        // stay as written, since n = 2 is past the two arguments.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < arguments.size()) {
                // The argument is appended and not scanned again, so a %n inside it stays as it
                // is.
                text += *(arguments.begin() + n);
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

std::string window_text(const char* source, std::initializer_list<std::string_view> arguments) {
    const TextTranslation& translation = current_translation();
    // An empty std::function tests false, so with no translation set the source itself is the
    // pattern.
    const std::string pattern = translation ? translation(TEXT_CONTEXT, source) : std::string(source);
    return fill_arguments(pattern, arguments);
}

}  // namespace tessivo
