/*
 * Builds a settings page for mouse gestures: permission state, gesture list, wheel switch and
 * applications to ignore. A control's edit copies the current record, changes it and hands it to
 * assign(); the rows follow when the store's subscription calls sync(). That compares the stored
 * ids with those last built, then either updates the rows in place or makes a list again. Monitor
 * changes take their own path, to showPermission(). A change of language replaces the whole
 * content through build(). Questions to the desktop go through the functions in Parts, some of
 * which may be unset.
 */
#include "Kestrand/Settings/ShortcutsPage.hpp"

#include "Kestrand/Integration/X11WindowProbe.hpp"
#include "Kestrand/Settings/GestureEditor.hpp"
#include "Kestrand/Settings/PageRule.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/DesktopEntryDialog.hpp"
#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

namespace fs = std::filesystem;
using namespace KestCore;
using L10n::t;

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Names and ids come from other programs' windows and entries: shown as text, never markup,
// and cut to a width with the whole text in the tooltip.
QLabel* plainLabel(const std::string& text, const QFont& font, int width) {
    // The text is measured with the same font the label gets, or the cut would not match the
    // width. A text that fits comes back unchanged and gets no tooltip.
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    const QString whole = qtext(text);
    label->setText(QFontMetrics(font).elidedText(whole, Qt::ElideRight, width));
    if (label->text() != whole) label->setToolTip(whole);
    return label;
}

// A menu title: "&" would mark a shortcut letter.
QString menuTitle(const std::string& text, const QFont& font) {
    // Elided before the doubling: the second "&" is not drawn, so it must not count towards the
    // width, and a cut could split a pair. "R&D" becomes "R&&D" and shows as "R&D".
    QString title = QFontMetrics(font).elidedText(qtext(text), Qt::ElideRight, ShortcutsPage::nameWidth);
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// An absolute path is loaded as an image file, anything else is looked up as a name in the icon
// theme. An empty string gives a null icon, which buildExcluded() replaces with a placeholder.
QIcon entryIcon(const std::string& icon) {
    if (icon.empty()) return {};
    const QString name = qtext(icon);
    if (icon.front() == '/') return QIcon(name);
    return QIcon::fromTheme(name);
}

} // namespace

// Without a probe, `running` and `takenByWindowManager` stay unset: build() then hides the running
// button and windowManagerNote() returns nothing. With one, the lambdas hold the bare pointer, so
// the probe must outlive the page that keeps these parts.
ShortcutsPage::Parts ShortcutsPage::Parts::standard(X11WindowProbe* probe) {
    Parts parts;
    if (probe)
        parts.running = [probe] { return probe->applications(); };
    parts.installed = [] { return DesktopOpen::installedApplications(); };
    parts.chooseEntry = [](QWidget* parent, std::function<void(const fs::path&)> chosen) {
        // The title is looked up at each call, so it follows a change of language.
        chooseDesktopEntry(parent, qtext(t("shortcuts.excluded.add")), std::move(chosen));
    };
    parts.entry = [](const fs::path& file) { return DesktopOpen::applicationFromFile(file); };
    if (probe)
        parts.takenByWindowManager = [probe](GestureMouseButton button, GestureModifiers modifiers) {
            return probe->takenByWindowManager(button, modifiers);
        };
    return parts;
}

// The page keeps references to the store and the monitor, so both must outlive it; the destructor
// still calls them.
ShortcutsPage::ShortcutsPage(SettingsStore& settings, GestureMonitor& monitor, Parts parts, QWidget* parent)
    : QScrollArea(parent), settings_(settings), monitor_(monitor), parts_(std::move(parts)) {
    scrollingPage(*this, true);
    // Comes before the subscriptions: sync() and showPermission() use widget pointers that build()
    // sets.
    build();
    settingsToken_ = settings_.subscribe([this] { sync(); });
    monitorToken_ = monitor_.subscribe([this] { showPermission(); });
}

ShortcutsPage::~ShortcutsPage() {
    // Both callbacks capture `this`; left subscribed, they would run on a destroyed page.
    settings_.unsubscribe(settingsToken_);
    monitor_.unsubscribe(monitorToken_);
}

// The page's one way to write. It takes a whole record, so callers start from a copy of the
// current settings and keep the fields they don't touch. No widget is changed here; that is left
// to sync().
void ShortcutsPage::assign(AppSettings record) { settings_.setSettings(std::move(record)); }

