#pragma once
// The merge order dialog: the files a merge is about to combine, in a list
// the user reorders, with the options that fit the kind of files listed.
// Everything it shows lives in the editor; the view lays it out and passes
// actions on. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Kestrand {

class MergeOrderModel;
class ToolChipGrid;
class ToolMiddleText;
class ToolSlider;
class ToolToggle;

class MergeOrderToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 270;
    static constexpr int rowSpacing = 12;
    static constexpr int numberWidth = 22;
    static constexpr int thumbSide = 40;
    static constexpr int thumbRadius = 6;
    static constexpr int gapLimit = 120;

    explicit MergeOrderToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);

    // The launcher's view for the merge order window kind.
    static void registerKind();

    const std::shared_ptr<KestCore::MergeOrderEditor>& editor() const { return editor_; }
    QListView* list() const { return list_; }
    // Redraws everything from the editor: after each change.
    void refresh() override;

protected:
    void appear() override;

private:
    std::shared_ptr<KestCore::MergeOrderEditor> editor_;
    bool refreshing_ = false;

    MergeOrderModel* model_ = nullptr;
    QListView* list_ = nullptr;
    ToolIconButton* up_ = nullptr;
    ToolIconButton* down_ = nullptr;
    ToolIconButton* remove_ = nullptr;
    ToolChipGrid* sortChips_ = nullptr;
    QWidget* imagesSection_ = nullptr;
    QButtonGroup* layout_ = nullptr;
    // One field, two meanings: equal widths stacked, equal heights side by side.
    ToolToggle* sameWidth_ = nullptr;
    ToolToggle* sameHeight_ = nullptr;
    ToolSlider* gap_ = nullptr;
    QPushButton* backgroundWell_ = nullptr;
    QWidget* musicSection_ = nullptr;
    ToolMiddleText* musicName_ = nullptr;
    QToolButton* musicClear_ = nullptr;
    QButtonGroup* loop_ = nullptr;
    QWidget* loopRow_ = nullptr;
    QWidget* pdfSection_ = nullptr;
    ToolToggle* bookmarks_ = nullptr;
    ToolToggle* fitPaper_ = nullptr;
    QPushButton* confirm_ = nullptr;

    void makeHeader();
    // The inspector: its sections, top to bottom.
    std::vector<QWidget*> makeInspector();
    // A titled group; `body` is where its content goes.
    QWidget* section(const char* titleKey, QVBoxLayout*& body);
    QWidget* makeSortSection();
    QWidget* makeImagesSection();
    QWidget* makeMusicSection();
    QWidget* makePdfSection();
    std::vector<QWidget*> makeFooter();
    void chooseBackground();
    void chooseMusic();
    void syncSelection();
};

} // namespace Kestrand
