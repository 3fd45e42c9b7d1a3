/*
 * Builds a searchable list of actions: a search field above, a scrolling list in the middle and a
 * footer with key hints. The model keeps the query, the matches and the selection, while the
 * widgets feed it text, keys and clicks and repaint from its state. The search field takes the
 * focus when the menu is shown, and an event filter on it offers keys to the model before the
 * field sees them. Choosing by key or by click ends in the same callback. The constructor computes
 * the boxes that painting later relies on.
 */
#include "Kestrand/Shell/CommandMenu.hpp"

#include "Kestrand/Platform/MacKeyCodes.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QFrame>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace Kestrand {

namespace {

constexpr int padding = 16;
constexpr int spacing = 10;
constexpr double captionSize = 11;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QColor background(bool dark) { return dark ? QColor(22, 24, 29) : QColor(255, 255, 255); }

QColor accentOf(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

// The image is rendered in device pixels, so its size is divided by its ratio before centring. An
// image 38 pixels wide with a ratio of 2 covers 19 logical units and starts 9.5 left of the
// centre.
void drawSymbol(QPainter& painter, char32_t glyph, const QColor& tint, double size, QPointF centre) {
    const QImage image = SymbolIcons::cachedImage(glyph, tint, size, painter.device()->devicePixelRatioF());
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(centre - QPointF(logical.width() / 2, logical.height() / 2), logical), image);
}

} // namespace

// The list is drawn, not built of widgets: a first showing with hundreds of
// actions stays quick, and only the rows in view are painted.
class CommandMenu::Rows : public QWidget {
public:
    explicit Rows(CommandMenu& menu) : QWidget(nullptr), menu_(menu) { setMouseTracking(false); }

