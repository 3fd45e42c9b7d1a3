#pragma once
// Dates and times as the interface language writes them, and Qt following
// that language. The process locale may speak another language than the one
// the user chose for the interface (or be "C"): a Korean window never shows
// "27 Dec 2026 21:04:23", nor Qt's own dialogs in English.
#include <QDateTime>
#include <QLocale>

#include <functional>

class QWidget;

namespace Kestrand {

// The system's locale when it speaks the interface language (its region's
// habits kept, by its name), else that language's own.
QLocale interfaceLocale();

// The short date and the short time, without seconds: "26. 12. 27. 오후 9:04",
// "12/27/26 9:04 PM", "2026/12/27 21:04".
QString shortDateTime(const QDateTime& when);

// Brings Qt to the interface language: the translation of Qt's own dialogs
// (where the system has none, they stay English), the default locale their
// dates are written in, and one notice to every window, the LanguageChange
// event each widget hears. At the start and after every switch.
void followInterfaceLanguage();

// `retranslate` runs each time `widget` hears of a new language, for as long as it lives.
void onLanguageChange(QWidget* widget, std::function<void()> retranslate);

} // namespace Kestrand
