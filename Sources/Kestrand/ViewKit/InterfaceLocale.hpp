#pragma once
// Dates and times as the interface language writes them. The process locale
// may speak another language than the one the user chose for the interface
// (or be "C"): a Korean window never shows "27 Dec 2026 21:04:23".
#include <QDateTime>
#include <QLocale>

namespace Kestrand {

// The system's locale when it speaks the interface language (its region's
// habits kept), else that language's own.
QLocale interfaceLocale();

// The short date and the short time, without seconds: "26. 12. 27. 오후 9:04",
// "12/27/26 9:04 PM", "2026/12/27 21:04".
QString shortDateTime(const QDateTime& when);

} // namespace Kestrand
