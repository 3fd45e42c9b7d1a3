/*
 * Builds the interface settings page as a segmented control above one scroll area, whose content
 * is thrown away and built anew when the tab changes. The model holds the tab, drag mode, sample
 * and selection, while the widgets only mirror it. Settings changes, new desk profiles and clicks
 * on a mode end in refresh(), which copies the model into whichever views exist. Pointers to the
 * views of a tab that is not shown are null, and the code uses that to tell which tab is up. The
 * drag-menu tab also shares context_ with the island example, so the sample is written there
 * before refresh() runs.
 */
#include "Kestrand/Settings/InterfacePage.hpp"

#include "Kestrand/Menu/Gallery/LayoutPreview.hpp"
#include "Kestrand/Settings/InterfaceItemLimits.hpp"
#include "Kestrand/Settings/InterfaceLookTab.hpp"
#include "Kestrand/Settings/InterfaceSurfacesTab.hpp"
#include "Kestrand/Settings/PageRule.hpp"
#include "Kestrand/Settings/PreviewMenu.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/InterfaceSample.hpp"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::DragMode;
using KestCore::InterfacePageModel;
using KestCore::MenuKit::CursorLayout;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// This order is the order of the rows under the divider; the empty mode is not listed here because
// it gets its row separately.
constexpr std::array<CursorLayout, 8> layouts{CursorLayout::radial, CursorLayout::dock,  CursorLayout::honeycomb,
                                              CursorLayout::grid,   CursorLayout::wings, CursorLayout::stack,
                                              CursorLayout::fan,    CursorLayout::cross};
constexpr int modeListWidth = 158;
constexpr int previewHeight = 300, previewMargin = 12;
constexpr int islandBoxHeight = 146;

// An empty mode maps to -1, which stays a distinct key as long as no layout has that value.
int rowKey(DragMode mode) { return mode ? int(*mode) : -1; }

// One action in the list of all sample actions: its name, dimmed while pressed.
class ChoiceRow final : public QAbstractButton {
public:
    ChoiceRow(const QString& title, QWidget* parent) : QAbstractButton(parent), style_(*this) {
        setText(title);
        setFont(menuFont(13, QFont::Normal));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
    }
    // The padding counts on both sides, so text 80 wide and 16 high asks for 86 by 22.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2 * pad, metrics.height() + 2 * pad};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Applied before anything is drawn, since painter state affects only what follows it.
        style_.apply(painter);
        painter.setPen(studioColor(StudioPalette{studioDark(*this)}.ink()));
        // Inset by the same pad that sizeHint() adds, so the text has its full width at the hinted
        // size.
        painter.drawText(rect().adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int pad = 3;
    PressableRowStyle style_;
};

} // namespace

