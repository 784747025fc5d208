#pragma once
// Which languages the user asks programs to speak, from the settings a Linux
// program reads for its messages. Platform-free, so that the rule is tested
// with any settings; probes/linux reads the environment for it.
#include <string>
#include <vector>

namespace tessivo {

// The rule of gettext: the locale of messages is the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty. When it is the C or POSIX
// locale (or none is set) no language is asked for, whatever LANGUAGE says;
// otherwise LANGUAGE, when set, lists the languages in order (separated by
// ":"), and else the locale itself is the one. Arguments may be null (unset).
std::vector<std::string> languages_of_locale_settings(const char* lc_all, const char* lc_messages,
                                                      const char* lang, const char* language);

}  // namespace tessivo
