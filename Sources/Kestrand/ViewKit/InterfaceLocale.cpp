#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace Kestrand {

namespace {

class LanguageWatch final : public QObject {
public:
    LanguageWatch(QWidget* widget, std::function<void()> retranslate)
        : QObject(widget), retranslate_(std::move(retranslate)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange && watched == parent() && retranslate_) retranslate_();
        return false;
    }

private:
    std::function<void()> retranslate_;
};

} // namespace

QLocale interfaceLocale() {
    const QString language = QString::fromStdString(KestCore::L10n::language());
    // By name: the system's own formats may come from another variable than its language
    // (LANGUAGE=ko with LC_TIME unset writes dates in English).
    const QLocale system = QLocale::system();
    if (QLocale::languageToCode(system.language()) == language) return QLocale(system.name());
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

void followInterfaceLanguage() {
    static std::unique_ptr<QTranslator> installed;
    const QLocale locale = interfaceLocale();
    QLocale::setDefault(locale);
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
    // Said even when no translator came or went (two languages without Qt translations);
    // Qt folds it with the translators' own notices into one per window.
    if (QCoreApplication::instance()) QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
}

void onLanguageChange(QWidget* widget, std::function<void()> retranslate) {
    new LanguageWatch(widget, std::move(retranslate));
}

} // namespace Kestrand
