/*
 * Builds the frame of a tool window as one column without gaps: header bar, hairline, body row
 * and, when there are footer items, a second hairline and the footer bar. The constructor does all
 * the work and takes the widgets of `parts` into its own tree; the accessors only hand out what it
 * made. Both bars come from bar(), which turns null entries into flexible space. In the body the
 * main widget takes the spare width, while the inspector keeps a fixed one.
 */
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

ToolDivider::ToolDivider(Qt::Orientation orientation, const char* name, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    // Only the thickness is fixed; the length follows the layout the line sits in.
    if (orientation == Qt::Horizontal) setFixedHeight(1);
    else setFixedWidth(1);
}

void ToolDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), toolHairline(*this)); }

namespace {

// Lays the items left to right, centred in the bar's fixed height. With {label, null, button} the
// label stays at the left and the button goes to the right.
QWidget* bar(const char* name, int height, int margin, int spacing, const std::vector<QWidget*>& items,
             QWidget* parent) {
    auto* made = new QWidget(parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setFixedHeight(height);
    made->setBackgroundRole(QPalette::Window);
    made->setAutoFillBackground(true);
    auto* row = hbox(made, spacing, {margin, 0, margin, 0});
    // An item with a stretch of its own (a notice that wraps) takes the room the flexible space would.
    const bool stretches = std::any_of(items.begin(), items.end(),
                                       [](QWidget* item) { return item && item->sizePolicy().horizontalStretch() > 0; });
    for (QWidget* item : items) {
        if (item) row->addWidget(item, item->sizePolicy().horizontalStretch(), Qt::AlignVCenter);
        else row->addStretch(stretches ? 0 : 1);
    }
    return made;
}

} // namespace

ToolScaffold::ToolScaffold(double inspectorWidth, Parts parts, QWidget* parent) : QWidget(parent) {
    setMinimumSize(minimum);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    auto* column = vbox(this, 0);

    headerBar_ = bar("toolHeaderBar", headerHeight, headerMargin, headerSpacing, parts.header, this);
    column->addWidget(headerBar_);
    column->addWidget(new ToolDivider(Qt::Horizontal, "toolHeaderDivider", this));

    // The row belongs to no widget until the column takes it below, so its widgets are given the
    // scaffold as parent here.
    auto* body = hbox(nullptr, 0);
    main_ = parts.main ? parts.main : new QWidget(this);
    main_->setParent(this);
    main_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    body->addWidget(main_, 1);
    if (!parts.inspector.empty()) {
        body->addWidget(new ToolDivider(Qt::Vertical, "toolInspectorDivider", this));
        inspector_ = new QScrollArea(this);
        inspector_->setObjectName(QStringLiteral("toolInspector"));
        inspector_->setFrameShape(QFrame::NoFrame);
        inspector_->setFixedWidth(static_cast<int>(std::lround(inspectorWidth)));
        inspector_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        inspector_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Sizes the content to the viewport; without this it would keep its own size hint and not
        // fill the column.
        inspector_->setWidgetResizable(true);
        inspector_->setBackgroundRole(QPalette::Window);
        auto* content = new QWidget;
        content->setBackgroundRole(QPalette::Window);
        content->setAutoFillBackground(true);
        auto* items = vbox(content, inspectorSpacing, {inspectorMargin, inspectorMargin, inspectorMargin, inspectorMargin});
        for (QWidget* item : parts.inspector)
            // The column's whole width: chips and sliders share it out, and their texts fit in every language.
            if (item) items->addWidget(item);
        // Takes up the height left over, so a short list of items stays at the top.
        items->addStretch(1);
        inspector_->setWidget(content);
        // The foot stays outside the scroll area: both are stacked in one side widget, where the
        // scroll area takes the spare height. The foot's top margin is 18 / 2 = 9, its others 16.
        if (parts.inspectorFoot) {
            auto* side = new QWidget(this);
            side->setBackgroundRole(QPalette::Window);
            side->setAutoFillBackground(true);
            auto* stack = vbox(side, 0);
            inspector_->setParent(side);
            stack->addWidget(inspector_, 1);
            auto* foot = new QWidget(side);
            auto* footLayout = new QVBoxLayout(foot);
            footLayout->setContentsMargins(inspectorMargin, inspectorSpacing / 2, inspectorMargin, inspectorMargin);
            parts.inspectorFoot->setParent(foot);
            footLayout->addWidget(parts.inspectorFoot);
            stack->addWidget(foot);
            body->addWidget(side);
        } else {
            body->addWidget(inspector_);
        }
    }
    column->addLayout(body, 1);

    if (!parts.footer.empty()) {
        column->addWidget(new ToolDivider(Qt::Horizontal, "toolFooterDivider", this));
        footerBar_ = bar("toolFooterBar", footerHeight, footerMargin, footerSpacing, parts.footer, this);
        column->addWidget(footerBar_);
    }
}

} // namespace Kestrand
