#include "Kestrand/Settings/InterfaceLookTab.hpp"

#include "Kestrand/Settings/MenuSketch.hpp"
#include "Kestrand/Settings/PageRule.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/InterfaceChoices.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::InterfacePageModel;
using KestCore::MenuKit::CursorLayout;

namespace {

// The length is passed because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr qreal cardRadius = 12, cardPadding = 13;
constexpr int stepPercent = InterfacePageModel::percentStep;
// The order of the entries in the layout chooser, after the default one. sync() finds the
// selection by text, so the order can change freely, but a layout left out here could not be shown
// as selected.
constexpr std::array<CursorLayout, 8> layouts{CursorLayout::radial, CursorLayout::dock,  CursorLayout::honeycomb,
                                              CursorLayout::grid,   CursorLayout::wings, CursorLayout::stack,
                                              CursorLayout::fan,    CursorLayout::cross};

// The sketch of the current layout in the chosen look, on the example boxes' fill.
class SketchView final : public QWidget {
public:
    // The tab is an ancestor of this view and so outlives it, which makes the stored reference
    // valid for the view's lifetime.
    SketchView(const InterfaceLookTab& tab, QWidget* parent) : QWidget(parent), tab_(tab) { setFixedHeight(132); }

protected:
    void paintEvent(QPaintEvent*) override {
        const bool dark = studioDark(*this);
        QPainter painter(this);
        IslandPreviewBox::paintBox(painter, QRectF(rect()), dark);
        // The sketch is put together anew at each paint, so update() is enough to bring in changed
        // settings.
        tab_.sketch().paint(painter, QSizeF(size()), primaryColor(dark));
    }

private:
    const InterfaceLookTab& tab_;
};

QLabel* line(const QString& text, double points, QFont::Weight weight, bool secondary, QWidget* parent) {
    QLabel* label = C::text(text, points, weight, secondary, parent);
    label->setFont(menuFont(points, weight));
    return label;
}

} // namespace

InterfaceLookTab::InterfaceLookTab(InterfacePageModel& model, KestCore::InterfaceSettings& settings,
                                   std::function<void()> openGestures, QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings), openGestures_(std::move(openGestures)) {
    setObjectName(QStringLiteral("personalTab"));
    auto* stack = vbox(this, 16);
    stack->addWidget(new StudioCard(cardRadius, cardPadding, lookCard(), this));
    stack->addWidget(new StudioCard(cardRadius, cardPadding, typeCard(), this));
    sync();
}

// Rounds a percent to the nearest slider step, with the half step added away from zero. With steps
// of 5 the integer half is 2: 112 becomes 114 / 5 = 22, which is 110 %, and 113 becomes 115 / 5 =
// 23, which is 115 %. The wide clamp keeps the cast to int in range; fitting the slider's own ends
// is left to sync().
int InterfaceLookTab::position(double value) {
    const std::int64_t percent = InterfacePageModel::percentShown(value);
    return int(std::clamp<std::int64_t>((percent + (percent >= 0 ? stepPercent / 2 : -stepPercent / 2)) / stepPercent,
                                        -1000000, 1000000));
}

MenuSketch InterfaceLookTab::sketch() const {
    const KestCore::InterfaceConfig& config = settings_.config();
    MenuSketch sketch;
    sketch.style = config.layout;
    sketch.tint = accentColor(config.accent);
    // A stored scale of 1.35 is drawn at 1, and 2.7 at 2.
    sketch.scale = config.scale / 1.35;
    sketch.opacity = config.opacity;
    // Without a stored capacity the sketch keeps its own default count. A stored one is held
    // between 0 and the layout's maximum, which also makes the narrowing to int harmless.
    if (auto capacity = config.capacity(config.layout))
        sketch.count = int(std::clamp<std::int64_t>(*capacity, 0, KestCore::MenuKit::maxCount(config.layout)));
    // Column numbers matter to the grid alone. The bounds serve the narrowing to int and do not
    // restrict the value to a sensible number of columns.
    if (config.layout == CursorLayout::grid && config.gridCols)
        sketch.gridCols = int(std::clamp<std::int64_t>(*config.gridCols, -1000, 1000));
    return sketch;
}