void ShortcutsPage::showWindowManagerNotes() {
    // Asks about the definition each editor holds, so the notes can be renewed without touching
    // the settings.
    for (GestureEditor* editor : controls_.editors) editor->setWindowManagerNote(windowManagerNote(editor->definition()));
}

// The window manager frames the window only once it is shown: the notes are asked again then.
bool ShortcutsPage::event(QEvent* event) {
    // The notes are extra work on the side: the event still goes on to QScrollArea, which needs it
    // for its own handling.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) showWindowManagerNotes();
    return QScrollArea::event(event);
}

// Answers for enabled drag gestures with at least one modifier; for others the text is empty and
// the window manager is not asked. A taken combination gives a note naming the single modifiers
// still free with the same button, or a different note if none is.
QString ShortcutsPage::windowManagerNote(const GestureDefinition& definition) const {
    const GestureModifiers chosen = definition.modifiers.significant();
    if (!parts_.takenByWindowManager || !definition.enabled || definition.kind != GestureKind::drag || chosen.empty())
        return {};
    // Joins the names with "+": two names a and b give "a+b", one name stands alone.
    const auto text = [](GestureModifiers modifiers) {
        std::string joined;
        for (std::string_view name : modifiers.names()) {
            if (!joined.empty()) joined += '+';
            joined += name;
        }
        return joined;
    };
    if (!parts_.takenByWindowManager(definition.button, chosen)) return {};
    // Tries four single modifiers, skipping the chosen one, already known to be taken. If Option
    // is chosen and Command is taken too, the list holds Control and Shift, parted by a comma. A
    // chosen pair equals none of the four, so all are asked.
    std::string free;
    for (GestureModifiers single :
         {GestureModifiers::control(), GestureModifiers::option(), GestureModifiers::shift(), GestureModifiers::command()})
        if (single != chosen && !parts_.takenByWindowManager(definition.button, single)) {
            if (!free.empty()) free += ", ";
            free += text(single);
        }
    if (free.empty()) return qtext(t("shortcuts.windowManager.none", text(chosen)));
    return qtext(t("shortcuts.windowManager", text(chosen), free));
}

// Reads the entries at first need and keeps them until fillRunningMenu() or exclude() resets the
// cache. The reference, and a pointer found through it, points into that cache and must not be
// kept across a reset. With no `installed` function an empty list is cached, and rows go without
// names and icons from entries.
const std::vector<DesktopOpen::DesktopApplication>& ShortcutsPage::installed() {
    if (!installed_) installed_ = parts_.installed ? parts_.installed() : std::vector<DesktopOpen::DesktopApplication>();
    return *installed_;
}

