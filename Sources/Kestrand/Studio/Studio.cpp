/*
 * Lays out the studio as a sidebar, a header over a stack of sections, and a queue drawer, and
 * keeps them in step with the desk and the settings. Controls write to the desk, the settings or
 * the stored defaults, and changes come back through deskChanged(), the settings observer or a
 * direct call to refresh(), which derives the look from the current state. Section views and the
 * drawer are made on first need and then kept. The recipe catalogue is rebuilt on section switches
 * and window activation, with two flags that hold back repeats.
 */
#include "Kestrand/Studio/Studio.hpp"

#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/EnginesSection.hpp"
#include "Kestrand/Studio/RecentResults.hpp"
#include "Kestrand/Studio/StudioHeader.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Studio/WatchSection.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Kestrand {

namespace SM = KestCore::StudioModel;
namespace DS = KestCore::DeskSections;

namespace {

// The placeholder of a section whose view is built later: its row's symbol and title.
QWidget* placeholder(SM::Section section, const QColor& accent, QWidget* parent) {
    // These values stand when neither list has a row for the section. If several rows match, the
    // last one wins, with the config rows after the work rows.
    std::string_view symbol = "cpu", title = DS::engines;
    for (const auto& item : SM::workSections)
        if (SM::sectionShown(item.title) == section) symbol = item.symbol, title = item.title;
    for (const auto& item : SM::configSections)
        if (SM::sectionShown(item.title) == section) symbol = item.symbol, title = item.title;
    return new StudioEmptyState(std::string(symbol), QString::fromUtf8(title.data(), qsizetype(title.size())),
                                QStringLiteral("이 화면은 곧 채워져요."), accent, parent);
}

} // namespace

// The desk and settings are held by reference and must outlive the studio. The job count and
// recipe taken here are the baseline for deskChanged(), so jobs and a choice that already exist do
// not count as changes; whether the drawer starts open depends on the pending work alone.
Studio::Studio(KestCore::Desk& desk, KestCore::InterfaceSettings& settings, Parts parts, QWidget* parent)
    : QWidget(parent), desk_(desk), settings_(settings), parts_(std::move(parts)),
      showQueue_(SM::drawerOpenAtStart(desk.pending())), jobCount_(desk.jobs().size()), recipeSeen_(desk.recipe()) {
    // Must come before any view is made: groups(), shown() and available() use catalogue_ without
    // a null check.
    rebuildCatalogue();
    auto* row = hbox(this, 0);

    StudioSidebar::Bindings bindings;
    bindings.section = {[this] { return desk_.section(); }, [this](const std::string& title) { desk_.setSection(title); }};
    bindings.theme = {[this] { return theme(); }, [this](const std::string& value) { setTheme(value); }};
    bindings.accent = {[this] { return settings_.config().accent; },
                       [this](const std::string& name) {
                           // The whole configuration is copied and put back with one field
                           // changed, so the other settings keep their values.
                           KestCore::InterfaceConfig config = settings_.config();
                           config.accent = name;
                           settings_.setConfig(std::move(config));
                       }};
    sidebar_ = new StudioSidebar(std::move(bindings), this);
    row->addWidget(sidebar_);
    row->addWidget(new StudioLook::Hairline(this));

    auto* workspace = new QWidget(this);
    auto* stack = vbox(workspace, 14, {24, 22, 24, 16});
    header_ = new StudioHeader({[this] { desk_.setSection(std::string(DS::dragMode)); },
                                [this] {
                                    if (parts_.pick) parts_.pick();
                                },
                                [this] { setShowQueue(!showQueue_); }},
                               workspace);
    stack->addWidget(header_);
    sections_ = new QStackedWidget(workspace);
    stack->addWidget(sections_, 1);
    infoLine_ = new QLabel(workspace);
    infoLine_->setFont(StudioLook::font(10, QFont::Normal));
    infoLine_->setContentsMargins(4, 0, 4, 0);
    infoLine_->hide();
    stack->addWidget(infoLine_);
    row->addWidget(workspace, 1);

    drawerRule_ = new StudioLook::Hairline(this);
    // The rule is the last item for now; makeDrawer() later appends the drawer behind it.
    row->addWidget(drawerRule_);
    row_ = row;

    // Command-O of the add-files button, there only in the conversion section.
    open_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    open_->setContext(Qt::WindowShortcut);
    connect(open_, &QShortcut::activated, this, [this] {
        if (parts_.pick) parts_.pick();
    });

    // Subscribed only once the widgets exist, since deskChanged() reaches refresh(), which uses
    // the header, shortcut, sidebar and info line unchecked.
    deskToken_ = desk_.subscribe([this] { deskChanged(); });
    settingsObservation_ = settings_.observe([this](const KestCore::InterfaceConfig&, const KestCore::InterfaceConfig&) {
        refresh();
    });
    refresh();
}

