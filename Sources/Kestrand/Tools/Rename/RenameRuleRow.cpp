/*
 * Builds one rule's card to suit its kind and writes each edit back through the rule's binding.
 * The constructor takes a snapshot of the rule and makes just the fields that kind uses, so some
 * field pointers stay null for the card's whole life. Text and checkbox signals end in edit(),
 * which reads the rule afresh, changes it, stores it and calls refresh(). Refreshing touches the
 * fade and the regex status line alone; the fields keep what construction or the user put there.
 * Moving and removing are left to the owner's two callbacks.
 */
#include "Kestrand/Tools/Rename/RenameRuleRow.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace Kestrand {

using KestCore::RenameRule;
using Kind = RenameRule::Kind;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString t(std::string_view key) { return q(KestCore::L10n::t(key)); }

QLabel* symbolLabel(std::string_view symbol, const QColor& tint, int size, int width, QWidget* parent) {
    auto* label = new QLabel(parent);
    // An unknown symbol gives glyph 0: the label then stays blank but keeps its fixed width, so
    // whatever follows it in the row does not shift.
    const char32_t glyph = IconTable::codepoint(symbol).value_or(0);
    if (glyph) label->setPixmap(SymbolIcons::draw(glyph, tint, size, parent->devicePixelRatioF()));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

PressableButton* symbolButton(std::string_view symbol, const QString& label, QWidget* parent) {
    const char32_t glyph = IconTable::codepoint(symbol).value_or(0);
    auto* button = new PressableButton(0.96, {}, parent);
    // The ink is worked out on each paint, so the icon dims to 0.4 when the button is disabled
    // without a second picture. With no glyph nothing is drawn, yet the button keeps its size,
    // tooltip and accessible name and can still be clicked.
    button->setLabel([button, glyph](QPainter& painter, const QRectF& frame) {
        if (!glyph) return;
        constexpr qreal side = 14;
        const QColor ink = toolSecondaryInk(*button, button->isEnabled() ? 1 : 0.4);
        const QImage image = SymbolIcons::cachedImage(glyph, ink, side, button->devicePixelRatioF());
        painter.drawImage(QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side), image);
    });
    button->setFixedSize(22, 22);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

QLineEdit* field(const QString& placeholder, bool monospaced, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : edit->font();
    font.setPixelSize(12);
    edit->setFont(font);
    return edit;
}

} // namespace

