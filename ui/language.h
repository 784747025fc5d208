#pragma once
// The Qt window's language: Qt's translator for it, and the window's texts
// (ui/window_texts) put through QCoreApplication::translate.
#include "ui/window_texts.h"

namespace tessivo {

// Makes the window speak `language` from now on: English loads the .qm
// compiled into the program; Chinese is the texts as written. Returns false
// when the translation could not be loaded (the texts stay Chinese).
// Needs a QCoreApplication.
bool install_window_language(WindowLanguage language);

// The language the user's settings ask for (LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG, as gettext reads them).
WindowLanguage users_window_language();

}  // namespace tessivo