// Makes all cards anew, from the constructor and again from sync() when the language has changed.
// The lists are made empty here and filled by the sync() at the end.
void ShortcutsPage::build() {
    // Must be set before the closing sync(), which compares it with the current language and would
    // otherwise call build() again without end.
    builtLanguage_ = L10n::language();
    // The old pointers and the records of what was built go together. If builtExcluded_ kept its
    // ids, sync() would find nothing changed and leave the new list of excluded applications
    // empty.
    controls_ = Controls();
    builtGestures_.clear();
    builtExcluded_.clear();
    auto* content = new QWidget;
    auto* stack = vbox(content, 18, {22, 22, 22, 22});
    // Puts each card on the page and into controls_.cards, so the vector has the order seen on
    // screen.
    auto card = [&](std::optional<std::string> title, std::optional<std::string> footnote) {
        auto* made = new SettingsCard(std::move(title), std::move(footnote));
        controls_.cards.push_back(made);
        stack->addWidget(made);
        return made;
    };

    permissionCard_ = card(t("shortcuts.permission"), std::nullopt);
    QWidget* state = plainRow(10);
    controls_.permissionMark = new QLabel;
    controls_.permissionMark->setAlignment(Qt::AlignTop);
    controls_.permissionText = new QLabel;
    controls_.permissionText->setWordWrap(true);
    rowLayout(state)->addWidget(controls_.permissionMark, 0, Qt::AlignTop);
    rowLayout(state)->addWidget(controls_.permissionText, 1);
    permissionCard_->addRow(state);
    // There is no desktop settings page to open for this, so the one way out is to look again.
    permissionButtons_ = plainRow(8);
    controls_.retry = new QPushButton(qtext(t("shortcuts.permission.retry")));
    // The click changes nothing on the page itself; mark and text follow when the monitor's
    // subscription calls showPermission().
    connect(controls_.retry, &QPushButton::clicked, this, [this] { monitor_.retryPermission(); });
    rowLayout(permissionButtons_)->addWidget(controls_.retry);
    rowLayout(permissionButtons_)->addStretch(1);
    permissionCard_->addRow(permissionButtons_);

    SettingsCard* gestures = card(t("shortcuts.gestures"), std::nullopt);
    auto* list = new QWidget;
    gestureRows_ = vbox(list, 10);
    gestures->addRow(list);
    QWidget* actions = plainRow(8);
    controls_.add = new QPushButton(qtext(t("shortcuts.add")));
    controls_.add->setIcon(SymbolIcons::icon(IconTable::glyph("plus"), palette().color(QPalette::ButtonText)));
    controls_.addMenu = new QMenu(controls_.add);
    // One item for each kind in the enum's table. The raw name completes the text key, so a kind
    // added there also needs a "gesture.kind." text.
    for (const auto& [kind, raw] : RawEnum<GestureKind>::cases) {
        QAction* item = controls_.addMenu->addAction(qtext(t("gesture.kind." + std::string(raw))));
        // The init-capture makes a copy: a structured binding cannot be captured by its plain name
        // before C++20, and the handler runs long after the loop variable is gone.
        connect(item, &QAction::triggered, this,
                [this, kind = kind] { assign(GesturePageRules::withGesture(settings_.settings(), kind)); });
    }
    controls_.add->setMenu(controls_.addMenu);
    controls_.restore = new QPushButton(qtext(t("shortcuts.restore")));
    // Reads the settings at the click, not when the page is built, so restoring starts from the
    // current record.
    connect(controls_.restore, &QPushButton::clicked, this,
            [this] { assign(GesturePageRules::restored(settings_.settings())); });
    rowLayout(actions)->addWidget(controls_.add);
    rowLayout(actions)->addStretch(1);
    rowLayout(actions)->addWidget(controls_.restore);
    gestures->addRow(actions);

    SettingsCard* wheel = card(std::nullopt, std::nullopt);
    controls_.flip = new SwitchRow(t("shortcuts.flip"), settings_.settings().flipWithWheel);
    controls_.flip->onToggled([this](bool on) {
        // A copy of the full record with one field changed; the other settings go back as they
        // were.
        AppSettings record = settings_.settings();
        record.flipWithWheel = on;
        assign(std::move(record));
    });
    wheel->addRow(controls_.flip);

    SettingsCard* excluded = card(t("shortcuts.excluded"), t("shortcuts.excluded.note"));
    auto* rows = new QWidget;
    excludedRows_ = vbox(rows, 8);
    excluded->addRow(rows);
    QWidget* adding = plainRow(8);
    controls_.running = new QPushButton(qtext(t("shortcuts.excluded.running")));
    controls_.runningMenu = new QMenu(controls_.running);
    // Taken each time the menu opens: programs come and go while the page shows.
    connect(controls_.runningMenu, &QMenu::aboutToShow, this, [this] { fillRunningMenu(); });
    controls_.running->setMenu(controls_.runningMenu);
    // Unset means the session cannot list its windows, so the button would open an empty menu.
    controls_.running->setVisible(bool(parts_.running));
    controls_.addApp = new QPushButton(qtext(t("shortcuts.excluded.add")));
    connect(controls_.addApp, &QPushButton::clicked, this, [this] { addApplication(); });
    rowLayout(adding)->addWidget(controls_.running);
    rowLayout(adding)->addWidget(controls_.addApp);
    rowLayout(adding)->addStretch(1);
    excluded->addRow(adding);
    stack->addStretch(1);

    // setWidget() would delete the old content at once. Taking it out first and using
    // deleteLater() keeps it alive until the event loop runs again, in case a signal from one of
    // its widgets is still being handled.
    if (QWidget* old = takeWidget()) old->deleteLater();
    setWidget(content);
    // Both fill the widgets just made: this one the permission card, sync() the lists and the
    // switch.
    showPermission();
    sync();
}