Studio::~Studio() { desk_.unsubscribe(deskToken_); }

void Studio::setGroup(std::string group) { group_ = std::move(group); }
void Studio::setSearch(std::string search) { search_ = std::move(search); }

// An empty text hides the line, which gives its height back to the section above.
void Studio::setInfo(std::string info) {
    info_ = std::move(info);
    infoLine_->setText(QString::fromStdString(info_));
    infoLine_->setVisible(!info_.empty());
}

// Does nothing once a drawer exists. A missing factory and one that returns null are treated
// alike: both get an empty-state panel, so drawer_ is set whenever this returns.
void Studio::makeDrawer() {
    if (drawer_) return;
    drawer_ = parts_.queueDrawer ? parts_.queueDrawer(this) : nullptr;
    if (!drawer_) {
        auto* backdrop = new StudioVibrancyBackdrop(VisualMaterial::sidebar, this);
        auto* column = new QVBoxLayout(backdrop);
        column->setContentsMargins(14, 24, 14, 14);
        column->addWidget(new StudioEmptyState("tray", QStringLiteral("작업 큐"), QStringLiteral("이 화면은 곧 채워져요."),
                                               accent(), backdrop));
        drawer_ = backdrop;
    }
    drawer_->setFixedWidth(drawerWidth);
    row_->addWidget(drawer_);
}

bool Studio::drawerShown() const { return SM::drawerShown(showQueue_, desk_.section()); }

void Studio::setShowQueue(bool shown) {
    if (shown == showQueue_) return;
    showQueue_ = shown;
    // Compares what is on screen with what should be, not the flag alone: where the section keeps
    // the drawer hidden, a toggle changes only the flag. When motion is reduced, the refresh()
    // below shows or hides the drawer at once; otherwise it leaves a running drawer alone.
    const bool wasShown = drawer_ && drawer_->isVisible();
    if (!ColorScheme::reducesMotion() && wasShown != drawerShown()) animateDrawer(drawerShown());
    refresh();
}

// One amount from 0 (closed) to 1 (open) drives both the width and the opacity, so the two cannot
// drift apart.
void Studio::animateDrawer(bool open) {
    // Enters from the trailing edge and fades in; leaves the same way back.
    makeDrawer();
    if (!drawerMotion_) {
        drawerMotion_ = new QVariantAnimation(this);
        drawerMotion_->setDuration(200);
        drawerMotion_->setEasingCurve(easeOut());
        connect(drawerMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const double amount = value.toDouble();
            // The width stops at 1 even when the amount is 0; it is the refresh() after the run
            // that hides the drawer.
            drawer_->setFixedWidth(std::max(1, qRound(drawerWidth * amount)));
            if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(drawer_->graphicsEffect())) fade->setOpacity(amount);
        });
        connect(drawerMotion_, &QVariantAnimation::finished, this, [this] {
            // Drawn directly again once still.
            drawer_->setGraphicsEffect(nullptr);
            // The animation no longer counts as running here, so refresh() takes the drawer back
            // and settles its visibility and width. A stop() midway does not emit finished, so a
            // run that is turned round keeps its opacity effect.
            refresh();
        });
    }
    // Read before stop(). Closing a drawer that is 0.4 open starts from 0.4 instead of jumping to
    // 1; a drawer at rest starts from the end it is leaving.
    const double from = drawerMotion_->state() == QAbstractAnimation::Running ? drawerMotion_->currentValue().toDouble()
                                                                              : (open ? 0.0 : 1.0);
    drawerMotion_->stop();
    drawerMotion_->setStartValue(from);
    drawerMotion_->setEndValue(open ? 1.0 : 0.0);
    if (!drawer_->graphicsEffect()) drawer_->setGraphicsEffect(new QGraphicsOpacityEffect(drawer_));
    // refresh() does not touch the rule or the drawer during a run, so both are made visible here,
    // for closing as well as opening.
    drawerRule_->setVisible(true);
    drawer_->setVisible(true);
    drawerMotion_->start();
}

bool Studio::drawerMoving() const { return drawerMotion_ && drawerMotion_->state() == QAbstractAnimation::Running; }

// A value of any type other than string reads as absent, so callers fall back as if nothing were
// stored. An empty parts_.defaults means the standard defaults are used.
std::optional<std::string> Studio::stored(const char* key) const {
    try {
        const std::optional<KestCore::Json> value =
            parts_.defaults.empty() ? KestCore::UserDefaults::value(key) : KestCore::UserDefaults::value(key, parts_.defaults);
        if (value && value->is_string()) return value->get<std::string>();
    } catch (const std::exception&) {
        // An unreadable defaults file reads as no value; its owner reports it.
    }
    return std::nullopt;
}

