// test-label: one-look
// Every page of the settings window at its default size (860 wide at zoom 1, 1118 at 1.3) in
// Korean, English and Japanese, light and dark, with the drag-mode gallery, the menu editor and
// the engines page filled as the application fills them and one watched folder (its preset
// named at length): no page needs a sideways scroll bar or cuts its content at the right, and
// the sidebar shows every page's name whole. Pictures of each page go to
// build/test-artefacts/one-look/.
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/EnginesPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/ViewKit/ApplicationLook.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsPage.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::SettingsPage;
namespace fs = std::filesystem;

namespace {

// install() answers false and remove() does nothing, so a GestureMonitor can be built here without
// a hook on real input.
class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// What does not fit sideways in one scrolling area of a page: its name and by how much.
std::vector<std::string> overflows(QWidget* page) {
    QList<QScrollArea*> areas = page->findChildren<QScrollArea*>();
    // findChildren lists descendants only, so a page that is itself a scrolling area has to be
    // added by hand.
    if (auto* itself = qobject_cast<QScrollArea*>(page)) areas.push_back(itself);
    std::vector<std::string> found;
    for (QScrollArea* area : areas) {
        // An area on a hidden part of the page is skipped, as its size says nothing about what the
        // user sees. One without a widget has to be skipped too, since the next step dereferences
        // it.
        if (!area->isVisibleTo(page) || !area->widget()) continue;
        // Two measures, and the larger counts. The bar's range tells how far the area can scroll;
        // the second finds content squeezed below its minimum width, which is cut even where the
        // bar has no range. Content that needs 700 in a viewport of 650 gives 50; content that
        // needs 600 gives -50 there, and with a bar at 0 nothing is reported.
        const int over = std::max(area->horizontalScrollBar()->maximum(),
                                  area->widget()->minimumSizeHint().width() - area->viewport()->width());
        if (over > 0)
            found.push_back(area->metaObject()->className() + std::string(" ") + area->objectName().toStdString() +
                            " by " + std::to_string(over));
    }
    return found;
}

} // namespace

