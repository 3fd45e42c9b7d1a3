#pragma once
// The studio's conversion section: the drop zone, the collected files, the group
// chips, the search field and the layout switch above the cards of the recipes
// shown, with the floating dock at its foot. It keeps no state of its own: the
// files are the desk's, the group, search and layout the studio's.
#include "KestCore/Desk/StudioConvertModel.hpp"

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Kestrand {

class CardGrid;
class DropArea;
class PressableButton;
class RecipeCard;
class Studio;
class StudioDock;
class StudioEmptyState;

namespace StudioControls {
class MiddleLabel;
}

class ConversionSection final : public QWidget {
public:
    explicit ConversionSection(Studio& studio, QWidget* parent = nullptr);
    ~ConversionSection() override;

    // Shows the desk and the studio's view state as they are now.
    void refresh();

    // One collected file: its icon and name, move buttons with two files or more, remove.
    class FileRow;

    DropArea* dropArea() const { return drop_; }
    QWidget* filesCard() const { return filesCard_; }
    QLabel* filesHeader() const { return filesHeader_; }
    QAbstractButton* clearFiles() const { return clearFiles_; }
    // The rows as shown, top first.
    const std::vector<FileRow*>& fileRows() const { return rowsShown_; }
    // The group chips in the catalogue's group order; a chip is checked while selected.
    const std::vector<PressableButton*>& chips() const { return chips_; }
    PressableButton* chip(std::string_view group) const;
    QToolButton* groupMenu() const { return groupMenu_; }
    QLineEdit* searchField() const { return search_; }
    PressableButton* searchClear() const { return searchClear_; }
    // "격자" or "목록"; checked while selected.
    PressableButton* layoutButton(std::string_view title) const;
    QScrollArea* results() const { return results_; }
    StudioEmptyState* emptyState() const { return empty_; }
    // The card of a recipe shown now, else null.
    RecipeCard* card(std::string_view id) const;
    // None until the cards are made.
    StudioDock* dock() const { return dock_; }
    // The grid's columns at its width now.
    KestCore::StudioModel::GridColumns columns() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncFiles();
    void syncChips();
    void syncCards();
    void makeCardsSoon();
    void makeCards();
    void makeDock();
    void keepChoices();
    void chooseGroup(const std::string& group);
    RecipeCard* cardFor(const std::string& id);
    void hovered(const std::string& id, bool entered);
    void fileAction(const std::filesystem::path& file, int action);

    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    // The desk's revision() and jobsRevision() at its last change seen.
    std::pair<std::uint64_t, std::uint64_t> deskSeen_;

    DropArea* drop_ = nullptr;
    QColor zoneAccent_;
    QWidget* filesCard_ = nullptr;
    QLabel* filesHeader_ = nullptr;
    QAbstractButton* clearFiles_ = nullptr;
    QScrollArea* fileScroll_ = nullptr;
    QVBoxLayout* fileList_ = nullptr;
    std::vector<std::filesystem::path> filesShown_;
    bool filesSynced_ = false;
    std::map<std::filesystem::path, FileRow*> rows_;
    std::vector<FileRow*> rowsShown_;

    QWidget* chipRow_ = nullptr;
    std::vector<std::string> groupsShown_;
    std::vector<PressableButton*> chips_;
    QToolButton* groupMenu_ = nullptr;
    QLineEdit* search_ = nullptr;
    PressableButton* searchClear_ = nullptr;
    PressableButton* gridButton_ = nullptr;
    PressableButton* listButton_ = nullptr;

    QScrollArea* results_ = nullptr;
    QWidget* gridHost_ = nullptr;
    CardGrid* grid_ = nullptr;
    StudioEmptyState* empty_ = nullptr;
    // Made once per recipe and kept across changes of what is shown.
    std::map<std::string, RecipeCard*, std::less<>> cards_;
    std::vector<RecipeCard*> cardsShown_;
    // Until made (Studio::Parts::cardsAfterPaint), neither the cards, "nothing found" nor the dock show.
    bool cardsMade_ = true;
    bool cardsDue_ = false;
    StudioDock* dock_ = nullptr;

    // The quality and pixel bound last seen; a change seen while shown is stored.
    std::int64_t quality_ = 0;
    std::int64_t pixels_ = 0;
};

class ConversionSection::FileRow final : public QWidget {
public:
    FileRow(const std::filesystem::path& file, QWidget* parent);
    void apply(const KestCore::StudioModel::FileRowButtons& buttons);
    const std::filesystem::path& file() const { return file_; }
    StudioControls::MiddleLabel* name() const { return name_; }
    PressableButton* upButton() const { return up_; }
    PressableButton* downButton() const { return down_; }
    PressableButton* removeButton() const { return remove_; }

private:
    std::filesystem::path file_;
    StudioControls::MiddleLabel* name_;
    PressableButton* up_;
    PressableButton* down_;
    PressableButton* remove_;
};

} // namespace Kestrand
