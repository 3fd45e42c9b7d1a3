#pragma once
// The interface page's "화면 고정" tab: a switch card per fixed surface, the sidebar's side while
// the sidebar is on, and the bottom dock's favourites in their order.
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace Kestrand {

class ToolSwitch;
namespace StudioControls {
class SymbolTile;
}

class InterfaceSurfacesTab final : public QWidget {
public:
    InterfaceSurfacesTab(KestCore::InterfacePageModel& model, KestCore::InterfaceSettings& settings,
                         QWidget* parent = nullptr);

    // Shows the record: switches and the side without a word, the favourite rows made again
    // when the list changed.
    void sync();

    ToolSwitch* surfaceSwitch(KestCore::FixedSurface surface) const { return switches_[std::size_t(surface)]; }
    QLabel* badge() const { return badge_; }
    QWidget* sideRow() const { return sideRow_; }
    QComboBox* side() const { return side_; }
    QPushButton* addFavourite() const { return add_; }
    QMenu* addMenu() const { return menu_; }
    // The shown favourites' rows, each with its id.
    struct Row {
        std::string id;
        QPushButton* forward = nullptr;
        QPushButton* remove = nullptr;
        StudioControls::SymbolTile* symbol = nullptr;
    };
    const std::vector<Row>& rows() const { return rows_; }

private:
    void fillMenu();
    void makeRows();

    KestCore::InterfacePageModel& model_;
    KestCore::InterfaceSettings& settings_;
    std::array<ToolSwitch*, 4> switches_{};
    QLabel* badge_ = nullptr;
    QWidget* sideRow_ = nullptr;
    QComboBox* side_ = nullptr;
    QPushButton* add_ = nullptr;
    QMenu* menu_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    std::vector<Row> rows_;
    std::vector<std::string> shownFavourites_;
    bool rowsMade_ = false;
};

} // namespace Kestrand
