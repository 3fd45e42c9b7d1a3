#pragma once
// The example beside a drag-menu choice, as the gallery and the interface page show it: the
// island's state chooser in the header, the island box while the island is the choice, and
// the framed layout example otherwise.
#include "Kestrand/Surfaces/FixedContent.hpp"

#include <QString>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace Kestrand {

class IslandPreviewBox;
class SegmentedControl;

class LayoutPreview {
public:
    struct Shape {
        int islandHeight = 0;
        int islandExtraRow = 0;
        QString islandNote;
        int boxHeight = 0;
        int boxMargin = 0;
        int spacing = 0; // in the layout example's column
    };

    // `chooseState` says whether the page's model took the state the chooser offers.
    LayoutPreview(KestCore::DragContext& context, std::function<bool(int)> chooseState);

    // The state chooser, at the end of `header`.
    void addStates(QHBoxLayout* header, QWidget* parent);
    // The island's column, its island over the context, and the layout example's under
    // `column`; the box is the first item of the returned stack, and what the page adds below
    // it follows.
    QVBoxLayout* addColumns(QVBoxLayout* column, QWidget* parent, KestCore::Desk& desk,
                            KestCore::InterfaceSettings& settings, const Shape& shape);
    void showIsland(bool island);

    SegmentedControl* states() const { return states_; }
    IslandPreviewBox* islandBox() const { return islandBox_; }
    QWidget* islandColumn() const { return islandColumn_; }
    QWidget* layoutColumn() const { return layoutColumn_; }
    // The frame the layout example sits in.
    QWidget* box() const { return box_; }

private:
    KestCore::DragContext& context_;
    std::function<bool(int)> chooseState_;
    SegmentedControl* states_ = nullptr;
    QWidget* islandColumn_ = nullptr;
    IslandPreviewBox* islandBox_ = nullptr;
    QWidget* layoutColumn_ = nullptr;
    QWidget* box_ = nullptr;
};

} // namespace Kestrand
