/*
 * Builds a notice from a symbol and wrapping text, coloured by its kind, and keeps a box showing
 * at most one of them. ToolNoticeLine::setText() hands its own box and remembered text to
 * ToolNotice::showIn(), which replaces the notice when the text differs and then sets the box's
 * visibility. The notice itself has no way to change its text, so a new text means a new widget.
 */
#include "Kestrand/Tools/Framework/ToolNotice.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QLayout>

namespace Kestrand {

namespace {

// The platform's orange and red, which read on both schemes.
const QColor orange(0xFF, 0x95, 0x00);
const QColor red(0xFF, 0x3B, 0x30);

} // namespace

// Colours left invalid are resolved in the constructor, where a widget is at hand to ask for the
// secondary ink. A warning colours its symbol alone, an error its text as well.
ToolNotice::Look ToolNotice::look(Kind kind) {
    switch (kind) {
    case Kind::info: return {"info.circle", {}, {}};
    case Kind::warning: return {"exclamationmark.triangle.fill", orange, {}};
    case Kind::error: return {"exclamationmark.triangle.fill", red, red};
    }
    return {"info.circle", {}, {}};
}

ToolNotice::ToolNotice(Kind kind, std::string text, QWidget* parent)
    : QWidget(parent), kind_(kind), symbol_(new QLabel(this)), text_(new QLabel(QString::fromStdString(text), this)) {
    const Look shown = look(kind);
    QFont font = text_->font();
    font.setPixelSize(12);
    text_->setFont(font);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapping needs the height-for-width flag, which a fresh policy drops.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text_->setSizePolicy(policy);
    QPalette ink = text_->palette();
    ink.setColor(QPalette::WindowText, shown.textColour.isValid() ? shown.textColour : toolSecondaryInk(*this));
    text_->setPalette(ink);
    // The symbol at the text's size, its middle on the first line.
    const QFontMetrics metrics(font);
    // Measured from the font set above. Symbol and text are both aligned to the top, so a square
    // of one line's height sits level with the first line.
    const int side = metrics.height();
    const QColor tint = shown.symbolColour.isValid() ? shown.symbolColour : toolSecondaryInk(*this);
    if (const auto glyph = IconTable::codepoint(shown.symbol))
        symbol_->setPixmap(SymbolIcons::draw(*glyph, tint, side, devicePixelRatioF()));
    // Fixed even when the table has no glyph, so the text keeps its indent.
    symbol_->setFixedSize(side, side);
    auto* row = hbox(this, 6);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
}

// The layout must exist before the first setText(), because showIn() adds the notice to it.
ToolNoticeLine::ToolNoticeLine(ToolNotice::Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

void ToolNoticeLine::setText(const std::optional<std::string>& text) { ToolNotice::showIn(*this, kind_, text, shown_); }

void ToolNotice::showIn(QWidget& box, Kind kind, const std::optional<std::string>& text,
                        std::optional<std::string>& shown) {
    // No text and an empty text differ: an empty string still builds a notice and shows the box.
    if (text != shown) {
        shown = text;
        // Deletes all direct child widgets, so the box must hold nothing but its notice. Deleting
        // at once also takes the old one out of the layout before the new one goes in.
        for (QWidget* old : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
        if (text) box.layout()->addWidget(new ToolNotice(kind, *text, &box));
    }
    // Set on unchanged text too, so a box hidden or shown from elsewhere is put right by the next
    // call.
    box.setVisible(text.has_value());
}

} // namespace Kestrand
