#include "Kestrand/Settings/InterfaceItemLimits.hpp"

#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace Kestrand {

namespace C = StudioControls;
using KestCore::InterfacePageModel;
using KestCore::MenuKit::CursorLayout;

namespace {
QString q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

// The model and the settings are held by reference, so both must outlive this widget.
InterfaceItemLimits::InterfaceItemLimits(InterfacePageModel& model, const KestCore::InterfaceSettings& settings,
                                         QWidget* parent)
    : QWidget(parent), model_(model), settings_(settings) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // built_ is still empty here, so this call builds the controls; build() needs the outer layout
    // made above.
    sync();
}

void InterfaceItemLimits::build() {
    if (content_) {
        // Hidden at once so that old and new controls do not show together. deleteLater() keeps
        // the old ones alive until the event loop runs, in case the rebuild was reached from one
        // of their own signals.
        content_->hide();
        content_->deleteLater();
    }
    // These point into the content just given up. A control the new layout lacks stays null, and
    // automatic_ needs no reset because both branches end in making a new one.
    columns_ = rows_ = nullptr;
    total_ = countLabel_ = nullptr;
    less_ = more_ = nullptr;
    quick_.clear();
    const CursorLayout layout = settings_.config().layout;
    built_ = layout;
    content_ = new QWidget(this);
    // The local variable hides QWidget::layout(), hence the qualified call. The cast relies on the
    // constructor having installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(QWidget::layout())->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    if (layout == CursorLayout::grid) {
        row->setSpacing(12);
        auto side = [&](const QString& name, bool columns) {
            auto* group = new QHBoxLayout;
            group->setSpacing(6);
            QLabel* label = C::text(name, 12, QFont::Normal, true, content_);
            label->setFont(menuFont(12, QFont::Normal));
            group->addWidget(label);
            auto* control = new SegmentedControl({"1", "2", "3", "4"}, content_);
            control->setAccessibleName(name);
            control->setFixedWidth(124);
            // The handler outlives build(), so it takes the flag by value. Segments count from 0:
            // index 2 is the segment "3" and stores 3.
            control->onChosen([this, columns](int index) {
                if (columns) model_.chooseGridColumns(index + 1);
                else model_.chooseGridRows(index + 1);
            });
            group->addWidget(control);
            row->addLayout(group);
            return control;
        };
        columns_ = side(QStringLiteral("가로"), true);
        rows_ = side(QStringLiteral("세로"), false);
        total_ = C::text({}, 10, QFont::DemiBold, true, content_);
        total_->setFont(menuFont(10, QFont::DemiBold));
        row->addWidget(total_);
    } else {
        row->setSpacing(layout == CursorLayout::honeycomb ? 10 : 6);
        row->addWidget(stepper(content_));
        if (layout == CursorLayout::honeycomb) {
            auto* quick = new QHBoxLayout;
            quick->setSpacing(4);
            for (int count : InterfacePageModel::honeycombQuick) {
                const QString text = QString::number(count) + QStringLiteral("개");
                auto* button = new PressableButton(0.96, [this, count, text](QPainter& painter, const QRectF& frame) {
                    const bool dark = studioDark(*this);
                    // Compared at paint time, so a changed count needs a repaint of the button and
                    // no new button.
                    const bool chosen = InterfacePageModel::countShown(settings_.config(), CursorLayout::honeycomb) == count;
                    const QColor accent = accentColor(settings_.config().accent);
                    QColor fill = chosen ? accent : primaryColor(dark);
                    fill.setAlphaF(chosen ? (dark ? 0.20 : 0.12) : (dark ? 0.055 : 0.032));
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.fillPath(StudioShape::capsule(frame).path(), fill);
                    painter.setFont(menuFont(11, chosen ? QFont::DemiBold : QFont::Medium));
                    painter.setPen(chosen ? accent : studioColor(StudioPalette{dark}.secondaryInk()));
                    painter.drawText(frame, Qt::AlignCenter, text);
                }, content_);
                // Measured in the heavier font of the chosen state, so the button keeps its size
                // when the choice moves.
                const QFontMetrics metrics(menuFont(11, QFont::DemiBold));
                button->setMinimumSize(metrics.horizontalAdvance(text) + 14, metrics.height() + 6);
                button->setAccessibleName(text);
                button->setCursor(Qt::PointingHandCursor);
                QObject::connect(button, &QAbstractButton::clicked, this,
                                 [this, count] { model_.setCount(CursorLayout::honeycomb, count); });
                quick_.push_back(button);
                quick->addWidget(button);
            }
            row->addLayout(quick);
        }
    }
    row->addStretch(1);
    automatic_ = C::smallButton(QStringLiteral("자동"), content_);
    QObject::connect(automatic_, &QPushButton::clicked, this, [this] {
        // Read at the click and not captured, since the grid and the count layouts are reset
        // through different calls.
        const CursorLayout now = settings_.config().layout;
        if (now == CursorLayout::grid) model_.gridAuto();
        else model_.clearCount(now);
    });
    row->addWidget(automatic_);
    // A rebuild can come while this widget is already on screen, and a child created then starts
    // out hidden.
    content_->show();
}

