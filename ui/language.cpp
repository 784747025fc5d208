/*
 * Switches the window's texts between Chinese as written and the English translation built into
 * the program. One QTranslator is kept across calls, so each call first removes the previous one.
 * It then routes window_text through QCoreApplication::translate.
 */
#include "ui/language.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <memory>

#include "probes/platform.h"

namespace tessivo {

namespace {

std::unique_ptr<QTranslator>& english_translator() {
    // Owned here for as long as it stays installed; empty while Chinese is in use.
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

bool install_window_language(WindowLanguage language) {
    std::unique_ptr<QTranslator>& translator = english_translator();
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    // This is set for both languages. With no translator installed, translate hands back the
    // source text.
    set_text_translation([](const char* context, const char* source) {
        return QCoreApplication::translate(context, source).toStdString();
    });
    if (language == WindowLanguage::chinese) {
        return true;
    }
    auto english = std::make_unique<QTranslator>();
    // On failure `english` is freed on return and `translator` stays empty, so the texts stay
    // Chinese.
    if (!english->load(QStringLiteral(":/i18n/tessivo_en.qm")) || !QCoreApplication::installTranslator(english.get())) {
        return false;
    }
    translator = std::move(english);
    return true;
}

WindowLanguage users_window_language() { return window_language_for(platform::user_interface_languages()); }

}  // namespace tessivo