RenameRuleRow::RenameRuleRow(ToolBinding<RenameRule> rule, bool first, bool last, std::function<void(int)> move,
                             std::function<void()> remove, QWidget* parent)
    : QWidget(parent), rule_(std::move(rule)) {
    // A snapshot for building the card only. Its kind settles which controls exist, so a rule of
    // another kind needs a new row; later edits must read the binding again rather than this copy.
    const RenameRule now = rule_.get();
    const auto& info = KestCore::kindInfo(now.kind);
    const QString title = q(KestCore::title(now.kind));

    auto* column = vbox(this, 8, {10, 10, 10, 10});

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    enabled_ = new QCheckBox(this);
    // Set before the signal is connected, so showing the stored state does not count as an edit.
    enabled_->setChecked(now.enabled);
    enabled_->setAccessibleName(q(KestCore::L10n::t("tool.rename.row.enable", KestCore::title(now.kind))));
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { edit([on](RenameRule& r) { r.enabled = on; }); });
    header->addWidget(enabled_);
    header->addWidget(symbolLabel(info.symbol, toolAccent(), 14, 18, this));
    auto* name = new QLabel(title, this);
    QFont titleFont = name->font();
    titleFont.setPixelSize(12);
    titleFont.setWeight(QFont::Medium);
    name->setFont(titleFont);
    header->addWidget(name);
    header->addStretch(1);
    up_ = symbolButton("chevron.up", t("tool.rename.row.up"), this);
    down_ = symbolButton("chevron.down", t("tool.rename.row.down"), this);
    remove_ = symbolButton("xmark", t("tool.rename.row.remove"), this);
    up_->setEnabled(!first);
    down_->setEnabled(!last);
    // The callbacks are copied into the lambdas because the constructor's parameters are gone by
    // the time of a click. The offset is a step in the list: -1 is one place up, +1 one place
    // down.
    connect(up_, &QAbstractButton::clicked, this, [move] {
        if (move) move(-1);
    });
    connect(down_, &QAbstractButton::clicked, this, [move] {
        if (move) move(+1);
    });
    connect(remove_, &QAbstractButton::clicked, this, [remove] {
        if (remove) remove();
    });
    header->addWidget(up_);
    header->addWidget(down_);
    header->addWidget(remove_);
    column->addLayout(header);

    const bool regex = now.kind == Kind::regex;
    if (info.usesFind || info.usesText) {
        auto* fields = new QHBoxLayout;
        fields->setSpacing(6);
        if (info.usesFind) {
            find_ = field(regex ? t("tool.rename.row.pattern") : t("tool.rename.row.find"), regex, this);
            find_->setText(q(now.find));
            // textEdited fires for the user's typing but not for setText(), so filling the field
            // from code never writes to the rule.
            connect(find_, &QLineEdit::textEdited, this, [this](const QString& text) {
                edit([&](RenameRule& r) { r.find = text.toStdString(); });
            });
            fields->addWidget(find_);
        }
        // The arrow reads as "becomes", so it appears only where a find field and a replacement
        // field stand on either side of it.
        if (info.usesFind && info.usesText)
            fields->addWidget(symbolLabel("arrow.right", toolSecondaryInk(*this, 0.6), 10, 12, this));
        if (info.usesText) {
            const char* key = now.kind == Kind::prefix   ? "tool.rename.row.prefix"
                              : now.kind == Kind::suffix ? "tool.rename.row.suffix"
                                                         : "tool.rename.row.replaceWith";
            text_ = field(t(key), false, this);
            text_->setText(q(now.text));
            connect(text_, &QLineEdit::textEdited, this, [this](const QString& text) {
                edit([&](RenameRule& r) { r.text = text.toStdString(); });
            });
            fields->addWidget(text_);
        }
        column->addLayout(fields);
    }
    if (info.usesFind) {
        caseSensitive_ = new QCheckBox(t("tool.rename.row.caseSensitive"), this);
        QFont small = caseSensitive_->font();
        small.setPixelSize(11);
        caseSensitive_->setFont(small);
        caseSensitive_->setChecked(now.caseSensitive);
        connect(caseSensitive_, &QCheckBox::toggled, this,
                [this](bool on) { edit([on](RenameRule& r) { r.caseSensitive = on; }); });
        column->addWidget(caseSensitive_);
    }
    if (regex) {
        regexStatus_ = new QWidget(this);
        auto* line = hbox(regexStatus_, 4);
        regexIcon_ = new QLabel(regexStatus_);
        regexText_ = new QLabel(regexStatus_);
        QFont small = regexText_->font();
        small.setPixelSize(11);
        regexText_->setFont(small);
        line->addWidget(regexIcon_);
        line->addWidget(regexText_);
        line->addStretch(1);
        column->addWidget(regexStatus_);
    }

    // refresh() sets the opacity without a null check, so the effect must exist before the call
    // that ends this constructor. The widget owns the effect once it is set.
    fade_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade_);
    repaintOnSchemeChange(*this);
    refresh();
}

qreal RenameRuleRow::opacity() const { return fade_->opacity(); }

void RenameRuleRow::edit(const std::function<void(RenameRule&)>& change) {
    // Starts from the rule as it is now, not as it was at construction, so changing one member
    // keeps earlier edits to the others.
    RenameRule rule = rule_.get();
    change(rule);
    if (rule_.set) rule_.set(rule);
    refresh();
}

void RenameRuleRow::refresh() {
    const RenameRule rule = rule_.get();
    fade_->setOpacity(rule.enabled ? 1.0 : disabledOpacity);
    // Null for every kind but regex, where the fade is all there is to update.
    if (!regexStatus_) return;
    // An empty pattern hides the line instead of being judged; the icon and text left from the
    // last check are rewritten before the line is next shown with a pattern.
    regexStatus_->setVisible(!rule.find.empty());
    if (rule.find.empty()) return;
    // Checked as written, without the letter-case option the rule adds.
    const bool valid = KestCore::Regex::compile(rule.find).has_value();
    const QColor tint = valid ? QColor(52, 199, 89) : QColor(255, 59, 48);
    const char32_t glyph =
        IconTable::codepoint(valid ? "checkmark.circle.fill" : "exclamationmark.circle.fill").value_or(0);
    regexIcon_->setPixmap(glyph ? SymbolIcons::draw(glyph, tint, 11, devicePixelRatioF()) : QPixmap());
    QPalette palette = regexText_->palette();
    palette.setColor(QPalette::WindowText, tint);
    regexText_->setPalette(palette);
    regexText_->setText(t(valid ? "tool.rename.row.regexValid" : "tool.rename.row.regexInvalid"));
}

void RenameRuleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal line = 0.5;
    // A stroke is centred on its path, so the rectangle is pulled in by half the line, 0.25 on
    // each side, to keep the hairline from being cut off at the widget's edge.
    const StudioShape card{QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), radius};
    painter.setPen(QPen(toolHairline(*this), line));
    painter.setBrush(toolCard());
    painter.drawPath(card.path());
}

} // namespace Kestrand
