#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QRegularExpression>

namespace Kestrand {

QLocale interfaceLocale() {
    const QString language = QString::fromStdString(KestCore::L10n::language());
    const QLocale system = QLocale::system();
    if (QLocale::languageToCode(system.language()) == language) return system;
    return QLocale(language);
}

QString shortDateTime(const QDateTime& when) {
    const QLocale locale = interfaceLocale();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Some locales' short time still counts seconds.
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    time.remove(seconds);
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + locale.toString(when.time(), time);
}

} // namespace Kestrand
