/*
 * Builds the island's state chooser and two columns, one with the island box and one with a framed
 * box for the page's own example, and shows one column at a time. A chosen state passes through
 * the page's callback before it reaches the drag context and the island box. addColumns() must run
 * before showIsland(), which uses both columns unchecked. The chooser's handler captures this
 * object, so it must outlive the chooser.
 */
#include "Kestrand/Menu/Gallery/LayoutPreview.hpp"

#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

// The island box's fill and border around the layout example.
class PreviewFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        IslandPreviewBox::paintBox(painter, QRectF(rect()), studioDark(*this));
    }
};

} // namespace

LayoutPreview::LayoutPreview(KestCore::DragContext& context, std::function<bool(int)> chooseState)
    : context_(context), chooseState_(std::move(chooseState)) {}

void LayoutPreview::addStates(QHBoxLayout* header, QWidget* parent) {
    QStringList names;
    for (std::string_view name : KestCore::InterfacePageModel::previewStates)
        names << QString::fromUtf8(name.data(), qsizetype(name.size()));
    states_ = new SegmentedControl(names, parent);
    states_->setAccessibleName(QStringLiteral("미리보기 상태"));
    states_->setFixedWidth(192);
    states_->onChosen([this](int state) {
        // A state the page refuses changes neither the context nor the island box.
        if (!chooseState_(state)) return;
        context_.setIslandExpandedMore(state == IslandPreviewBox::extraRow);
        // The chooser can be built before addColumns() has made the box.
        if (islandBox_) islandBox_->setState(state);
    });
    header->addWidget(states_);
}

QVBoxLayout* LayoutPreview::addColumns(QVBoxLayout* column, QWidget* parent, KestCore::Desk& desk,
                                       KestCore::InterfaceSettings& settings, const Shape& shape) {
    // The request carries plain pointers, so context, desk and settings must outlive the island
    // box.
    FixedContentRequest request;
    request.context = &context_;
    request.desk = &desk;
    request.settings = &settings;
    islandColumn_ = new QWidget(parent);
    auto* islandStack = new QVBoxLayout(islandColumn_);
    islandStack->setContentsMargins(0, 0, 0, 0);
    islandBox_ = new IslandPreviewBox(request, shape.islandHeight, shape.islandNote, islandColumn_,
                                      shape.islandExtraRow);
    islandStack->addWidget(islandBox_);
    column->addWidget(islandColumn_);

    layoutColumn_ = new QWidget(parent);
    auto* layoutStack = vbox(layoutColumn_, shape.spacing);
    box_ = new PreviewFrame(layoutColumn_);
    // The fixed height keeps the widgets below in place when the page swaps the example inside.
    box_->setFixedHeight(shape.boxHeight);
    auto* boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(shape.boxMargin, shape.boxMargin, shape.boxMargin, shape.boxMargin);
    layoutStack->addWidget(box_);
    column->addWidget(layoutColumn_);
    return layoutStack;
}

void LayoutPreview::showIsland(bool island) {
    islandColumn_->setVisible(island);
    layoutColumn_->setVisible(!island);
}

} // namespace Kestrand