    // Must run after each change of the matches, since the height set here gives the scroll range.
    // The explicit update covers a new set of matches with the same count, where the height stays
    // as it was.
    void relayout() {
        const int count = static_cast<int>(menu_.model_.matches().size());
        // Gaps lie only between rows: three rows need three heights and two gaps. Zero is handled
        // apart because the formula would give a negative height.
        setFixedHeight(count == 0 ? 0 : count * rowHeight + (count - 1) * rowSpacing);
        update();
    }
    // Division finds the slot, and the rectangle test then rejects the gap below the row. It also
    // rejects a slightly negative y, which integer division rounds to row 0. The answer is -1 when
    // no row is hit.
    int rowAt(QPoint at) const {
        const int row = at.y() / (rowHeight + rowSpacing);
        if (row < 0 || row >= static_cast<int>(menu_.model_.matches().size())) return -1;
        return menu_.rowRect(row).contains(at) ? row : -1;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = menu_.dark();
        const StudioPalette colours{dark};
        const QColor accent = accentOf(menu_);
        const QFont symbolFont = menuFont(13, QFont::Medium);
        const QFont regular = menuFont(13, QFont::Normal);
        const QFont semibold = menuFont(13, QFont::DemiBold);
        const QFont caption = menuFont(captionSize, QFont::Normal);
        const QFont captionBold = menuFont(captionSize, QFont::DemiBold);
        const auto& matches = menu_.model_.matches();
        const int first = std::max(0, event->rect().top() / (rowHeight + rowSpacing));
        // With no matches this is -1, so the loop below does not run.
        const int last = std::min<int>(static_cast<int>(matches.size()) - 1,
                                       event->rect().bottom() / (rowHeight + rowSpacing));
        for (int row = first; row <= last; ++row) {
            // Matches hold indexes into the full action list, so a row number must go through them
            // and cannot index the actions directly.
            const KestCore::DropAction& action = menu_.model_.actions()[matches[static_cast<std::size_t>(row)]];
            const bool selected = static_cast<std::size_t>(row) == menu_.model_.selection();
            const QRect box = menu_.rowRect(row);
            // Saving and restoring for each row keeps the pressed row's opacity from spreading to
            // the rows painted after it.
            painter.save();
            if (row == pressed_) painter.setOpacity(0.7);
            if (selected) {
                QColor fill = accent;
                fill.setAlphaF(dark ? 0.18 : 0.10);
                QPainterPath shape;
                shape.addRoundedRect(QRectF(box), 8, 8);
                painter.fillPath(shape, fill);
            }
            const QRect content = box.adjusted(10, 7, -10, -7);
            const QColor symbolTint = selected ? accent : studioColor(colours.secondaryInk());
            const std::string symbol = KestCore::QuickMenu::symbol(action);
            if (std::optional<char32_t> glyph = IconTable::codepoint(symbol))
                drawSymbol(painter, *glyph, symbolTint, QFontInfo(symbolFont).pixelSize() + 2,
                           QPointF(content.left() + 10, content.center().y() + 0.5));
            // The row is filled from the right: the return mark if selected, then the group, then
            // the name in what is left. Selection therefore moves the group 24 to the left.
            int right = content.right();
            if (selected) {
                const int mark = 14;
                drawSymbol(painter, IconTable::glyph("return"), accent, QFontInfo(captionBold).pixelSize() + 2,
                           QPointF(right - mark / 2.0, content.center().y() + 0.5));
                right -= mark + 10;
            }
            painter.setFont(caption);
            painter.setPen(studioColor(colours.secondaryInk()));
            const QString group = qs(KestCore::CommandMenuModel::group(action));
            // Rounded up with 2 to spare so that a fitting text is not elided, but capped at a
            // third of the row. For a text 61.3 wide in a content width of 300 this gives 64; the
            // cap would be 100.
            const int groupWidth =
                std::min(int(std::ceil(QFontMetricsF(caption).horizontalAdvance(group))) + 2, content.width() / 3);
            const QRect groupBox(right - groupWidth, content.top(), groupWidth, content.height());
            painter.drawText(groupBox, Qt::AlignVCenter | Qt::AlignRight,
                             QFontMetrics(caption).elidedText(group, Qt::ElideRight, groupWidth));
            const QFont& nameFont = selected ? semibold : regular;
            painter.setFont(nameFont);
            painter.setPen(studioColor(colours.ink()));
            // The name starts 30 in even when the action has no symbol, which keeps the names
            // aligned. It ends 10 before the group.
            const QRect nameBox(content.left() + 30, content.top(), groupBox.left() - 10 - (content.left() + 30),
                                content.height());
            painter.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                             QFontMetrics(nameFont).elidedText(qs(KestCore::CommandMenuModel::name(action)),
                                                               Qt::ElideRight, nameBox.width()));
            painter.restore();
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        pressed_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The pressed row is copied and cleared before the click is reported, so no member is
        // touched after the callback returns. Releasing over another row or a gap does nothing.
        const int pressed = pressed_;
        pressed_ = -1;
        update();
        if (pressed >= 0 && rowAt(event->position().toPoint()) == pressed) menu_.rowClicked(pressed);
    }

private:
    CommandMenu& menu_;
    // Row held down with the left button, or -1 for none.
    int pressed_ = -1;
};

// The files are copied into the delegated call, not moved, because arguments have no fixed order
// of evaluation and actionsFor reads them too.
CommandMenu::CommandMenu(QWidget* parent, const KestCore::Desk& desk, Files files, Choose choose, Cancel cancel)
    : CommandMenu(parent, KestCore::CommandMenuModel::actionsFor(files, desk.profiles()), files, std::move(choose),
                  std::move(cancel)) {}

