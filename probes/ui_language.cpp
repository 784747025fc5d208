/*
 * Applies the gettext choice of message languages to four given settings, without reading the
 * environment itself. A null setting and an empty one count alike as unset, and a C locale is
 * recognised with or without a codeset or modifier.
 */
#include "probes/ui_language.h"

#include <string_view>

namespace tessivo {

namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// "C", "POSIX", and their forms with a codeset or modifier ("C.UTF-8").
bool is_c_locale(std::string_view locale) {
    // With neither "." nor "@", find_first_of gives npos and substr keeps the whole: "C.UTF-8"
    // gives "C", "POSIX" stays "POSIX".
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX";
}

}  // namespace

std::vector<std::string> languages_of_locale_settings(const char* lc_all, const char* lc_messages,
                                                      const char* lang, const char* language) {
    const char* locale = is_set(lc_all) ? lc_all : is_set(lc_messages) ? lc_messages : is_set(lang) ? lang : "C";
    if (is_c_locale(locale)) {
        return {};
    }
    if (!is_set(language)) {
        return {locale};
    }
    std::vector<std::string> languages;
    std::string_view rest = language;
    // Empty entries are dropped: "de::fr:" gives de and fr, and ":" alone gives no language at
    // all.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) {
            languages.emplace_back(entry);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return languages;
}

}  // namespace tessivo
