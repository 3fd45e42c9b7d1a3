#pragma once
// The settings window's content: the sidebar of the twelve pages in four
// groups, and the current page under its title. Pages are made when first
// shown and kept. Main thread only.
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/SettingsPageParts.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"

#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Settings/SettingsPage.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QLabel;
class QStackedWidget;

namespace KestCore {
class CollectModel;
class GestureMonitor;
class HistoryModel;
class LibraryModel;
class SettingsStore;
} // namespace KestCore

namespace Kestrand {

class PressableRowStyle;

// The page a settings window shows; it outlives the window's content, so a
// window shown again returns to the page it was left on.
class SettingsPageBox final : public KestCore::Observable {
public:
    KestCore::SettingsPage page() const { return page_; }
    // Tells the subscribers only when the page changes.
    void setPage(KestCore::SettingsPage page);

private:
    KestCore::SettingsPage page_ = KestCore::SettingsPage::home;
};

// The sidebar's fill: a blue-grey, darker under a dark scheme.
QColor sidebarFill(bool dark);

// What a slot shows while nothing fills it: a dashed square over "coming soon".
QWidget* slotPlaceholder(QWidget* parent);

// One page of the sidebar: its symbol and title, highlighted while it is the current page.
class SettingsSidebarRow final : public QAbstractButton {
public:
    SettingsSidebarRow(KestCore::SettingsPage page, QWidget* parent);
    ~SettingsSidebarRow() override;

    KestCore::SettingsPage page() const { return page_; }
    bool current() const { return current_; }
    void setCurrent(bool current);
    // The title again, in the interface language of now.
    void retitle();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KestCore::SettingsPage page_;
    bool current_ = false;
    std::unique_ptr<PressableRowStyle> style_;
};

class SettingsRoot final : public QWidget, public ThemeFollower {
public:
    // The models the pages follow (they outlive the root) and what the application supplies.
    struct Parts {
        KestCore::SettingsStore* settings = nullptr;
        // The presets, families and watch pages' library; its failed writes show as an alert.
        KestCore::LibraryModel* library = nullptr;
        KestCore::GestureMonitor* monitor = nullptr;
        KestCore::HistoryModel* history = nullptr;
        KestCore::CollectModel* collect = nullptr;
        HomeActions home;
        SettingsSlots slots;
        SettingsActions actions;
        // The general and shortcuts pages' reach into the system.
        GeneralPage::Parts general;
        ShortcutsPage::Parts shortcuts;
        // The presets page's removal question and folder chooser.
        PresetsPage::Parts presets = PresetsPage::Parts::standard();
    };

    SettingsRoot(Parts parts, SettingsPageBox& page, QWidget* parent = nullptr);
    ~SettingsRoot() override;

    SettingsSidebarRow* row(KestCore::SettingsPage page) const;
    QWidget* sidebar() const { return sidebar_; }
    QLabel* header() const { return header_; }
    QLabel* title() const { return title_; }
    // Shown only while gestures are paused: the note and its text.
    QWidget* pausedNote() const { return pausedNote_; }
    QLabel* pausedLabel() const { return paused_; }
    // The current page's view.
    QWidget* content() const;
    // The alert of a failed library write while it shows.
    QMessageBox* persistenceAlert() const { return alert_; }
    // A page's view, made if it was never shown.
    QWidget* pageView(KestCore::SettingsPage page);
    void themeChanged() override;

private:
    QWidget* makePage(KestCore::SettingsPage page);
    void showCurrent();
    void followSettings();
    void followLibrary();
    void retranslate();

    Parts parts_;
    SettingsPageBox& box_;
    std::vector<SettingsSidebarRow*> rows_;
    QWidget* sidebar_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* pausedNote_ = nullptr;
    QLabel* pausedMark_ = nullptr;
    QLabel* paused_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::map<KestCore::SettingsPage, QWidget*> pages_;
    std::uint64_t boxToken_ = 0;
    std::uint64_t settingsToken_ = 0;
    std::uint64_t libraryToken_ = 0;
    QPointer<QMessageBox> alert_;
};

} // namespace Kestrand
