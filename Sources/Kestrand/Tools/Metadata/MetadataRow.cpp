/*
 * Builds one row as either an editor with a remove button or a selectable label, and reports what
 * the user does through the Actions callbacks. The kind is fixed at construction; after that
 * setField() replaces the value without reporting it. The remove button appears and disappears
 * with the pointer, driven by the enter and leave events.
 */
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace Kestrand {

namespace K = KestCore;

namespace {

QFont rowFont(const QWidget& widget) {
    QFont font = widget.font();
    font.setPixelSize(12);
    return font;
}

} // namespace

// The widgets are children of the row and go with it. Members of the other kind stay null, so the
// methods below test editor_, value_ and fade_ before use.
MetadataRow::MetadataRow(const K::MetadataField& field, bool editable, Actions actions, QWidget* parent)
    : QWidget(parent), field_(field), actions_(std::move(actions)) {
    auto* layout = hbox(this, 10, {12, 7, 12, 7});
    const QString key = QString::fromStdString(field.key);

    key_ = new QLabel(this);
    key_->setFont(rowFont(*this));
    key_->setForegroundRole(QPalette::PlaceholderText);
    key_->setFixedWidth(keyWidth);
    key_->setToolTip(key);
    layout->addWidget(key_, 0, Qt::AlignBaseline);
    elideKey();

    if (editable) {
        editor_ = new QLineEdit(QString::fromStdString(field.value), this);
        editor_->setFrame(false);
        editor_->setFont(rowFont(*this));
        editor_->setPlaceholderText(key);
        editor_->setAccessibleName(key);
        // textEdited, not textChanged: a value put in by setField is no edit of the user's.
        connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
            // Callbacks may be empty; the list measures its row height with rows that have none.
            if (actions_.onEdit) actions_.onEdit(text.toStdString());
        });
        connect(editor_, &QLineEdit::returnPressed, this, [this] {
            if (actions_.onCommit) actions_.onCommit(editor_->text().toStdString());
        });
        layout->addWidget(editor_, 1, Qt::AlignBaseline);

        remove_ = new QToolButton(this);
        remove_->setAutoRaise(true);
        remove_->setFocusPolicy(Qt::NoFocus);
        remove_->setIcon(SymbolIcons::icon(IconTable::glyph("minus.circle.fill"), palette().color(QPalette::PlaceholderText)));
        remove_->setToolTip(QString::fromStdString(K::L10n::t("tool.metadata.removeField")));
        remove_->setAccessibleName(QString::fromStdString(K::L10n::t("tool.metadata.removeNamed", field.key)));
        // Opacity is used instead of hiding, so the button keeps its place in the layout and the
        // editor does not change width under the pointer.
        fade_ = new QGraphicsOpacityEffect(remove_);
        fade_->setOpacity(0);
        remove_->setGraphicsEffect(fade_);
        press_ = std::make_unique<PressableButtonStyle>(*remove_, 0.96);
        connect(remove_, &QToolButton::clicked, this, [this] {
            if (actions_.onRemove) actions_.onRemove();
        });
        layout->addWidget(remove_, 0, Qt::AlignVCenter);
    } else {
        value_ = new QLabel(QString::fromStdString(field.value), this);
        value_->setFont(rowFont(*this));
        value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value_->setAccessibleName(key);
        layout->addWidget(value_, 1, Qt::AlignBaseline);
    }
}

MetadataRow::~MetadataRow() = default;

void MetadataRow::setField(const K::MetadataField& field) {
    field_ = field;
    const QString value = QString::fromStdString(field.value);
    // setText() would move the cursor and clear the editor's own undo history, so a text the
    // editor already shows, such as the one just typed, is not set again.
    if (editor_ && editor_->text() != value) editor_->setText(value);
    if (value_) value_->setText(value);
}

qreal MetadataRow::removeOpacity() const { return fade_ ? fade_->opacity() : 0; }

void MetadataRow::setHover(bool on) {
    if (fade_) fade_->setOpacity(on ? 1 : 0);
}

void MetadataRow::enterEvent(QEnterEvent* event) {
    setHover(true);
    QWidget::enterEvent(event);
}

void MetadataRow::leaveEvent(QEvent* event) {
    setHover(false);
    QWidget::leaveEvent(event);
}

void MetadataRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideKey();
}

void MetadataRow::elideKey() {
    // Cuts from field_.key and not from the label's text, so a shortened key is not shortened
    // twice; the tooltip has the full key.
    key_->setText(QFontMetrics(key_->font()).elidedText(QString::fromStdString(field_.key), Qt::ElideMiddle, keyWidth));
}

} // namespace Kestrand