QWidget* InterfaceLookTab::lookCard() {
    auto* card = new QWidget;
    auto* column = vbox(card, 13);

    auto* header = new QHBoxLayout;
    header->addWidget(line(QStringLiteral("강조 색상"), 13, QFont::DemiBold, false, card));
    header->addStretch(1);
    gestures_ = C::smallButton(QStringLiteral("드래그 단축키 설정…"), card);
    gestures_->setVisible(bool(openGestures_));
    QObject::connect(gestures_, &QPushButton::clicked, this, [this] {
        if (openGestures_) openGestures_();
    });
    header->addWidget(gestures_);
    column->addLayout(header);

    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(12);
    for (std::string_view name : StudioTheme::accentOrder) {
        const QString title = q(name);
        const std::string accent(name);
        auto* button = new PressableButton(0.96, [this, title, accent](QPainter& painter, const QRectF& frame) {
            const bool dark = studioDark(*this);
            const bool chosen = settings_.config().accent == accent;
            const QColor colour = accentColor(accent);
            painter.setRenderHint(QPainter::Antialiasing);
            if (chosen) {
                QColor fill = colour;
                fill.setAlphaF(dark ? 0.18 : 0.10);
                painter.fillPath(StudioShape::capsule(frame).path(), fill);
            }
            const QRectF inside = frame.adjusted(10, 5, -10, -5);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(inside.left(), inside.center().y() - 6, 12, 12));
            painter.setFont(menuFont(12.5, chosen ? QFont::DemiBold : QFont::Medium));
            painter.setPen(chosen ? colour : studioColor(StudioPalette{dark}.ink()));
            painter.drawText(inside.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
        }, card);
        const QFontMetrics metrics(menuFont(12.5, QFont::DemiBold));
        button->setMinimumSize(20 + 18 + metrics.horizontalAdvance(title) + 2, std::max(12, metrics.height()) + 10);
        button->setAccessibleName(title);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QAbstractButton::clicked, this, [this, accent] { model_.setAccent(accent); });
        swatches_.push_back(button);
        swatches->addWidget(button);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);

    auto slider = [&](int low, int high, QLabel*& label, std::function<void(int)> store) {
        auto* row = new QVBoxLayout;
        row->setSpacing(4);
        label = line({}, 12, QFont::Normal, false, card);
        row->addWidget(label);
        auto* control = new QSlider(Qt::Horizontal, card);
        control->setRange(low / stepPercent, high / stepPercent);
        control->setSingleStep(1);
        control->setPageStep(1);
        control->setAccessibleName(label->text());
        // Every step while dragging is stored, as a whole percent.
        QObject::connect(control, &QSlider::valueChanged, this, [store](int at) { store(at * stepPercent); });
        row->addWidget(control);
        column->addLayout(row);
        return control;
    };
    scale_ = slider(InterfacePageModel::scaleLow, InterfacePageModel::scaleHigh, scaleLabel_,
                    [this](int percent) { model_.setScalePercent(percent); });
    opacity_ = slider(InterfacePageModel::opacityLow, InterfacePageModel::opacityHigh, opacityLabel_,
                      [this](int percent) { model_.setOpacityPercent(percent); });

    animate_ = new QCheckBox(QStringLiteral("패널 전환 애니메이션"), card);
    animate_->setFont(menuFont(12, QFont::Normal));
    QObject::connect(animate_, &QCheckBox::clicked, this, [this](bool on) { model_.setAnimate(on); });
    column->addWidget(animate_);

    sketch_ = new SketchView(*this, card);
    column->addWidget(sketch_);
    return card;
}

QWidget* InterfaceLookTab::typeCard() {
    auto* card = new QWidget;
    auto* column = vbox(card, 10);
    column->addWidget(line(QStringLiteral("파일 종류별 커서 메뉴"), 13, QFont::DemiBold, false, card));

    auto chooser = [&](const QString& title, QComboBox*& combo) {
        auto* row = new QHBoxLayout;
        row->addWidget(line(title, 12, QFont::Normal, false, card));
        combo = new QComboBox(card);
        combo->setAccessibleName(title);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        row->addWidget(combo);
        row->addStretch(1);
        column->addLayout(row);
    };
    chooser(QStringLiteral("파일 종류"), groups_);
    for (const std::string& group : KestCore::InterfaceChoices::fileGroups(KestCore::Recipe::catalog()))
        groups_->addItem(q(group));
    QObject::connect(groups_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        model_.setFileGroup(groups_->itemText(index).toStdString());
        sync();
    });
    chooser(QStringLiteral("메뉴"), groupLayout_);
    groupLayout_->addItem(q(InterfacePageModel::defaultLayoutChoice));
    for (CursorLayout layout : layouts) groupLayout_->addItem(q(KestCore::rawValue(layout)));
    QObject::connect(groupLayout_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) model_.chooseGroupLayout(groupLayout_->itemText(index).toStdString());
    });
    column->addWidget(new PageRule(Qt::Horizontal, 0.6, card));

    auto* header = new QHBoxLayout;
    header->addWidget(line(QStringLiteral("먼저 표시할 작업"), 11.5, QFont::DemiBold, false, card));
    header->addStretch(1);
    pin_ = C::smallButton(QStringLiteral("작업 고정…"), card);
    pinMenu_ = new QMenu(pin_);
    pin_->setMenu(pinMenu_);
    QObject::connect(pinMenu_, &QMenu::aboutToShow, this, [this] { fillPinMenu(); });
    header->addWidget(pin_);
    column->addLayout(header);
    rowsBox_ = new QWidget(card);
    vbox(rowsBox_, 2);
    column->addWidget(rowsBox_);
    return card;
}

