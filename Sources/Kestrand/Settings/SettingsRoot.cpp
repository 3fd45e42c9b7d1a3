/*
 * Builds the settings window's content and keeps it in step with the page box, the settings store,
 * the library and the interface language. A sidebar click only writes a page into the box; the
 * box's notice then runs showCurrent(), which marks the row, sets the title and asks pageView()
 * for the view. Views are made by makePage() on first demand and kept in pages_, with a
 * placeholder wherever makePage() gives null. The constructor makes all the widgets before it
 * subscribes, because the callbacks use them, and the destructor ends the subscriptions, because
 * the models outlive the root.
 */
#include "Kestrand/Settings/SettingsRoot.hpp"

#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/Settings/AboutPage.hpp"
#include "Kestrand/Settings/FamiliesPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/ThemePage.hpp"
#include "Kestrand/Settings/WatchPage.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/BrandMark.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

using KestCore::SettingsPage;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Looked up at each call, so asking again after a language change gives the new words.
QString pageTitle(SettingsPage page) { return qtext(KestCore::L10n::t(KestCore::settingsPageTitleKey(page))); }

QColor tertiaryInk(const ThemeContext& theme) {
    const StudioRgb ink = StudioPalette{theme.dark}.tertiaryInk();
    return QColor(ink.red, ink.green, ink.blue);
}

// Row metrics: padding 10 across and 6 down, 9 between symbol and title, an 18-wide symbol frame.
constexpr int rowPadX = 10;
constexpr int rowPadY = 6;
constexpr int rowSpacing = 9;
constexpr int symbolFrame = 18;
constexpr double rowRadius = 7;
constexpr int sidebarWidth = 190;

// The sidebar's column, painted in its own fill under everything in it.
class Sidebar final : public QWidget {
public:
    explicit Sidebar(QWidget* parent) : QWidget(parent) { setFixedWidth(sidebarWidth); }

protected:
    // The theme is read at each paint and not stored, so a repaint is enough to follow a change of
    // scheme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), sidebarFill(themeOf(this).dark));
    }
};

// The 1-px line between sidebar and page.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn from the text colour at 12 %, so the line is dark on a light palette and light on
        // a dark one.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        QPainter(this).fillRect(rect(), line);
    }
};

} // namespace

void openLicenseFile() {
    if (const auto file = KestCore::Resources::file("THIRD_PARTY_LICENSES.md")) KestCore::DesktopOpen::open(*file);
}

void SettingsPageBox::setPage(SettingsPage page) {
    if (page == page_) return;
    // Stored before the notice goes out: subscribers get no argument, and showCurrent() reads
    // page() back from the box.
    page_ = page;
    notifyChanged();
}

QColor sidebarFill(bool dark) {
    return dark ? QColor::fromRgbF(0.125f, 0.133f, 0.157f) : QColor::fromRgbF(0.933f, 0.937f, 0.953f);
}

// The words are taken once, here; after a language change retranslate() drops the whole widget and
// a new one is made.
QWidget* slotPlaceholder(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName("slotPlaceholder");
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(10);
    // This stretch and the equal one at the end keep the symbol and text in the middle of the
    // page's height.
    stack->addStretch(1);
    const ThemeContext theme = themeOf(parent);
    auto* mark = new QLabel(page);
    mark->setObjectName("slotMark");
    mark->setAlignment(Qt::AlignCenter);
    const qreal scale = page->devicePixelRatioF();
    QPixmap symbol = QPixmap::fromImage(
        SymbolIcons::image(IconTable::glyph("square.dashed"), tertiaryInk(theme), 30, scale));
    // Marks the pixels as device pixels: a 60-pixel image at ratio 2 takes up 30 logical pixels in
    // the layout.
    symbol.setDevicePixelRatio(scale);
    mark->setPixmap(symbol);
    stack->addWidget(mark);
    auto* text = new QLabel(qtext(KestCore::L10n::t("settings.slot.empty")), page);
    text->setObjectName("slotText");
    text->setAlignment(Qt::AlignCenter);
    setTextColour(*text, secondaryInk(theme));
    stack->addWidget(text);
    stack->addStretch(1);
    return page;
}

SettingsSidebarRow::SettingsSidebarRow(SettingsPage page, QWidget* parent)
    : QAbstractButton(parent), page_(page), style_(std::make_unique<PressableRowStyle>(*this)) {
    retitle();
    // Not checkable, because the highlight comes from current_, which showCurrent() sets from the
    // box; a click alone must not change it.
    setCheckable(false);
    // Reached with Tab only, so a mouse click does not move the keyboard focus to the row.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Defined here because the header only forward-declares PressableRowStyle, and unique_ptr needs
// the complete type to delete it.
SettingsSidebarRow::~SettingsSidebarRow() = default;

void SettingsSidebarRow::retitle() {
    setText(pageTitle(page_));
    setAccessibleName(text());
    // The size hint includes the title's width, so the layout has to ask for it again.
    updateGeometry();
}

void SettingsSidebarRow::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
}

