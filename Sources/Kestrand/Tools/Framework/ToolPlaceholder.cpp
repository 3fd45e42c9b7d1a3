#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace Kestrand {

ToolPlaceholder::ToolPlaceholder(std::string symbol, std::string title, std::string message, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (const auto glyph = IconTable::codepoint(symbol)) {
        auto* image = new QLabel(this);
        image->setPixmap(SymbolIcons::draw(*glyph, secondary, 34, devicePixelRatioF()));
        column->addWidget(image, 0, Qt::AlignHCenter);
    }
    auto* heading = new QLabel(QString::fromStdString(title), this);
    QFont font = heading->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    if (!message.empty()) {
        auto* text = new QLabel(QString::fromStdString(message), this);
        QFont small = text->font();
        small.setPixelSize(12);
        text->setFont(small);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        text->setMaximumWidth(360);
        QPalette muted = text->palette();
        muted.setColor(QPalette::WindowText, secondary);
        text->setPalette(muted);
        column->addWidget(text, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

} // namespace Kestrand