InterfacePage::InterfacePage(KestCore::InterfaceSettings& settings, KestCore::Desk& desk, Parts parts, QWidget* parent)
    : QWidget(parent), settings_(settings), desk_(desk), parts_(std::move(parts)), model_(settings),
      profiles_(desk.profiles()) {
    auto* frame = vbox(this, 18);

    QStringList tabNames;
    for (std::string_view name : InterfacePageModel::tabNames) tabNames << q(name);
    tabs_ = new SegmentedControl(tabNames, this);
    tabs_->setAccessibleName(QStringLiteral("설정 영역"));
    tabs_->setMaximumWidth(280);
    // The index is turned into a tab name and back into an enum in makeTab(), which selects the
    // segment by the enum's number. The names must therefore stand in the order of the Tab values.
    tabs_->onChosen([this](int index) { showTab(std::string(InterfacePageModel::tabNames[std::size_t(index)])); });
    frame->addWidget(tabs_, 0, Qt::AlignLeft);

    scroll_ = new QScrollArea(this);
    plainScrolling(*scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    frame->addWidget(scroll_, 1);

    // Both callbacks are in place before the first tab exists; refresh() copes with that because
    // it tests the view pointers first.
    observation_ = settings_.observe([this](const auto&, const auto&) { refresh(); });
    // The notice does not say what changed, so the list is compared with the kept copy and a
    // notice that leaves it equal causes no refresh.
    deskToken_ = desk_.subscribe([this] {
        if (desk_.profiles() != profiles_) setProfiles(desk_.profiles());
    });
    makeTab();
}

InterfacePage::~InterfacePage() {
    // The callback captures this page, so it is dropped before any view is destroyed. Without the
    // explicit delete below, child widgets would go only in the QWidget base destructor, after the
    // members.
    desk_.unsubscribe(deskToken_);
    // The island view listens to the context: it goes before the context does.
    delete scroll_;
    scroll_ = nullptr;
}

// Computed afresh on each call from the current settings, sample and profiles, so there is no
// cached list to keep up to date.
std::vector<KestCore::DropAction> InterfacePage::sampleActions() const {
    return KestCore::sampleActions(settings_, model_.sampleFiles(), profiles_);
}

void InterfacePage::setProfiles(std::vector<KestCore::Profile> profiles) {
    if (profiles == profiles_) return;
    profiles_ = std::move(profiles);
    refresh();
}

// When setTab() returns false, the present tab and its widgets stay as they are.
void InterfacePage::showTab(const std::string& tab) {
    if (!model_.setTab(tab)) return;
    makeTab();
}

QColor InterfacePage::accent() const { return accentColor(settings_.config().accent); }

// Replaces the whole tab. The pointers are cleared first, so that refresh() and the accessors
// cannot reach views that are about to be deleted, and the switch then sets only those of the new
// tab.
void InterfacePage::makeTab() {
    const auto tab = InterfacePageModel::tabOf(model_.tab());
    tabs_->setCurrent(int(tab));
    rows_.clear();
    title_ = nullptr;
    sampleChooser_ = nullptr;
    example_.reset();
    itemLimits_ = nullptr;
    surfaces_ = nullptr;
    look_ = nullptr;
    preview_ = nullptr;
    selectionLine_ = nullptr;
    // The popup is a child of the page, not of the scrolled content, so deleting the old tab would
    // leave it behind. deleteLater() lets a handler of the popup that is still running finish.
    if (choices_) choices_->deleteLater();
    choices_ = nullptr;

    auto* content = new QWidget;
    auto* stack = vbox(content, 16, {0, 0, 2, 0});
    switch (tab) {
    case InterfacePageModel::Tab::dragMenu: stack->addWidget(dragMenuTab()); break;
    case InterfacePageModel::Tab::surfaces:
        content->setObjectName(QStringLiteral("surfacesTab"));
        surfaces_ = new InterfaceSurfacesTab(model_, settings_, content);
        stack->addWidget(surfaces_);
        break;
    case InterfacePageModel::Tab::personal:
        content->setObjectName(QStringLiteral("personalTab"));
        look_ = new InterfaceLookTab(model_, settings_, parts_.openGestures, content);
        stack->addWidget(look_);
        break;
    }
    // Takes up the spare height, so a short tab stays at the top.
    stack->addStretch(1);
    // The old tab's views let go of the context before the new ones take it.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        // takeWidget() hands ownership to the caller, so the old content must be deleted here.
        // Deleting at once ends its views before the sample is written to context_ below.
        delete old;
    }
    tabView_ = content;
    scroll_->setWidget(content);
    // The scroll area fills what it holds; the page shows the studio's own background.
    content->setAutoFillBackground(false);
    // Done last because refresh() may open the action list, which is placed relative to the
    // preview box and so needs the content to be inside the page already.
    if (tab == InterfacePageModel::Tab::dragMenu) {
        KestCore::updateNotchSample(context_, settings_, model_.sampleFiles(), profiles_, model_.previewMode());
        refresh();
    }
}