// Brings the widgets in line with the store and writes nothing itself. Safe to repeat: lists whose
// ids are unchanged are not made again.
void ShortcutsPage::sync() {
    // New texts everywhere: the cards are made again.
    if (L10n::language() != builtLanguage_) return build();
    const AppSettings& now = settings_.settings();
    // Ids in order decide between rebuilding and updating. Changing the button of gesture b in {a,
    // b} leaves the ids equal, so its editor stays and gets the new definition; removing a gives
    // {b} and new rows. This also keeps the editor in place while its own write is being handled.
    std::vector<std::string> ids;
    for (const auto& gesture : now.gestures) ids.push_back(gesture.id);
    if (ids != builtGestures_ || controls_.editors.size() != now.gestures.size()) buildGestures();
    else
        for (std::size_t i = 0; i < controls_.editors.size(); ++i)
        {
            controls_.editors[i]->setDefinition(GesturePageRules::rowAt(now.gestures, i));
            // Set after the definition, since the note is worked out from what the editor now
            // holds.
            controls_.editors[i]->setWindowManagerNote(windowManagerNote(controls_.editors[i]->definition()));
        }
    controls_.flip->setOn(now.flipWithWheel);
    // Compares the whole list, order included. A rebuild looks up names and icons for every row,
    // which unrelated changes need not cost.
    if (now.excludedApps != builtExcluded_) buildExcluded();
}

// Each state other than granted is shown as denied, with the retry row visible.
void ShortcutsPage::showPermission() {
    const bool granted = monitor_.state() == AccessibilityState::granted;
    controls_.permissionGranted = granted;
    // The fallback applies if the hex text cannot be parsed.
    const QColor tint = colorFromHex(granted ? "#30A77D" : "#E9A044").value_or(systemPurple());
    // The side is 20 times the interface zoom, rounded to whole pixels: a zoom of 1.25 gives 25.
    // The device pixel ratio goes along so the mark can be drawn sharp on dense screens.
    controls_.permissionMark->setPixmap(SymbolIcons::draw(
        granted ? IconTable::glyph("checkmark.shield.fill") : IconTable::glyph("exclamationmark.shield.fill"), tint,
        static_cast<int>(std::lround(20 * themeOf(this).uiZoom)), devicePixelRatioF()));
    controls_.permissionText->setText(
        qtext(t(granted ? "shortcuts.permission.granted" : "shortcuts.permission.denied")));
    permissionButtons_->setVisible(!granted);
}

// Replaces all gesture rows. Row i, controls_.editors[i], builtGestures_[i] and the stored gesture
// i belong together; sync() relies on that when it updates by position.
void ShortcutsPage::buildGestures() {
    StudioControls::clear(gestureRows_);
    // These pointers refer to the rows just cleared and must go before the new ones are added.
    controls_.editors.clear();
    controls_.dividers.clear();
    const auto& gestures = settings_.settings().gestures;
    builtGestures_.clear();
    for (std::size_t i = 0; i < gestures.size(); ++i) {
        builtGestures_.push_back(gestures[i].id);
        auto* editor = new GestureEditor(GesturePageRules::rowAt(gestures, i));
        // Bound by position: a write after the list changed under it lands nowhere.
        editor->onWrite = [this, i](const GestureDefinition& definition) {
            // Settings are read again at the time of the edit; capturing the record from the build
            // would undo changes made since.
            assign(GesturePageRules::written(settings_.settings(), i, definition));
        };
        editor->onRemove = [this, i] { assign(GesturePageRules::removed(settings_.settings(), i)); };
        editor->setWindowManagerNote(windowManagerNote(editor->definition()));
        gestureRows_->addWidget(editor);
        controls_.editors.push_back(editor);
        // Rules stand between rows, not after the last: three gestures get two dividers.
        if (i + 1 < gestures.size()) {
            auto* divider = new PageRule(Qt::Horizontal, 1.0, nullptr);
            gestureRows_->addWidget(divider);
            controls_.dividers.push_back(divider);
        }
    }
    // The layout's parent is the list widget from build(), so hiding it takes the empty list out
    // of the card and leaves the buttons.
    gestureRows_->parentWidget()->setVisible(!gestures.empty());
}