CommandMenu::CommandMenu(QWidget* parent, std::vector<KestCore::DropAction> actions, Files files, Choose choose,
                         Cancel cancel)
    : QWidget(parent), model_(std::move(actions)), files_(std::move(files)), choose_(std::move(choose)),
      cancel_(std::move(cancel)) {
    setObjectName(QStringLiteral("commandMenu"));
    setAutoFillBackground(false);
    const int width = parent ? parent->width() : 458;
    const int height = parent ? parent->height() : 398;
    resize(width, height);
    setMinimumSize(width, height);

    const int inner = width - 2 * padding;
    const int captionLine = QFontMetrics(menuFont(captionSize, QFont::Normal)).height();
    int y = padding;
    // Without a header the field moves up to the top padding. paintEvent makes the same test
    // before it uses headerBox_, and the two must agree.
    if (KestCore::CommandMenuModel::header(files_)) {
        headerBox_ = QRect(padding, y, inner, captionLine);
        y += captionLine + spacing;
    }
    const QFont fieldFont = menuFont(15, QFont::Medium);
    const int fieldLine = std::max(QFontMetrics(fieldFont).height(), 18);
    fieldBox_ = QRect(padding, y, inner, fieldLine + 20);
    y += fieldBox_.height() + spacing;
    // Footer and divider are placed from the bottom up, and the list later gets the height that
    // remains between them and the field.
    footerBox_ = QRect(padding, height - padding - captionLine, inner, captionLine);
    dividerBox_ = QRect(padding, footerBox_.top() - spacing - 1, inner, 1);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("commandSearch"));
    field_->setFrame(false);
    field_->setFont(fieldFont);
    field_->setPlaceholderText(qs(KestCore::L10n::t("shell.palette.search")));
    // The left inset of 34 is 10 of margin, 16 for the magnifier and 8 of gap; the width also
    // loses 10 at the right. A box 426 wide leaves a field of 382.
    field_->setGeometry(fieldBox_.left() + 10 + 16 + 8, fieldBox_.top() + 10, fieldBox_.width() - 20 - 24,
                        fieldLine);
    QPalette fieldColours = field_->palette();
    // Lets the rounded box that paintEvent draws behind the field show through.
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    fieldColours.setColor(QPalette::Text, studioColor(StudioPalette{dark()}.ink()));
    fieldColours.setColor(QPalette::PlaceholderText, studioColor(StudioPalette{dark()}.tertiaryInk()));
    field_->setPalette(fieldColours);
    field_->installEventFilter(this);
    // queryChanged uses scroll_ and rows_, so the field's text must not change before both are
    // created below.
    connect(field_, &QLineEdit::textChanged, this, [this] { queryChanged(); });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("commandRows"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeps the focus in the search field, where the event filter receives the keys.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll_->setGeometry(padding, y, inner, dividerBox_.top() - spacing - y);
    rows_ = new Rows(*this);
    // Room for the vertical scroll bar is kept even when it is hidden, so the right end of a row
    // is not cut off where no horizontal bar could reach it.
    rows_->setFixedWidth(inner - scroll_->verticalScrollBar()->sizeHint().width() - 2);
    rows_->relayout();
    scroll_->setWidget(rows_);
    // Has to follow setWidget, which turns automatic background filling on for the widget it takes
    // over.
    rows_->setAutoFillBackground(false);
}

CommandPalette::Content CommandMenu::content() {
    return [](QWidget* parent, KestCore::Desk& desk, const Files& files, CommandPalette::Choose choose,
              CommandPalette::Cancel cancel) -> QWidget* {
        return new CommandMenu(parent, desk, files, std::move(choose), std::move(cancel));
    };
}

QWidget* CommandMenu::list() const { return rows_; }

// In the coordinates of the list widget. Painting, hit testing and scrolling share this rectangle,
// so a change to the row layout belongs here and in the matching arithmetic of Rows.
QRect CommandMenu::rowRect(int row) const {
    return QRect(0, row * (rowHeight + rowSpacing), rows_ ? rows_->width() : 0, rowHeight);
}

bool CommandMenu::dark() const { return studioDark(*this); }

void CommandMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

// The order matters: relayout reads the new matches, and scrolling needs the new height. The last
// update repaints the menu itself, which draws the message for an empty result.
void CommandMenu::queryChanged() {
    model_.setQuery(field_->text().toStdString());
    rows_->relayout();
    selectionMoved();
    update();
}

void CommandMenu::selectionMoved() {
    if (model_.matches().empty()) return;
    const QRect box = rowRect(static_cast<int>(model_.selection()));
    // The centre with a margin of half the height brings the whole row into view: for a row 40
    // high, 20 above and 20 below its middle.
    scroll_->ensureVisible(box.center().x(), box.center().y(), 0, box.height() / 2);
    rows_->update();
}