// Lays out the mode list on the left and the examples on the right. Title, selection line and
// chosen sample are left blank here and filled by refresh().
QWidget* InterfacePage::dragMenuTab() {
    auto* tab = new QWidget;
    auto* row = hbox(tab, 20);

    // The mode list.
    auto* list = new QWidget(tab);
    list->setFixedWidth(modeListWidth);
    auto* modes = vbox(list, 2);
    auto addRow = [&](DragMode mode) {
        const QString name = q(InterfacePageModel::modeName(mode));
        // The selection, accent and darkness are read at every paint, so a change needs only
        // update() on the button. Mode and name are captured by value because the callback
        // outlives addRow.
        auto* button = new PressableButton(0.98, [this, mode, name](QPainter& painter, const QRectF& frame) {
            const bool dark = studioDark(*this);
            const bool selected = model_.selected(mode);
            const StudioPalette palette{dark};
            const QColor accentInk = accent();
            if (selected) {
                QColor fill = accentInk;
                fill.setAlphaF(dark ? 0.20 : 0.12);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.fillPath(StudioShape{frame, 8}.path(), fill);
            }
            // The vertical inset of 7 on each side matches the 14 added to the text height below;
            // a row 158 wide leaves 138 for the text.
            const QRectF inside = frame.adjusted(10, 7, -10, -7);
            painter.setFont(menuFont(13, selected ? QFont::DemiBold : QFont::Medium));
            painter.setPen(selected ? accentInk : studioColor(palette.ink()));
            painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, name);
            // The empty mode alone carries the default tag, drawn at the right end of the same
            // rectangle as its name.
            if (!mode) {
                painter.setFont(menuFont(10.5, QFont::DemiBold));
                painter.setPen(selected ? accentInk : studioColor(palette.tertiaryInk()));
                painter.drawText(inside, Qt::AlignRight | Qt::AlignVCenter, q(InterfacePageModel::defaultTag));
            }
        }, list);
        // Measured in the heavier font of a selected row for all rows, so selecting one does not
        // call for more height. A height of 17.2 rounds up to 18 and gives a row of 32.
        const int textHeight = int(std::ceil(QFontMetricsF(menuFont(13, QFont::DemiBold)).height()));
        button->setMinimumSize(modeListWidth, textHeight + 14);
        button->setAccessibleName(q(InterfacePageModel::accessName(mode)));
        button->setCursor(Qt::PointingHandCursor);
        // The refresh is called directly, so the rows and examples follow the click without
        // relying on the settings observer.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, mode] { model_.choose(mode); refresh(); });
        rows_[rowKey(mode)] = button;
        modes->addWidget(button);
    };
    addRow(std::nullopt);
    auto* divider = new QWidget(list);
    auto* dividerLine = new QVBoxLayout(divider);
    dividerLine->setContentsMargins(0, 4, 0, 4);
    dividerLine->addWidget(new PageRule(Qt::Horizontal, 0.6, divider));
    modes->addWidget(divider);
    for (CursorLayout layout : layouts) addRow(layout);
    modes->addStretch(1);
    row->addWidget(list, 0, Qt::AlignTop);
    row->addWidget(new PageRule(Qt::Vertical, 1, tab));

    // The right column.
    auto* right = new QWidget(tab);
    auto* column = vbox(right, 12);
    auto* header = new QHBoxLayout;
    title_ = C::text({}, 13, QFont::DemiBold, false, right);
    title_->setFont(menuFont(13, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    // Made before the header and columns are filled, because it adds its own state control and
    // example boxes to them. The control lands left of the sample chooser since it is added first.
    example_ = std::make_unique<LayoutPreview>(context_, [this](int state) { return model_.setPreviewMode(state); });
    example_->addStates(header, right);
    sampleChooser_ = new QComboBox(right);
    sampleChooser_->setAccessibleName(QStringLiteral("예시 파일"));
    sampleChooser_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (std::string_view sample : InterfacePageModel::samples) sampleChooser_->addItem(q(sample));
    // The activated signal comes only from a user's choice, not from setCurrentIndex(), so showing
    // the stored sample does not write it back.
    QObject::connect(sampleChooser_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || std::size_t(index) >= InterfacePageModel::samples.size()) return;
        if (model_.setSample(std::string(InterfacePageModel::samples[std::size_t(index)]))) sampleChanged();
    });
    header->addWidget(sampleChooser_);
    column->addLayout(header);

    // The island example, and the layout example.
    LayoutPreview::Shape shape;
    shape.islandHeight = islandBoxHeight;
    shape.islandExtraRow = IslandPreviewBox::extraRowHeight;
    shape.islandNote = q(InterfacePageModel::islandNote);
    shape.boxHeight = previewHeight;
    shape.boxMargin = previewMargin;
    shape.spacing = 12;
    QVBoxLayout* layoutStack = example_->addColumns(column, right, desk_, settings_, shape);
    // The box gets its starting state here; refresh() sets only the state control in the header.
    example_->islandBox()->setState(model_.previewMode());
    QWidget* layoutColumn = example_->layoutColumn();
    preview_ = new PreviewMenu(parts_.defaults, example_->box());
    example_->box()->layout()->addWidget(preview_);
    selectionLine_ = C::text({}, 12, QFont::Normal, true, layoutColumn);
    selectionLine_->setFont(menuFont(12, QFont::Normal));
    layoutStack->addWidget(selectionLine_);
    layoutStack->addWidget(new PageRule(Qt::Horizontal, 0.6, layoutColumn));
    itemLimits_ = new InterfaceItemLimits(model_, settings_, layoutColumn);
    layoutStack->addWidget(itemLimits_);
    QLabel* caption = C::text(q(InterfacePageModel::previewCaption), 10, QFont::Normal, true, layoutColumn);
    caption->setFont(menuFont(10, QFont::Normal));
    caption->setWordWrap(true);
    layoutStack->addWidget(caption);
    column->addStretch(1);
    row->addWidget(right, 1);
    return tab;
}