QWidget* InterfaceItemLimits::stepper(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = hbox(box, 6);
    countLabel_ = C::text({}, 12, QFont::Normal, false, box);
    countLabel_->setFont(menuFont(12, QFont::Normal));
    row->addWidget(countLabel_);
    auto step = [this](int by) {
        const CursorLayout layout = settings_.config().layout;
        model_.setCount(layout, InterfacePageModel::countShown(settings_.config(), layout) + by);
    };
    auto* less = C::smallButton(QStringLiteral("−"), box);
    auto* more = C::smallButton(QStringLiteral("+"), box);
    less->setAccessibleName(QStringLiteral("줄이기"));
    more->setAccessibleName(QStringLiteral("늘리기"));
    for (QPushButton* button : {less, more}) button->setFixedWidth(26);
    QObject::connect(less, &QPushButton::clicked, this, [step] { step(-1); });
    QObject::connect(more, &QPushButton::clicked, this, [step] { step(+1); });
    less_ = less;
    more_ = more;
    row->addWidget(less);
    row->addWidget(more);
    return box;
}

void InterfaceItemLimits::sync() {
    const KestCore::InterfaceConfig& config = settings_.config();
    // Must come first: from here on the control pointers match the layout that the branches below
    // use.
    if (built_ != config.layout) build();
    const CursorLayout layout = config.layout;
    if (layout == CursorLayout::grid) {
        const InterfacePageModel::GridShown shown = InterfacePageModel::gridShown(config);
        // Segment indexes are one below the numbers: 3 columns and 2 rows select segments 2 and 1,
        // and the total reads 6.
        columns_->setCurrent(shown.columns - 1);
        rows_->setCurrent(shown.rows - 1);
        total_->setText(QString::number(shown.columns * shown.rows) + QStringLiteral("칸"));
        automatic_->setEnabled(InterfacePageModel::gridAutoEnabled(config));
        // The count controls below are null in the grid layout, so this return is required.
        return;
    }
    const std::int64_t count = InterfacePageModel::countShown(config, layout);
    countLabel_->setText(q(InterfacePageModel::countLabel(count)));
    // A stored count outside the range reads as stored; a step brings it back inside.
    less_->setEnabled(count > KestCore::MenuKit::minCount(layout));
    // A count at or above the maximum disables this button, while the other stays usable as long
    // as the count is above the minimum.
    more_->setEnabled(count < KestCore::MenuKit::maxCount(layout));
    for (PressableButton* button : quick_) button->update();
    automatic_->setEnabled(InterfacePageModel::countAutoEnabled(config, layout));
}

} // namespace Kestrand