void InterfaceLookTab::fillPinMenu() {
    // Also deletes the actions of the last opening, which the menu owns, and their connections
    // with them.
    pinMenu_->clear();
    const std::vector<std::string> pins = model_.pins();
    for (const auto& offer : KestCore::InterfaceChoices::pinOffers(pins, model_.fileGroup(), KestCore::Recipe::catalog())) {
        QAction* action = pinMenu_->addAction(q(offer.title));
        // Copied for the handler, because the list of offers is gone when this function returns.
        const std::string id = offer.id;
        QObject::connect(action, &QAction::triggered, this, [this, id] { model_.pin(id); });
    }
}

void InterfaceLookTab::makeRows() {
    rows_.clear();
    C::retireRows(*rowsBox_);
    auto* list = static_cast<QVBoxLayout*>(rowsBox_->layout());
    const std::vector<std::string> pins = model_.pins();
    for (const KestCore::Recipe* recipe : KestCore::InterfaceChoices::shown(pins, KestCore::Recipe::catalog())) {
        auto* lineBox = new QWidget(rowsBox_);
        auto* row = new QHBoxLayout(lineBox);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(line(q(recipe->name), 12, QFont::Normal, false, lineBox));
        row->addStretch(1);
        Row made{recipe->id, C::smallButton(QStringLiteral("위로"), lineBox), C::smallButton(QStringLiteral("제거"), lineBox)};
        made.up->setEnabled(!pins.empty() && pins.front() != recipe->id);
        const std::string id = recipe->id;
        QObject::connect(made.up, &QPushButton::clicked, this, [this, id] { model_.pinUp(id); });
        QObject::connect(made.remove, &QPushButton::clicked, this, [this, id] { model_.unpin(id); });
        row->addWidget(made.up);
        row->addWidget(made.remove);
        list->addWidget(lineBox);
        rows_.push_back(made);
    }
}

void InterfaceLookTab::sync() {
    const KestCore::InterfaceConfig& config = settings_.config();
    for (PressableButton* swatch : swatches_) swatch->update();
    // Shown, never written back: a stored value beyond a slider's ends rests at that end.
    for (auto [slider, value, label, text] :
         {std::tuple{scale_, config.scale, scaleLabel_, InterfacePageModel::scaleLabel(config.scale)},
          std::tuple{opacity_, config.opacity, opacityLabel_, InterfacePageModel::opacityLabel(config.opacity)}}) {
        // Unblocked, setValue() would send the rounded position back to the model: a stored 113 %
        // would turn into 115 % merely by being shown.
        const QSignalBlocker quiet(slider);
        slider->setValue(std::clamp(position(value), slider->minimum(), slider->maximum()));
        label->setText(q(text));
        slider->setAccessibleName(label->text());
    }
    {
        const QSignalBlocker quiet(animate_);
        animate_->setChecked(config.animate);
    }
    {
        const QSignalBlocker quiet(groups_);
        // findText() gives -1 for a group that is not in the list, which leaves the box without a
        // selection.
        groups_->setCurrentIndex(groups_->findText(q(model_.fileGroup())));
    }
    {
        const QSignalBlocker quiet(groupLayout_);
        groupLayout_->setCurrentIndex(groupLayout_->findText(q(model_.groupLayoutChoice())));
    }
    const std::vector<std::string> pins = model_.pins();
    // Rows are remade only on a real change, so dragging a slider does not rebuild them. rowsMade_
    // covers the first call, when an empty pin list and group name would equal the initial members
    // and makeRows() would be skipped.
    if (!rowsMade_ || pins != shownPins_ || model_.fileGroup() != shownGroup_) {
        rowsMade_ = true;
        shownPins_ = pins;
        shownGroup_ = model_.fileGroup();
        makeRows();
    }
    // The sketch depends on layout, accent, scale, opacity and counts, so it is repainted without
    // checking which of them changed.
    sketch_->update();
}

} // namespace Kestrand
