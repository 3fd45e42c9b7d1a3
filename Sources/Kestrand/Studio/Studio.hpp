#pragma once
// The root view of the workspace window: the sidebar, the workspace with the
// header bar and the chosen section, and the queue drawer while it is open.
// It owns the window's view state; the section itself is the desk's.
#include "Kestrand/Studio/FileChooser.hpp"
#include "Kestrand/Studio/StudioHeader.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"

#include "KestCore/Desk/StudioModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QShortcut;
class QStackedWidget;
class QVariantAnimation;

namespace KestCore {
class Desk;
class FolderWatcher;
} // namespace KestCore

namespace Kestrand {

class Studio : public QWidget {
public:
    using Files = std::vector<std::filesystem::path>;
    using Section = KestCore::StudioModel::Section;
    // Makes a section's view (or the drawer's) once, the first time it shows.
    using View = std::function<QWidget*(QWidget* parent)>;

    static constexpr int drawerWidth = 236;
    // Where a section's view starts, in the studio: past the sidebar, its rule and the
    // workspace padding, below the header bar and the stack's spacing.
    static constexpr QPoint sectionOrigin{StudioSidebar::width + 1 + 24, 22 + StudioHeader::barHeight + 14};

    struct Parts {
        // The file chooser; its files go to the desk.
        std::function<void()> pick;
        // The cursor menu at the pointer for these files.
        std::function<void(const Files&)> cursorMenu;
        // Applies a theme value to the application's windows.
        std::function<void(const std::string&)> onAppearanceChange;
        // The settings window at its shortcuts page.
        std::function<void()> openGestures;
        // The views of the sections built elsewhere; a section without one shows a placeholder.
        std::map<Section, View> sections;
        View queueDrawer;
        // The user defaults file ("layout", "appearance"); empty: the standard one.
        std::filesystem::path defaults;
        // Asked once per recipe and rebuild; empty: Recipe::available.
        std::function<bool(const KestCore::Recipe&)> available;
        // Where folders are chosen; empty: FileChooser::standard().
        std::shared_ptr<FileChooser> chooser;
        // The application's one watched folder; the watch section shows it. Empty: no such section.
        std::shared_ptr<KestCore::FolderWatcher> watcher;
        // The conversion section's cards and dock are made once its window has been painted, so
        // that a starting application shows its window without waiting for them.
        bool cardsAfterPaint = false;
    };

    Studio(KestCore::Desk& desk, KestCore::InterfaceSettings& settings, Parts parts, QWidget* parent = nullptr);
    ~Studio() override;

    // The studio a widget sits in (a section's host included), or none.
    static Studio* of(QWidget* widget);

    KestCore::Desk& desk() const { return desk_; }
    KestCore::InterfaceSettings& settings() const { return settings_; }
    const Parts& parts() const { return parts_; }
    KestCore::FolderWatcher* watcher() const { return parts_.watcher.get(); }

    // View state of the sections.
    const std::string& group() const { return group_; }
    void setGroup(std::string group);
    const std::string& search() const { return search_; }
    void setSearch(std::string search);
    std::string profileName;
    std::optional<std::string> installing;
    std::optional<std::string> hoveredRecipeID;
    const std::string& info() const { return info_; }
    void setInfo(std::string info);
    bool showQueue() const { return showQueue_; }
    // Opens or closes the drawer, with its 0.2 s ease-out unless motion is reduced.
    void setShowQueue(bool shown);
    bool drawerShown() const;
    // Whether the drawer is entering or leaving now.
    bool drawerMoving() const;

    // The stored user defaults.
    std::string layout() const;
    void setLayout(const std::string& layout);
    std::string theme() const;
    void setTheme(const std::string& theme);

    // The catalogue as the last rebuild saw it (the section shown, the window
    // activated, an install ended).
    const KestCore::StudioModel::Catalogue& catalogue() const { return *catalogue_; }
    void rebuildCatalogue();
    const std::vector<std::string>& groups() const;
    std::vector<const KestCore::Recipe*> shown() const;
    // Whether the recipe can run, as the last rebuild saw it (asked now for one outside the catalogue).
    bool available(const KestCore::Recipe& recipe) const;

    // Asks the user for a folder; `chosen` hears it, or none on cancel. Nothing else changes.
    void folder(FileChooser::Chosen chosen);
    // A JSON file to read, or where to write one under a proposed name, through the same chooser.
    void openJSON(FileChooser::Chosen chosen);
    void saveJSON(const std::string& name, FileChooser::Chosen chosen);

    StudioSidebar* sidebar() const { return sidebar_; }
    StudioHeader* header() const { return header_; }
    // The view of the section shown now.
    QWidget* sectionView() const;
    // The queue drawer, made when it first opens: none before.
    QWidget* drawer() const { return drawer_; }
    QColor accent() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void deskChanged();
    void refresh();
    QWidget* viewOf(Section section);
    std::optional<std::string> stored(const char* key) const;
    void store(const char* key, const std::string& value);
    void animateDrawer(bool open);
    void makeDrawer();
    // A show or an activation may have changed what can run; a catalogue built in this turn of the
    // event loop, or (on activation) not yet on screen, is still the one the window shows.
    void catalogueMayHaveChanged(bool activation);

    KestCore::Desk& desk_;
    KestCore::InterfaceSettings& settings_;
    Parts parts_;
    std::uint64_t deskToken_ = 0;
    KestCore::InterfaceSettings::Observation settingsObservation_;
    std::unique_ptr<KestCore::StudioModel::Catalogue> catalogue_;
    bool catalogueThisTurn_ = false;
    bool catalogueUnseen_ = false;

    std::string group_ = "이미지";
    std::string search_;
    std::string info_;
    bool showQueue_ = false;
    bool appeared_ = false;
    std::size_t jobCount_ = 0;
    KestCore::Recipe recipeSeen_;

    StudioSidebar* sidebar_ = nullptr;
    StudioHeader* header_ = nullptr;
    QStackedWidget* sections_ = nullptr;
    std::map<Section, QWidget*> views_;
    QLabel* infoLine_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QWidget* drawerRule_ = nullptr;
    QWidget* drawer_ = nullptr;
    QShortcut* open_ = nullptr;
    QVariantAnimation* drawerMotion_ = nullptr;
};

} // namespace Kestrand