// The taller of text and symbol frame sets the height: a 16-high font gives max(16, 18) + 12 = 30,
// a 22-high one gives 34. A title 60 wide makes the width 20 + 18 + 9 + 60 = 107.
QSize SettingsSidebarRow::sizeHint() const {
    const QFontMetrics metrics(font());
    const int line = std::max(metrics.height(), symbolFrame);
    return {rowPadX * 2 + symbolFrame + rowSpacing + metrics.horizontalAdvance(text()), line + rowPadY * 2};
}

// The press style gets the painter first, so whatever state it sets holds for the fill, symbol and
// title drawn after it. The symbol's size falls back to QFontInfo because QFont::pixelSize() is -1
// for a font set in points.
void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    const ThemeContext theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style_->apply(painter);
    if (current_) {
        QColor fill = theme.accent;
        fill.setAlphaF(0.15);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), rowRadius, rowRadius);
        painter.fillPath(shape, fill);
    }
    const QRect inner = rect().adjusted(rowPadX, rowPadY, -rowPadX, -rowPadY);
    // The symbol at the base font's size, centred in its frame.
    const double symbolSize = std::round(font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize());
    // A page without a glyph leaves its frame blank; the title's position does not depend on it,
    // so the titles stay aligned.
    if (const auto glyph = IconTable::codepoint(KestCore::settingsPageSymbol(page_))) {
        const QColor tint = current_ ? theme.accent : secondaryInk(theme);
        const QImage image = SymbolIcons::cachedImage(*glyph, tint, symbolSize, devicePixelRatioF());
        const QRectF frame(inner.left(), inner.top(), symbolFrame, inner.height());
        const QSizeF drawn(symbolSize, symbolSize);
        // Centred by its own size: with a 13 px font the frame's middle is at 10 + 9 = 19, so the
        // symbol starts at 19 - 6.5 = 12.5.
        painter.drawImage(QRectF(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    // In the 190-wide sidebar with its margins of 10, a row is 170 wide and leaves 170 - 20 - 18 -
    // 9 = 123 for the title; a longer one ends in an ellipsis.
    const QRect label = inner.adjusted(symbolFrame + rowSpacing, 0, 0, 0);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, label.width()));
}

SettingsRoot::SettingsRoot(Parts parts, SettingsPageBox& page, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), box_(page) {
    auto* whole = hbox(this, 0);

    sidebar_ = new Sidebar(this);
    auto* side = vbox(sidebar_, 2, {10, 10, 10, 10});
    auto* brand = new QWidget(sidebar_);
    auto* brandRow = hbox(brand, 8, {10, 4, 10, 14});
    auto* mark = new BrandMark(brand);
    mark->setFixedSize(22, 22);
    brandRow->addWidget(mark);
    header_ = new QLabel(QStringLiteral("Kestrand"), brand);
    header_->setFont(menuFont(15, QFont::DemiBold));
    brandRow->addWidget(header_);
    brandRow->addStretch(1);
    side->addWidget(brand);
    for (SettingsPage each : KestCore::settingsPages) {
        auto* row = new SettingsSidebarRow(each, sidebar_);
        // The click goes through the box, so it takes the same path as a page set from elsewhere.
        // Clicking the current page does nothing, since setPage() returns early.
        QObject::connect(row, &QAbstractButton::clicked, this, [this, each] { box_.setPage(each); });
        rows_.push_back(row);
        side->addWidget(row);
        // The gaps after these three pages form the four groups, so they depend on the order of
        // settingsPages.
        if (each == SettingsPage::history || each == SettingsPage::shortcuts || each == SettingsPage::watch)
            side->addSpacing(8);
    }
    // Takes the spare height, which holds the paused note at the sidebar's foot.
    side->addStretch(1);
    pausedNote_ = new QWidget(sidebar_);
    auto* note = hbox(pausedNote_, 4, {10, 10, 10, 10});
    pausedMark_ = new QLabel(pausedNote_);
    note->addWidget(pausedMark_);
    paused_ = new QLabel(pausedNote_);
    paused_->setWordWrap(true);
    note->addWidget(paused_, 1);
    side->addWidget(pausedNote_);

    whole->addWidget(sidebar_);
    whole->addWidget(new Divider(this));

    auto* detail = new QWidget(this);
    auto* column = vbox(detail, 0);
    title_ = new QLabel(detail);
    title_->setContentsMargins(22, 20, 22, 6);
    column->addWidget(title_);
    stack_ = new QStackedWidget(detail);
    column->addWidget(stack_, 1);
    whole->addWidget(detail, 1);

    boxToken_ = box_.subscribe([this] { showCurrent(); });
    if (parts_.settings) settingsToken_ = parts_.settings->subscribe([this] { followSettings(); });
    if (parts_.library) libraryToken_ = parts_.library->subscribe([this] { followLibrary(); });
    // These calls show what already stood before the subscriptions: the page left in the box and
    // an error the library may already hold. The paused state needs no call of its own, since
    // themeChanged() ends in followSettings().
    themeChanged();
    showCurrent();
    followLibrary();
    onLanguageChange(this, [this] { retranslate(); });
}