void Studio::store(const char* key, const std::string& value) {
    try {
        const KestCore::Json values{{key, value}};
        if (parts_.defaults.empty()) KestCore::UserDefaults::write(values);
        else KestCore::UserDefaults::write(values, parts_.defaults);
    } catch (const std::exception&) {
        // The choice holds for this run; the next start reads the old value.
    }
}

// The layout and theme are not cached: each call reads the stored defaults again, and the model
// picks what to show, also when nothing is stored.
std::string Studio::layout() const { return SM::shownLayout(stored("layout")); }
void Studio::setLayout(const std::string& layout) { store("layout", layout); }
std::string Studio::theme() const { return SM::theme(stored("appearance")); }

void Studio::setTheme(const std::string& theme) {
    // Stored first, because theme() reads the value back from the defaults and the sidebar's
    // binding uses it.
    store("appearance", theme);
    if (parts_.onAppearanceChange) parts_.onAppearanceChange(theme);
    refresh();
}

// Replaces the catalogue and raises both flags: catalogueUnseen_ lasts until the next paint,
// catalogueThisTurn_ until the event loop comes round. Further rebuilds in the same turn do not
// queue another timer.
void Studio::rebuildCatalogue() {
    catalogue_ = std::make_unique<SM::Catalogue>(KestCore::Recipe::catalog(), parts_.available);
    catalogueUnseen_ = true;
    if (!catalogueThisTurn_) {
        catalogueThisTurn_ = true;
        QTimer::singleShot(0, this, [this] { catalogueThisTurn_ = false; });
    }
}

void Studio::catalogueMayHaveChanged(bool activation) {
    // Skips a catalogue built in this turn, and on activation also one that has not been painted
    // yet. So a window activated before its first paint keeps the catalogue it has, while the
    // first showing, which passes false, rebuilds it unless it was made in the same turn.
    if (catalogueThisTurn_ || (activation && catalogueUnseen_)) return;
    rebuildCatalogue();
}

// A rebuild destroys the catalogue behind this reference, so ask again rather than keep it across
// a section switch or window activation.
const std::vector<std::string>& Studio::groups() const { return catalogue_->groups(); }

std::vector<const KestCore::Recipe*> Studio::shown() const {
    return catalogue_->shown(group_, search_, desk_.files());
}

// The catalogue's answer is used only for a recipe equal in every compared field. One that shares
// an id but was changed is asked about afresh, through the parts' function if there is one, else
// through the recipe itself.
bool Studio::available(const KestCore::Recipe& recipe) const {
    const auto& recipes = catalogue_->recipes();
    for (std::size_t at = 0; at < recipes.size(); ++at)
        if (recipes[at].id == recipe.id && recipes[at] == recipe) return catalogue_->available(at);
    return parts_.available ? parts_.available(recipe) : recipe.available();
}

void Studio::folder(FileChooser::Chosen chosen) {
    // The chooser is made at the first request and then shared by all three dialogs; one supplied
    // in the parts is used instead.
    if (!parts_.chooser) parts_.chooser = FileChooser::standard();
    parts_.chooser->folder(this, std::move(chosen));
}

void Studio::openJSON(FileChooser::Chosen chosen) {
    if (!parts_.chooser) parts_.chooser = FileChooser::standard();
    parts_.chooser->openJSON(this, std::move(chosen));
}

void Studio::saveJSON(const std::string& name, FileChooser::Chosen chosen) {
    if (!parts_.chooser) parts_.chooser = FileChooser::standard();
    parts_.chooser->saveJSON(this, name, std::move(chosen));
}

// The search starts at the widget itself, so a studio finds itself; null, or a widget outside any
// studio, gives nullptr.
Studio* Studio::of(QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (auto* studio = dynamic_cast<Studio*>(widget)) return studio;
    return nullptr;
}

QWidget* Studio::sectionView() const { return sections_->currentWidget(); }

QColor Studio::accent() const { return accentColor(settings_.config().accent); }