// Returns null while another tab is shown, because makeTab() empties the map.
PressableButton* InterfacePage::modeRow(DragMode mode) const {
    auto found = rows_.find(rowKey(mode));
    return found == rows_.end() ? nullptr : found->second;
}

// The island example draws from context_, while the layout example gets its files from the model
// in refreshPreview(), so both steps are needed for a new sample.
void InterfacePage::sampleChanged() {
    KestCore::updateNotchSample(context_, settings_, model_.sampleFiles(), profiles_, model_.previewMode());
    refresh();
}

void InterfacePage::refresh() {
    if (surfaces_) surfaces_->sync();
    if (look_) look_->sync();
    // The title exists only on the drag-menu tab, so its absence means that none of the views
    // below exist either.
    if (!title_) return;
    const bool island = KestCore::islandIsPrimary(settings_.config());
    title_->setText(q(model_.title()));
    for (auto& [key, button] : rows_) button->update();
    example_->states()->setVisible(island);
    example_->states()->setCurrent(model_.previewMode());
    {
        // Shown from the model, never a choice of the user's.
        const QSignalBlocker quiet(sampleChooser_);
        // Stays at -1 when no listed sample matches the model, which leaves the chooser without a
        // selection.
        int index = -1;
        for (std::size_t at = 0; at < InterfacePageModel::samples.size(); ++at)
            if (InterfacePageModel::samples[at] == model_.sample()) index = int(at);
        sampleChooser_->setCurrentIndex(index);
    }
    example_->showIsland(island);
    selectionLine_->setText(q(model_.selectionLine()));
    // The layout views are brought up to date only while they are the example in use; switching
    // back from the island passes through here again.
    if (!island) {
        itemLimits_->sync();
        refreshPreview();
    }
    // Brings the list back after a tab was rebuilt if the model still has it open; openChoices()
    // does nothing when it is already visible.
    if (!island && model_.showChoices()) openChoices();
}