// The callbacks capture this, so each subscription must end before the root does.
SettingsRoot::~SettingsRoot() {
    box_.unsubscribe(boxToken_);
    if (parts_.settings) parts_.settings->unsubscribe(settingsToken_);
    if (parts_.library) parts_.library->unsubscribe(libraryToken_);
    if (alert_) {
        // Disconnected first, so nothing the alert emits while it goes can run the finished
        // handler; the library's error therefore stays set. Left to QWidget's own clean-up of
        // children, the alert would go only after parts_ and the other members were destroyed.
        QObject::disconnect(alert_.data(), nullptr, this, nullptr);
        delete alert_.data();
    }
}

SettingsSidebarRow* SettingsRoot::row(SettingsPage page) const {
    for (SettingsSidebarRow* each : rows_)
        if (each->page() == page) return each;
    return nullptr;
}

QWidget* SettingsRoot::content() const { return stack_->currentWidget(); }

QWidget* SettingsRoot::pageView(SettingsPage page) {
    // The placeholder is kept like any other view, so a slot or model that was missing at the
    // first show is not tried again until retranslate() drops the entry.
    if (auto found = pages_.find(page); found != pages_.end()) return found->second;
    QWidget* view = makePage(page);
    if (!view) view = slotPlaceholder(stack_);
    stack_->addWidget(view);
    pages_[page] = view;
    return view;
}

// The page factory: one case per page. A page that is not built yet shows the placeholder.
QWidget* SettingsRoot::makePage(SettingsPage page) {
    // An empty slot gives null, and so may a filled one; either way pageView() puts the
    // placeholder there.
    const auto slot = [this](const SettingsSlots::Page& make) -> QWidget* {
        return make ? make(stack_) : nullptr;
    };
    switch (page) {
    case SettingsPage::home: {
        if (!parts_.settings || !parts_.collect || !parts_.monitor || !parts_.history) return nullptr;
        // A copy, so parts_.home keeps the application's own step and a page made again after a
        // language change wraps it once, not twice.
        HomeActions actions = parts_.home;
        // The history page comes first; the home page's own step after it.
        actions.showHistory = [this, after = parts_.home.showHistory] {
            box_.setPage(SettingsPage::history);
            if (after) after();
        };
        return new HomeView(*parts_.settings, *parts_.collect, *parts_.monitor, *parts_.history, std::move(actions),
                            stack_);
    }
    case SettingsPage::history: {
        if (!parts_.history) return nullptr;
        auto* scroll = new QScrollArea(stack_);
        // Sideways scrolling is on because the history may be wider than the page.
        scrollingPage(*scroll, true);
        auto* padded = new QWidget(scroll);
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(22, 22, 22, 22);
        pad->addWidget(new HistoryView(*parts_.history, false, padded));
        scroll->setWidget(padded);
        return scroll;
    }
    case SettingsPage::general:
        if (!parts_.settings) return nullptr;
        return new GeneralPage(*parts_.settings, parts_.actions, parts_.general, stack_);
    case SettingsPage::shortcuts:
        if (!parts_.settings || !parts_.monitor) return nullptr;
        return new ShortcutsPage(*parts_.settings, *parts_.monitor, parts_.shortcuts, stack_);
    case SettingsPage::dragModes: return slot(parts_.slots.dragModes);
    case SettingsPage::donut: return slot(parts_.slots.donutEditor);
    case SettingsPage::presets:
        if (!parts_.library) return nullptr;
        return new PresetsPage(*parts_.library, parts_.presets, stack_);
    case SettingsPage::families:
        if (!parts_.library) return nullptr;
        return new FamiliesPage(*parts_.library, stack_);
    case SettingsPage::watch:
        if (!parts_.library) return nullptr;
        return new WatchPage(*parts_.library, parts_.slots, FolderField::standardChooser(), stack_);
    case SettingsPage::theme:
        if (!parts_.settings) return nullptr;
        return new ThemePage(*parts_.settings, ThemePage::standardChooser(), stack_);
    case SettingsPage::engines: return slot(parts_.slots.engines);
    case SettingsPage::about: return new AboutPage(parts_.actions, stack_);
    }
    // With no default case above, a compiler can warn of a page that has none; a value outside the
    // enum ends here and gets the placeholder.
    return nullptr;
}

