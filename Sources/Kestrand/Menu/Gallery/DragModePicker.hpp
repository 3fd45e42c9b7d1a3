#pragma once
// The drag-mode page: nine buttons (the island and the eight menu layouts) that write the
// choice into the interface record at once, and a live preview of the choice on sample files,
// the real island on a drag context of the page's own or a menu that plays a pretend run.
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"
#include "KestCore/SystemKit/Settings/GalleryModel.hpp"
#include "Kestrand/Menu/Gallery/LayoutPreview.hpp"

#include <QWidget>

#include <filesystem>
#include <map>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace KestCore {
class Desk;
}

namespace Kestrand {

class IslandPreviewBox;
class MenuPreview;
class SegmentedControl;

class DragModePicker final : public QWidget {
public:
    struct Parts {
        // The user defaults file the menu editor's saved look is read from; empty: the standard one.
        std::filesystem::path defaults;
    };

    DragModePicker(KestCore::InterfaceSettings& settings, KestCore::Desk& desk, Parts parts = {},
                   QWidget* parent = nullptr);
    ~DragModePicker() override;

    KestCore::GalleryModel& model() { return model_; }
    // The page's own drag state; never the one of the real fixed surfaces.
    KestCore::DragContext& sampleContext() { return context_; }

    QAbstractButton* modeButton(KestCore::DragMode mode) const;
    QWidget* modeGrid() const;
    QLabel* title() const { return title_; }
    SegmentedControl* previewStates() const { return example_.states(); }
    SegmentedControl* samples() const { return samples_; }
    IslandPreviewBox* islandBox() const { return example_.islandBox(); }
    MenuPreview* preview() const { return preview_; }
    QWidget* previewBox() const { return example_.box(); }
    QLabel* caption() const { return caption_; }
    QLabel* overrideNote() const { return note_; }
    QAbstractButton* useDefaultLink() const { return link_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // How many menu previews were made so far.
    int previewBuilds() const { return builds_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class ModeGrid;
    QWidget* previewSection(QWidget* parent);
    void refresh();
    void refreshPreview();
    void sampleChanged();
    void updateNotchSample();
    KestCore::MenuKit::MenuLook previewLook() const;

    KestCore::InterfaceSettings& settings_;
    KestCore::Desk& desk_;
    Parts parts_;
    KestCore::GalleryModel model_;
    KestCore::DragContext context_;
    KestCore::InterfaceSettings::Observation observation_;
    LayoutPreview example_;

    QScrollArea* scroll_ = nullptr;
    ModeGrid* grid_ = nullptr;
    std::map<int, QAbstractButton*> buttons_; // -1: the island
    QLabel* title_ = nullptr;
    SegmentedControl* samples_ = nullptr;
    MenuPreview* preview_ = nullptr;
    QLabel* caption_ = nullptr;
    QWidget* noteRow_ = nullptr;
    QLabel* note_ = nullptr;
    QAbstractButton* link_ = nullptr;
    int builds_ = 0;
};

} // namespace Kestrand