// Replaces all rows of excluded applications, looking each id up among the installed entries. An
// id without an entry still gets a row, with the placeholder icon, so it can be removed.
void ShortcutsPage::buildExcluded() {
    StudioControls::clear(excludedRows_);
    controls_.excluded.clear();
    // A copy, both for sync() to compare with and for the loop to walk independently of the
    // store's own record.
    builtExcluded_ = settings_.settings().excludedApps;
    const ThemeContext theme = themeOf(this);
    const QFont body = font();
    const QFont caption = menuFont(10 * theme.uiZoom, QFont::Normal);
    for (const std::string& id : builtExcluded_) {
        // Null if no entry matches. The pointer lies in the cache behind installed(), which
        // nothing in this loop resets.
        const DesktopOpen::DesktopApplication* app = DesktopOpen::application(installed(), id);
        ExcludedRow row;
        row.id = id;
        QWidget* widget = plainRow(10);
        row.icon = new QLabel;
        row.icon->setFixedSize(20, 20);
        const QIcon icon = app ? entryIcon(app->icon) : QIcon();
        // True both for an id with no entry and for an entry whose icon cannot be found.
        row.placeholderIcon = icon.isNull();
        const qreal scale = devicePixelRatioF();
        row.icon->setPixmap(row.placeholderIcon
                                ? SymbolIcons::draw(IconTable::glyph("app.dashed"), secondaryInk(theme), 20, scale)
                                : icon.pixmap(QSize(20, 20), scale));
        // An empty name counts as no name, so applicationName() sees a missing value and not a
        // blank one.
        const std::optional<std::string> name =
            app && !app->name.empty() ? std::optional<std::string>(app->name) : std::nullopt;
        row.name = plainLabel(GesturePageRules::applicationName(name, id), body, nameWidth);
        // Shows the stored id itself beside the name, which tells apart applications with the same
        // name.
        row.caption = plainLabel(id, caption, nameWidth);
        setTextColour(*row.caption, secondaryInk(theme));
        row.remove = new QToolButton;
        row.remove->setAutoRaise(true);
        row.remove->setIcon(SymbolIcons::icon(IconTable::glyph("minus.circle"), palette().color(QPalette::WindowText)));
        // The button has an icon and no text, so screen readers need this name.
        row.remove->setAccessibleName(qtext(t("common.remove")));
        row.remove->setToolTip(row.remove->accessibleName());
        // Removes by a copied id, not by position, so a list that has changed meanwhile cannot
        // make the click hit another application.
        connect(row.remove, &QToolButton::clicked, this,
                [this, id] { assign(GesturePageRules::including(settings_.settings(), id)); });
        for (QWidget* part : {static_cast<QWidget*>(row.icon), static_cast<QWidget*>(row.name),
                              static_cast<QWidget*>(row.caption)})
            rowLayout(widget)->addWidget(part, 0, Qt::AlignVCenter);
        rowLayout(widget)->addStretch(1);
        rowLayout(widget)->addWidget(row.remove, 0, Qt::AlignVCenter);
        excludedRows_->addWidget(widget);
        controls_.excluded.push_back(row);
    }
    excludedRows_->parentWidget()->setVisible(!builtExcluded_.empty());
}

// Runs just before the menu shows. With no `running` function, or no answer from it, the menu
// stays empty.
void ShortcutsPage::fillRunningMenu() {
    QMenu* menu = controls_.runningMenu;
    // Also deletes the menu's old items and their connections, so openings do not pile up entries.
    menu->clear();
    if (!parts_.running) return;
    auto found = parts_.running();
    if (!found) return;
    // Names are looked up afresh: an entry may have been installed since the page was built.
    installed_.reset();
    // Names go in before runningMenu() gets the list, so it works on named applications. One
    // without an entry, or whose entry has an empty name, keeps what it came with.
    for (auto& app : *found)
        if (const DesktopOpen::DesktopApplication* entry = DesktopOpen::application(installed(), app.id);
            entry && !entry->name.empty())
            app.name = entry->name;
    // The list is moved away here; `found` must not be read afterwards.
    for (const auto& app : GesturePageRules::runningMenu(std::move(*found))) {
        QAction* item = menu->addAction(menuTitle(app.title(), menu->font()));
        item->setData(QVariant::fromValue(static_cast<qlonglong>(app.pid)));
        // The id is copied, as `app` ends with its loop step. Excluding goes by id, so it holds
        // for the application and not just this process.
        connect(item, &QAction::triggered, this, [this, id = app.id] { exclude(id); });
    }
}

void ShortcutsPage::exclude(const std::string& applicationID) {
    if (applicationID.empty()) return;
    // Dropped before the write, because the write leads to buildExcluded(), which should find an
    // entry installed since the last reading.
    installed_.reset();
    assign(GesturePageRules::excluding(settings_.settings(), applicationID));
}

void ShortcutsPage::addApplication() {
    if (!parts_.chooseEntry) return;
    // Nothing happens until a file is confirmed, so a cancelled dialog leaves the settings alone.
    parts_.chooseEntry(this, [this](const fs::path& file) {
        if (!parts_.entry) return;
        // The entry's windowClass becomes the excluded id. A file that gives no application
        // changes nothing, and an empty windowClass is turned away by exclude().
        if (const auto app = parts_.entry(file)) exclude(app->windowClass);
    });
}

} // namespace Kestrand
