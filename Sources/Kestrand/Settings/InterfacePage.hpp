#pragma once
// The studio's interface settings: the tab selector over three tabs, and on the first the drag
// mode (the island or one menu layout) with a live example for a sample file. Every control
// shows the stored record and writes it only when the user acts.
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"
#include "Kestrand/Menu/Gallery/LayoutPreview.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QScrollArea;

namespace KestCore {
class Desk;
}

namespace Kestrand {

class InterfaceItemLimits;
class InterfaceLookTab;
class InterfaceSurfacesTab;
class IslandPreviewBox;
class PressableButton;
class PreviewMenu;
class SegmentedControl;

class InterfacePage final : public QWidget {
public:
    struct Parts {
        // The user defaults file the preview reads "quality" from; empty: the standard one.
        std::filesystem::path defaults;
        // Opens the gesture settings.
        std::function<void()> openGestures;
    };

    // Follows the desk's saved presets and workflows from the start.
    InterfacePage(KestCore::InterfaceSettings& settings, KestCore::Desk& desk, Parts parts, QWidget* parent = nullptr);
    ~InterfacePage() override;

    // The presets and workflows the sample actions may offer.
    void setProfiles(std::vector<KestCore::Profile> profiles);

    KestCore::InterfacePageModel& model() { return model_; }
    KestCore::DragContext& sampleContext() { return context_; }
    std::vector<KestCore::DropAction> sampleActions() const;

    // Shows a tab by its title: exactly "드래그 메뉴" or "화면 고정", else personalisation.
    void showTab(const std::string& tab);
    SegmentedControl* tabs() const { return tabs_; }
    QWidget* tabView() const { return tabView_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // The drag-menu tab's parts, while it is shown.
    PressableButton* modeRow(KestCore::DragMode mode) const;
    QComboBox* sampleChooser() const { return sampleChooser_; }
    SegmentedControl* previewStates() const { return example_ ? example_->states() : nullptr; }
    IslandPreviewBox* islandBox() const { return example_ ? example_->islandBox() : nullptr; }
    PreviewMenu* preview() const { return preview_; }
    QWidget* previewBox() const { return example_ ? example_->box() : nullptr; }
    QFrame* choices() const { return choices_; }
    QLabel* selectionLine() const { return selectionLine_; }
    QLabel* title() const { return title_; }
    // The layout's item limits, while the layout example shows.
    InterfaceItemLimits* itemLimits() const { return itemLimits_; }
    // The other two tabs, while shown.
    InterfaceSurfacesTab* surfacesTab() const { return surfaces_; }
    InterfaceLookTab* lookTab() const { return look_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void makeTab();
    QWidget* dragMenuTab();
    void refresh();
    void refreshPreview();
    void sampleChanged();
    void openChoices();
    QColor accent() const;

    KestCore::InterfaceSettings& settings_;
    KestCore::Desk& desk_;
    Parts parts_;
    KestCore::InterfacePageModel model_;
    KestCore::DragContext context_;
    std::vector<KestCore::Profile> profiles_;
    KestCore::InterfaceSettings::Observation observation_;
    std::uint64_t deskToken_ = 0;

    SegmentedControl* tabs_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* tabView_ = nullptr;

    std::map<int, PressableButton*> rows_; // -1: the island
    QLabel* title_ = nullptr;
    QComboBox* sampleChooser_ = nullptr;
    std::unique_ptr<LayoutPreview> example_; // while the drag-menu tab shows
    PreviewMenu* preview_ = nullptr;
    QFrame* choices_ = nullptr;
    QLabel* selectionLine_ = nullptr;
    InterfaceItemLimits* itemLimits_ = nullptr;
    InterfaceSurfacesTab* surfaces_ = nullptr;
    InterfaceLookTab* look_ = nullptr;
};

} // namespace Kestrand
