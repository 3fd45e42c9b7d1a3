#pragma once
// How many actions one page of the chosen layout shows: columns and rows for the grid, a
// count with quick choices for the honeycomb, a count for the others. Shows the stored record
// as it is and writes only when the user acts.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace Kestrand {

class PressableButton;
class SegmentedControl;

class InterfaceItemLimits final : public QWidget {
public:
    InterfaceItemLimits(KestCore::InterfacePageModel& model, const KestCore::InterfaceSettings& settings,
                        QWidget* parent = nullptr);

    // Follows the record: rebuilt for another layout, else its controls set without a word.
    void sync();

    SegmentedControl* columns() const { return columns_; }
    SegmentedControl* rows() const { return rows_; }
    QLabel* total() const { return total_; }
    QLabel* countLabel() const { return countLabel_; }
    QAbstractButton* less() const { return less_; }
    QAbstractButton* more() const { return more_; }
    const std::vector<PressableButton*>& quick() const { return quick_; }
    QPushButton* automatic() const { return automatic_; }

private:
    void build();
    QWidget* stepper(QWidget* parent);

    KestCore::InterfacePageModel& model_;
    const KestCore::InterfaceSettings& settings_;
    std::optional<KestCore::MenuKit::CursorLayout> built_;
    QWidget* content_ = nullptr;
    SegmentedControl* columns_ = nullptr;
    SegmentedControl* rows_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QAbstractButton* less_ = nullptr;
    QAbstractButton* more_ = nullptr;
    std::vector<PressableButton*> quick_;
    QPushButton* automatic_ = nullptr;
};

} // namespace Kestrand