// Safe to repeat for an unchanged page, which the constructor and retranslate() rely on, as the
// box would send no notice then.
void SettingsRoot::showCurrent() {
    const SettingsPage page = box_.page();
    for (SettingsSidebarRow* each : rows_) each->setCurrent(each->page() == page);
    title_->setText(pageTitle(page));
    stack_->setCurrentWidget(pageView(page));
}

// The pages that keep their words in step themselves stay; every other kept page is made
// again, the current one at once and the rest when next shown.
void SettingsRoot::retranslate() {
    for (SettingsSidebarRow* each : rows_) each->retitle();
    paused_->setText(qtext(KestCore::L10n::t("shortcuts.paused")));
    for (auto at = pages_.begin(); at != pages_.end();) {
        const SettingsPage page = at->first;
        if (page == SettingsPage::general || page == SettingsPage::shortcuts || page == SettingsPage::about) {
            ++at;
            continue;
        }
        QWidget* old = at->second;
        // Erased before showCurrent() runs, or pageView() would hand back the old view. erase()
        // returns the next entry, so the loop goes on without a step of its own.
        at = pages_.erase(at);
        stack_->removeWidget(old);
        // removeWidget() does not delete the view. Deletion waits for the event loop, as a call
        // from the old page may still be running.
        old->deleteLater();
    }
    showCurrent();
}

void SettingsRoot::followSettings() {
    const bool paused = parts_.settings && parts_.settings->settings().gesturesPaused;
    // isVisibleTo() tells whether the note itself is hidden even while the window is not shown,
    // when isVisible() would be false regardless. A new note counts as visible, so the
    // constructor's first pass hides it unless gestures are paused; without a store it stays
    // hidden.
    if (paused != pausedNote_->isVisibleTo(this)) pausedNote_->setVisible(paused);
}

// One alert at a time; whichever way it goes, the error is cleared, so the next failure shows anew.
void SettingsRoot::followLibrary() {
    // A failure that comes while an alert is open adds no second one.
    if (!parts_.library || alert_) return;
    const std::optional<std::string> error = parts_.library->persistenceError();
    if (!error) return;
    auto* alert = new QMessageBox(this);
    alert_ = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(qtext(KestCore::L10n::t("settings.title")));
    alert->setText(qtext(KestCore::L10n::t("settings.title")));
    alert->setInformativeText(qtext(*error));
    QPushButton* ok = alert->addButton(qtext(KestCore::L10n::t("common.ok")), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    // Escape and the title bar's close count as OK too, so each way out reaches the finished
    // handler.
    alert->setEscapeButton(ok);
    alert->setWindowModality(Qt::WindowModal);
    QObject::connect(alert, &QMessageBox::finished, this, [this] {
        // Reset before the error is cleared: the QPointer would empty itself only when the box is
        // destroyed, and until then followLibrary() would ignore a new error.
        alert_ = nullptr;
        if (parts_.library) parts_.library->setPersistenceError(std::nullopt);
    });
    // open() returns at once, unlike exec(), so the library's notice that led here is not held up
    // while the alert waits for an answer.
    alert->open();
}

// Runs once from the constructor and again at each theme change. The title and the paused note
// grow with the zoom, at 1.5 to 33 and 15; the header stays at 15 and the rows at 13.
void SettingsRoot::themeChanged() {
    const ThemeContext theme = themeOf(this);
    title_->setFont(menuFont(22 * theme.uiZoom, QFont::DemiBold));
    header_->setFont(menuFont(15, QFont::DemiBold));
    // The sidebar keeps its width at every zoom, so its names keep their size and stay whole.
    for (SettingsSidebarRow* row : rows_) row->setFont(menuFont(13, QFont::Normal));
    // The paused note: a caption in the secondary ink after its symbol.
    const QColor secondary = secondaryInk(theme);
    // Set before the measuring below, since the symbol's frame and size both take this font's
    // height.
    paused_->setFont(menuFont(10 * theme.uiZoom, QFont::Normal));
    setTextColour(*paused_, secondary);
    pausedMark_->setFixedSize(QFontMetrics(paused_->font()).height(), QFontMetrics(paused_->font()).height());
    const qreal scale = devicePixelRatioF();
    const int size = QFontMetrics(paused_->font()).height();
    QPixmap symbol = QPixmap::fromImage(SymbolIcons::image(IconTable::glyph("pause.circle"), secondary, size, scale));
    symbol.setDevicePixelRatio(scale);
    pausedMark_->setPixmap(symbol);
    paused_->setText(qtext(KestCore::L10n::t("shortcuts.paused")));
    followSettings();
    update();
}

} // namespace Kestrand