// Makes a section's view once and returns the same one afterwards. A maker from the parts goes
// first; if it is absent or returns null the studio's own view is used, and failing that a
// placeholder, as for the watch section without a watcher.
QWidget* Studio::viewOf(Section section) {
    if (auto known = views_.find(section); known != views_.end()) return known->second;
    QWidget* view = nullptr;
    if (auto maker = parts_.sections.find(section); maker != parts_.sections.end() && maker->second)
        view = maker->second(sections_);
    // The conversion section is the studio's own unless the parts bring one.
    if (!view && section == Section::convert) view = new ConversionSection(*this, sections_);
    if (!view && section == Section::recent) view = new RecentResults(*this, sections_);
    if (!view && section == Section::watchFolder && parts_.watcher)
        view = new WatchSection(*this, parts_.watcher, sections_);
    if (!view && section == Section::engines) view = new EnginesSection(*this, {}, sections_);
    if (!view) view = placeholder(section, accent(), sections_);
    sections_->addWidget(view);
    // The view is recorded only after its constructor has returned, so a constructor must not lead
    // back here for the same section.
    views_.emplace(section, view);
    return view;
}

// The notification does not say what changed, so the recipe and job count are compared with those
// last seen. The group moves only with a new recipe; a progress report leaves a group set by
// setGroup() alone.
void Studio::deskChanged() {
    // A new choice of action shows its group.
    if (!(desk_.recipe() == recipeSeen_)) {
        recipeSeen_ = desk_.recipe();
        group_ = recipeSeen_.group;
    }
    const std::size_t count = desk_.jobs().size();
    // With 2 jobs and the drawer closed, progress keeps the count at 2 and the drawer stays
    // closed; only a changed count, such as 3, asks the model whether to open it.
    const bool opens = count != jobCount_ && SM::opensDrawer(showQueue_, count);
    jobCount_ = count;
    if (opens) setShowQueue(true);
    else refresh();
}

// Runs for many reasons and often, so it must give the same result when repeated and write costly
// or event-raising values only when they differ.
void Studio::refresh() {
    const std::string& section = desk_.section();
    QWidget* view = viewOf(SM::sectionShown(section));
    if (sections_->currentWidget() != view) {
        // The first view added to the stack becomes current by itself, so this branch runs only
        // for later switches.
        sections_->setCurrentWidget(view);
        rebuildCatalogue();
    }
    StudioHeader::State state;
    state.section = section;
    state.pending = desk_.pending();
    state.jobs = desk_.jobs().size();
    state.showQueue = showQueue_;
    state.dragModeLabel = SM::dragModeLabel(settings_.config());
    state.accent = accent();
    header_->setState(state);
    open_->setEnabled(SM::headerControls(section).addFiles);
    // A moving drawer is the animation's until it ends.
    if (!drawerMoving()) {
        const bool drawer = drawerShown();
        drawerRule_->setVisible(drawer);
        if (drawer) makeDrawer();
        if (drawer_) drawer_->setVisible(drawer);
        // A closing run leaves the drawer 1 wide. If it is next shown without motion, as by a
        // section switch, its full width is restored here.
        if (drawer && drawer_->maximumWidth() != drawerWidth) drawer_->setFixedWidth(drawerWidth);
    }
    // The tint of every control is the accent.
    // Only that role is the studio's own: the rest still comes from the window.
    if (palette().color(QPalette::Highlight) != state.accent) {
        QPalette tint;
        tint.setColor(QPalette::Highlight, state.accent);
        // This sends a PaletteChange, which calls refresh() again through changeEvent(). The
        // colour comparison above is false on that second pass and ends the loop.
        setPalette(tint);
    }
    sidebar_->refresh();
    // The label has a palette of its own, so its ink is worked out again here to follow a switch
    // between light and dark.
    QPalette infoInk;
    infoInk.setColor(QPalette::WindowText, studioColor(StudioPalette{studioDark(*this)}.secondaryInk()));
    infoLine_->setPalette(infoInk);
    // No repaint of the whole studio here: a desk change (each job's progress) repaints only
    // the views it changed, and a new palette repaints by itself.

}

void Studio::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // A stored layout with this name is replaced by the grid layout, once, at the first showing.
    if (stored("layout") == std::optional<std::string>("방사형")) setLayout(std::string(SM::gridLayout));
    // Reports the stored theme at the start too, so the listener need not wait for a call to
    // setTheme().
    if (parts_.onAppearanceChange) parts_.onAppearanceChange(theme());
    catalogueMayHaveChanged(false);
    refresh();
}

bool Studio::event(QEvent* event) {
    // Only the window hears ActivationChange; its widgets hear WindowActivate.
    if (event->type() == QEvent::WindowActivate) catalogueMayHaveChanged(true);
    return QWidget::event(event);
}

void Studio::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refresh();
    QWidget::changeEvent(event);
}

void Studio::paintEvent(QPaintEvent*) {
    // Once painted, the catalogue counts as seen, and the next window activation may rebuild it.
    catalogueUnseen_ = false;
    QPainter(this).fillRect(rect(), StudioLook::background(studioDark(*this)));
}

} // namespace Kestrand
