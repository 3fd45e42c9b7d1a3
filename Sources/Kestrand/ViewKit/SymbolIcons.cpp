#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>

namespace Kestrand::SymbolIcons {

namespace {
const char* const fontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
} // namespace

QString fontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.front();
    }();
    return family;
}

QPixmap draw(char32_t codepoint, const QColor& tint, int size, qreal scale) {
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    const QString family = fontFamily();
    if (family.isEmpty()) return pixmap;
    QFont font(family);
    font.setPixelSize(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(tint);
    const char32_t text[] = {codepoint};
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUcs4(text, 1));
    return pixmap;
}

QIcon icon(char32_t codepoint, const QColor& tint) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(draw(codepoint, tint, size));
    return icon;
}

} // namespace Kestrand::SymbolIcons