// The stores, models and kernel are built once and shared by the cases; the settings file, the
// root and the window are made anew for each case, because language, theme and zoom come from
// them.
TEST(SettingsPagesFit, NoPageScrollsSidewaysAtTheDefaultWidth) {
    useApplicationLook();
    KestTest::TempFolder temp;
    // Declared before the queue that takes its address, so it is destroyed after the queue and the
    // desk that uses it.
    QObject context;
    auto main = std::make_shared<QtMainQueue>(&context);
    KestCore::RecipeSetup::install();
    KestCore::Desk desk(KestCore::Desk::Setup{main, temp / "defaults.json", {}, {}});
    KestCore::InterfaceSettings interface(temp / "defaults.json", recipeCatalogue());
    // One manual clock for the monitor, its permission and the engines page: time stands still
    // unless someone moves it, so the pictures don't depend on how long the run takes.
    auto clock = std::make_shared<KestCore::ManualClock>();
    KestCore::GestureMonitor monitor(clock,
                                     std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return false; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{});
    auto libraryStore = std::make_shared<KestCore::LibraryStore>(temp / "library.json");
    // The watch page then shows its editor, with the picker of every preset; the user named one
    // of them at length.
    libraryStore->update([&](KestCore::Library& stored) {
        // The copy keeps the settings of the first preset, so the library must start with at least
        // one. Its new id sets it apart from the original and lets the watch rule point at the
        // long name.
        KestCore::Preset own = stored.presets.front();
        own.id = KestCore::makeUUID();
        own.builtIn = false;
        own.name = "出張先で撮った写真を小さくして共有フォルダへ送る（高画質・位置情報なし・日付順に並べ替え）";
        stored.presets.push_back(own);
        KestCore::WatchRule rule;
        rule.id = KestCore::makeUUID();
        rule.folder = (temp / "Photos").string();
        rule.presetID = own.id;
        stored.watchRules = {rule};
    });
    KestCore::LibraryModel library(libraryStore);
    KestCore::HistoryModel history;
    KestCore::CollectModel collect;
    std::shared_ptr<DonutEditorBridge> editor = DonutEditorBridge::create(libraryStore, menuLook(interface.config()));
    // What the kernel posts to its main queue stays there until runPending() is called, so the
    // test decides when the result of the engine check arrives.
    auto kernelMain = std::make_shared<KestCore::ManualMainQueue>();
    std::shared_ptr<AppKernel> kernel = KestTest::kernelIn(temp / "kernel", kernelMain);
    // The engines page lists the engines once the first check has come back.
    ASSERT_TRUE(kernelMain->waitForPending(1, KestCore::Seconds(120)));
    kernelMain->runPending();

    struct Case {
        const char* language;
        bool dark;
        double zoom;
        // The window's size at that zoom.
        int width, height;
    };
    // Three cases per language: light and dark at zoom 1, and light at 1.3, where 860 x 620
    // becomes 1118 x 806.
    std::vector<Case> cases;
    for (const char* language : KestTest::interfaceLanguages) {
        for (const bool dark : {false, true}) cases.push_back({language, dark, 1.0, 860, 620});
        cases.push_back({language, false, 1.3, 1118, 806});
    }
    for (const Case& c : cases) {
        const char* language = c.language;
        const bool dark = c.dark;
        // Names the case in failures, in its settings file and in its pictures: "ko", "ko-dark" or
        // "ko-zoom".
        const std::string shot = std::string(language) + (dark ? "-dark" : "") + (c.zoom != 1.0 ? "-zoom" : "");
        SCOPED_TRACE(shot);
        // Set before any widget of this case is built, and held until the case ends.
        const KestTest::InterfaceLanguage speaking(language);
        KestCore::AppSettings first;
        // The stored language has to agree with the one chosen above. value() throws if a test
        // language is not a raw value of AppLanguage.
        first.language = KestCore::fromRawValue<KestCore::AppLanguage>(language).value();
        first.theme.mode = dark ? KestCore::ThemeMode::dark : KestCore::ThemeMode::light;
        first.theme.zoom = c.zoom;
        // A file of its own for each case, so the store can't read what an earlier case left.
        const fs::path file = temp / ("settings-" + shot + ".json");
        KestCore::AppSettingsFile::save(first, file);
        KestCore::SettingsStore settings(file, [] { return KestCore::Json::object(); });
        SettingsPageBox box;
        SettingsRoot::Parts parts;
        parts.settings = &settings;
        parts.library = &library;
        parts.monitor = &monitor;
        parts.history = &history;
        parts.collect = &collect;
        // Fixed answers stand in for the system: no login entry, no list of running applications
        // and an empty list of installed ones.
        parts.general.loginStatus = [] { return AppPresence::LoginStatus::notRegistered; };
        parts.general.setLaunchAtLogin = [](bool) {};
        parts.general.setFileManagerEntry = [](bool) { return std::optional<std::string>(); };
        parts.shortcuts.running = [] {
            return std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>>();
        };
        parts.shortcuts.installed = [] { return std::vector<KestCore::DesktopOpen::DesktopApplication>(); };
        // The slots are functions that build a page under the parent they are given. The margins
        // take 40 pixels of the gallery's width, so they count in whether it fits.
        parts.slots.dragModes = [&](QWidget* parent) -> QWidget* {
            auto* page = new QWidget(parent);
            auto* pad = new QVBoxLayout(page);
            pad->setContentsMargins(20, 0, 20, 0);
            pad->addWidget(new DragModePicker(interface, desk, {}, page));
            return page;
        };
        // Each case gets a new view, but all of them show the one model of the shared bridge.
        parts.slots.donutEditor = [&](QWidget* parent) -> QWidget* {
            return new DonutEditorView(editor->sharedModel(), parent);
        };
        parts.slots.engines = [&](QWidget* parent) -> QWidget* { return new EnginesPage(*kernel, clock, parent); };
        auto* root = new SettingsRoot(std::move(parts), box);
        // Declared after the settings, the box and this case's other objects, so it is destroyed
        // before what the root refers to.
        Themed window(first.theme, root);
        window.resize(c.width, c.height);
        window.show();
        for (SettingsPage page : KestCore::settingsPages) {
            // The hint is the width the row asks for and width() what the layout gave it. This
            // comes after show(), because before it the rows have no real width.
            SettingsSidebarRow* row = root->row(page);
            EXPECT_LE(row->sizeHint().width(), row->width()) << "the sidebar cuts " << row->text().toStdString();
        }
        for (SettingsPage page : KestCore::settingsPages) {
            const std::string id(KestCore::settingsPageID(page));
            SCOPED_TRACE(id);
            box.setPage(page);
            // Layout requests are posted events, and handling one can post another, so a single
            // round could measure a page that is still settling.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            // Compared with an empty list rather than by its size, so that a failure prints which
            // areas overflow and by how much.
            EXPECT_EQ(overflows(root->content()), std::vector<std::string>());
            window.grab().save(QString::fromStdString(
                KestTest::artefact("one-look", "settings-" + id + "-" + shot + ".png").string()));
        }
    }
    // After the loop, when the windows whose engines pages refer to this kernel are gone.
    kernel->shutdown();
}