// Gathers everything the example menu needs into one set of inputs. The action ids, in list order,
// go into the identity handed over with them.
void InterfacePage::refreshPreview() {
    const std::vector<KestCore::DropAction> actions = sampleActions();
    std::vector<std::string> ids;
    ids.reserve(actions.size());
    for (const KestCore::DropAction& action : actions) ids.push_back(action.id());
    const InterfacePageModel::Preview shown = model_.preview();
    // Clamps before the cast so that a stored 64-bit number cannot wrap: 5000000000 becomes 65536
    // and -3 becomes 0. An absent value stays absent and is not turned into 0.
    auto narrow = [](const std::optional<std::int64_t>& value) -> std::optional<int> {
        if (!value) return std::nullopt;
        return int(std::clamp<std::int64_t>(*value, 0, 1 << 16));
    };
    PreviewMenu::Inputs inputs;
    inputs.layout = shown.layout;
    inputs.slots = narrow(shown.slots);
    inputs.gridCols = narrow(shown.columns);
    inputs.gridRows = narrow(shown.rows);
    inputs.actions = actions;
    inputs.files = model_.sampleFiles();
    inputs.accent = settings_.config().accent;
    // Updates just the selection line instead of calling refresh(), so the menu is not given new
    // inputs from inside its own callback. The label is tested because it is null once another tab
    // is shown.
    inputs.choose = [this](const std::string& name) {
        model_.setSelection(name);
        if (selectionLine_) selectionLine_->setText(q(model_.selectionLine()));
    };
    // The flag is set before the popup opens; hiding the popup clears it again.
    inputs.search = [this] {
        model_.setShowChoices(true);
        openChoices();
    };
    preview_->show(model_.previewIdentity(ids), std::move(inputs));
}

// Needs the preview box as an anchor and leaves an already visible list alone, so repeated
// refreshes do not stack popups. A hidden one is replaced, which makes the rows match the current
// actions.
void InterfacePage::openChoices() {
    if (!previewBox() || (choices_ && choices_->isVisible())) return;
    if (choices_) choices_->deleteLater();
    choices_ = new QFrame(this, Qt::Popup);
    choices_->setFrameShape(QFrame::StyledPanel);
    choices_->setFixedSize(240, 300);
    auto* outer = new QVBoxLayout(choices_);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(choices_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    auto* stack = new QVBoxLayout(list);
    for (const KestCore::DropAction& action : sampleActions()) {
        // A saved profile's name takes precedence over the recipe's. This name, not the action's
        // id, is what a click passes to the model.
        const QString title = q(action.profile ? action.profile->name : action.recipe.name);
        auto* button = new ChoiceRow(title, list);
        QObject::connect(button, &QAbstractButton::clicked, this, [this, title] {
            model_.chooseFromList(title.toStdString());
            if (selectionLine_) selectionLine_->setText(q(model_.selectionLine()));
            // Hiding also sends the Hide event through the filter below, which resets the model's
            // flag.
            if (choices_) choices_->hide();
        });
        stack->addWidget(button, 0, Qt::AlignLeft);
    }
    stack->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Closed any way at all, the list is no longer shown.
    class Closed final : public QObject {
    public:
        explicit Closed(InterfacePage& page) : QObject(&page), page_(page) {}
        // A click outside closes a popup without any row being pressed, so the flag is reset on
        // the Hide event itself. Returning false lets the event carry on to the popup.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide) page_.model().setShowChoices(false);
            return false;
        }

    private:
        InterfacePage& page_;
    };
    choices_->installEventFilter(new Closed(*this));
    const QRect box = previewBox()->rect();
    // Half the popup's width of 240 is taken off to centre it under the box. In a box of 400 by
    // 300 the centre is at 199 and the bottom at 299, so the popup starts at 79, 303. A popup is
    // its own window, hence the global coordinates.
    choices_->move(previewBox()->mapToGlobal(QPoint(box.center().x() - 120, box.bottom() + 4)));
    choices_->show();
}

void InterfacePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Label colours set at creation have to be set again for the new palette, while those picked
    // during painting, as in the mode rows, need only the repaint.
    if (event->type() == QEvent::PaletteChange) {
        C::recolour(this);
        update();
    }
}

} // namespace Kestrand