void CommandMenu::rowClicked(int row) {
    if (std::optional<KestCore::DropAction> action = model_.click(static_cast<std::size_t>(row)))
        if (choose_) choose_(*action);
}

// Returning true consumes the event; returning false passes it on to the field, so ordinary typing
// still arrives there.
bool CommandMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::InputMethod) {
        // Composing until the input method hands over its text with no preedit left.
        model_.setComposing(!static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty());
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const std::optional<std::uint16_t> code = MacKeyCodes::fromQtKey(key->key());
    if (!code) return false;
    // Accepting a ShortcutOverride makes Qt deliver the key as a normal KeyPress, which then comes
    // back through this filter and reaches the model. During composition Esc is not claimed.
    if (event->type() == QEvent::ShortcutOverride) {
        // Esc would otherwise reach the panel's own closing first.
        if (!model_.composing() && *code == KestCore::KeyCode::escape) event->accept();
        return false;
    }
    const std::size_t before = model_.selection();
    const KestCore::CommandMenuModel::Outcome outcome = model_.key(*code);
    if (!outcome.handled) return false;
    if (model_.selection() != before) selectionMoved();
    // Cancel takes precedence over choose. The callbacks come last, and only the local outcome is
    // used from here on.
    if (outcome.cancel && cancel_) cancel_();
    else if (outcome.choose && choose_) choose_(*outcome.choose);
    return true;
}

// Paints what surrounds the child widgets; the field's text and the rows are drawn by the children
// on top.
void CommandMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    const StudioPalette colours{isDark};
    painter.fillRect(rect(), background(isDark));
    const QFont caption = menuFont(captionSize, QFont::Normal);
    painter.setFont(caption);
    if (std::optional<std::string> header = KestCore::CommandMenuModel::header(files_)) {
        const QColor tint = studioColor(colours.secondaryInk());
        const int size = QFontInfo(caption).pixelSize() + 2;
        drawSymbol(painter, IconTable::glyph("doc.on.doc"), tint, size,
                   QPointF(headerBox_.left() + size / 2.0, headerBox_.center().y() + 0.5));
        painter.setPen(tint);
        // Text starts 6 after the symbol: with a font of 11 pixels the symbol takes 13 and the
        // text begins at 19.
        const QRect text = headerBox_.adjusted(size + 6, 0, 0, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(caption).elidedText(qs(*header), Qt::ElideMiddle, text.width()));
    }
    QPainterPath field;
    field.addRoundedRect(QRectF(fieldBox_), 10, 10);
    painter.fillPath(field, primaryColor(isDark, isDark ? 0.055 : 0.032));
    drawSymbol(painter, IconTable::glyph("magnifyingglass"), studioColor(colours.secondaryInk()), 17,
               QPointF(fieldBox_.left() + 10 + 8, fieldBox_.center().y() + 0.5));
    // Visible through the scroll area because the list has no height without matches and the
    // viewport is not filled.
    if (model_.matches().empty()) {
        painter.setPen(studioColor(colours.secondaryInk()));
        painter.setFont(menuFont(13, QFont::Normal));
        const QRect below = QRect(scroll_->geometry().topLeft(), QSize(scroll_->width(), 40)).adjusted(8, 8, -8, 0);
        painter.drawText(below, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                         qs(KestCore::L10n::t("shell.palette.empty")));
    }
    painter.fillRect(dividerBox_, primaryColor(isDark, isDark ? 0.09 : 0.075));
    painter.setFont(caption);
    painter.setPen(studioColor(colours.tertiaryInk()));
    painter.drawText(footerBox_, Qt::AlignVCenter | Qt::AlignLeft, qs(KestCore::L10n::t("shell.palette.move")));
    painter.drawText(footerBox_, Qt::AlignVCenter | Qt::AlignRight, qs(KestCore::L10n::t("shell.palette.keys")));
}

} // namespace Kestrand
