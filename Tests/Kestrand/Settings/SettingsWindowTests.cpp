// test-label: settingswindow
// The settings window offscreen: its sidebar and pages over real stores in a temporary
// folder, and the controller's sizes, page box and close button. Pictures in ko, en and ja
// go to build/test-artefacts/settingswindow/.
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Settings/PresetForm.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"

#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Files/Resources.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/RunningConversion.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace Kestrand;
using KestCore::SettingsPage;
namespace fs = std::filesystem;

namespace {

// The permission in Bed is granted, so it is this refusal to install that keeps the monitor off
// the real input.
class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// The window's models over files of a temporary folder.
struct Bed {
    // The window's saved frame goes to the user defaults of this home.
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    // Members are initialised in the order they are declared, and the monitor below takes this
    // clock, so it has to stay above it.
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    KestCore::GestureMonitor monitor{clock,
                                     std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{}};
    // Held by pointer, like the library store and model, because the constructor has to write the
    // settings file before the store opens it.
    std::unique_ptr<KestCore::SettingsStore> settings;
    std::shared_ptr<KestCore::LibraryStore> store;
    std::unique_ptr<KestCore::LibraryModel> library;
    KestCore::HistoryModel history;
    KestCore::CollectModel collect;
    // The page shown now, shared by the test and the root: setting it here moves the root, and a
    // click on a row changes it here.
    SettingsPageBox box;

    // Writes a settings file as an earlier run would have left it, then opens the store on it. The
    // stored function changes the settings before they are written; without one the defaults
    // apply, apart from the language.
    explicit Bed(const std::function<void(KestCore::AppSettings&)>& stored = {}) {
        KestCore::AppSettings first;
        // The store sets the interface language: the one the test chose.
        first.language = KestCore::fromRawValue<KestCore::AppLanguage>(KestCore::L10n::language())
                             .value_or(KestCore::AppLanguage::auto_);
        // Runs after the language is set, so a test could still replace it.
        if (stored) stored(first);
        KestCore::AppSettingsFile::save(first, temp / "settings.json");
        settings = std::make_unique<KestCore::SettingsStore>(temp / "settings.json",
                                                             [] { return KestCore::Json::object(); });
        store = std::make_shared<KestCore::LibraryStore>(temp / "library.json");
        library = std::make_unique<KestCore::LibraryModel>(store);
    }

    // Gives the root plain pointers to members of this Bed, so the Bed must outlive the root. A
    // caller may fill slots or replace entries in the result before moving it on.
    SettingsRoot::Parts parts() {
        SettingsRoot::Parts parts;
        parts.settings = settings.get();
        parts.library = library.get();
        parts.monitor = &monitor;
        parts.history = &history;
        parts.collect = &collect;
        // Nothing of the system is reached from these tests.
        parts.general.loginStatus = [] { return AppPresence::LoginStatus::notRegistered; };
        parts.general.setLaunchAtLogin = [](bool) {};
        parts.general.setFileManagerEntry = [](bool) { return std::optional<std::string>(); };
        parts.shortcuts.running = [] { return std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>>(); };
        parts.shortcuts.installed = [] { return std::vector<KestCore::DesktopOpen::DesktopApplication>(); };
        // Never calls back, as if the user had chosen nothing.
        parts.shortcuts.chooseEntry = [](QWidget*, std::function<void(const fs::path&)>) {};
        parts.shortcuts.entry = [](const fs::path&) { return std::optional<KestCore::DesktopOpen::DesktopApplication>(); };
        return parts;
    }

    // Loads the file again instead of asking the store, so a test sees what has reached the disk
    // and not what is only in memory.
    KestCore::AppSettings stored() const {
        return KestCore::AppSettingsFile::load(temp / "settings.json", [] { return KestCore::Json::object(); })
            .settings;
    }
};

// The root in a theme, as the window holds it.
struct ShownRoot {
    std::unique_ptr<Themed> themed;
    SettingsRoot* root;
    // The root shares the page box of the Bed, so a ShownRoot has to be declared after its Bed.
    // The theme goes straight to Themed and is not read from the settings of the Bed: a test that
    // wants a zoom or dark mode passes it here.
    ShownRoot(Bed& bed, SettingsRoot::Parts parts, KestCore::ThemeSettings theme = {}) {
        root = new SettingsRoot(std::move(parts), bed.box);
        themed = std::make_unique<Themed>(theme, root);
        themed->resize(860, 620);
        themed->show();
        // Lets the layout run once, so that sizes and positions can be read right after
        // construction.
        QApplication::processEvents();
    }
};

// The text in the language of the moment, for tests that don't fix one.
QString text(const std::string& key) { return QString::fromStdString(KestCore::L10n::t(key)); }

// The pixel size a font asks for (menuFont gives sizes as points of the screen's dpi).
double pixels(const QFont& font) {
    // Points are 1/72 inch: 16.5 points at 96 dpi are 16.5 * 96 / 72 = 22 pixels. Without a
    // screen, or with one that reports no dpi, 96 is used. A font sized in pixels has a point size
    // of -1 and would come out negative, so this serves only fonts sized in points.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    return font.pointSizeF() * dpi / 72.0;
}

void save(QWidget& widget, const std::string& name) {
    widget.grab().save(QString::fromStdString(KestTest::artefact("settingswindow", name).string()));
}

} // namespace

// The table is the expected sidebar from top to bottom, so a page that is added, moved or renamed
// has to change here as well.
TEST(SettingsPage, TheTwelvePagesNameTheirSymbolTitleAndGroup) {
    struct Case {
        SettingsPage page;
        const char* id;
        const char* symbol;
        int group;
    };
    const Case cases[] = {
        {SettingsPage::home, "home", "house", 1},
        {SettingsPage::history, "history", "clock.arrow.circlepath", 1},
        {SettingsPage::general, "general", "gearshape", 2},
        {SettingsPage::shortcuts, "shortcuts", "command", 2},
        {SettingsPage::dragModes, "dragModes", "square.grid.3x3", 3},
        {SettingsPage::donut, "donut", "circle.circle", 3},
        {SettingsPage::presets, "presets", "slider.horizontal.3", 3},
        {SettingsPage::families, "families", "square.grid.2x2", 3},
        {SettingsPage::watch, "watch", "folder.badge.gearshape", 3},
        {SettingsPage::theme, "theme", "paintpalette", 4},
        {SettingsPage::engines, "engines", "cpu", 4},
        {SettingsPage::about, "about", "info.circle", 4},
    };
    // Stops the test on a different count, because the loop indexes both lists with the same i.
    ASSERT_EQ(std::size(cases), KestCore::settingsPages.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(KestCore::settingsPages[i], c.page) << "sidebar order at " << i;
        EXPECT_EQ(KestCore::settingsPageID(c.page), c.id);
        // The way back from the id, so that an id that was written down leads to the same page.
        EXPECT_EQ(KestCore::settingsPage(c.id), c.page);
        EXPECT_EQ(KestCore::settingsPageSymbol(c.page), c.symbol);
        EXPECT_EQ(KestCore::settingsPageGroup(c.page), c.group) << c.id;
        EXPECT_EQ(KestCore::settingsPageTitleKey(c.page), std::string("settings.") + c.id);
        // Every symbol draws, and every title is a text of each language.
        EXPECT_NE(IconTable::find(c.symbol), nullptr) << c.symbol;
        // A text that equals its key counts as untranslated; for home the key is "settings.home".
        for (const char* language : KestTest::interfaceLanguages) {
            KestTest::InterfaceLanguage in(language);
            EXPECT_NE(KestCore::L10n::t(KestCore::settingsPageTitleKey(c.page)), KestCore::settingsPageTitleKey(c.page))
                << language << " " << c.id;
        }
    }
    // Ids match exactly: the empty string, another case, a trailing space and the bare key prefix
    // all give no page.
    for (const char* other : {"", "Home", "settings", "home ", "dragmodes"})
        EXPECT_FALSE(KestCore::settingsPage(other).has_value()) << other;
}

// Changes the page in both ways, by a click on a row and through the page box, and expects the
// highlight, the title and the content to follow.
TEST(SettingsRoot, ARowMovesTheHighlightTitleAndPageTogether) {
    KestTest::InterfaceLanguage english("en");
    Bed bed;
    ShownRoot shown(bed, bed.parts());
    SettingsRoot& root = *shown.root;
    EXPECT_EQ(bed.box.page(), SettingsPage::home);
    EXPECT_TRUE(root.row(SettingsPage::home)->current());
    EXPECT_EQ(root.title()->text(), "Home");
    EXPECT_NE(dynamic_cast<HomeView*>(root.content()), nullptr);

    // A real click, so the row's own handling of the mouse is part of what is tried.
    QTest::mouseClick(root.row(SettingsPage::families), Qt::LeftButton);
    EXPECT_EQ(bed.box.page(), SettingsPage::families);
    EXPECT_EQ(root.title()->text(), "Families");
    // Goes through all the rows, so a highlight left behind on Home would be noticed as well.
    for (SettingsPage page : KestCore::settingsPages)
        EXPECT_EQ(root.row(page)->current(), page == SettingsPage::families) << KestCore::settingsPageID(page);
    // Kept for the comparison at the end: the same pointer after a detour over About means the
    // view was reused and not built again, so its state survives.
    QWidget* families = root.content();
    EXPECT_EQ(root.content()->objectName(), QString()) << "a real page, not the placeholder";
    // Back and forth keeps the page's view.
    bed.box.setPage(SettingsPage::about);
    EXPECT_EQ(root.title()->text(), "About");
    bed.box.setPage(SettingsPage::families);
    EXPECT_EQ(root.content(), families);
}

TEST(SettingsRoot, AnEditRequestOpensTheEditorOnThePresetsPage) {
    KestTest::InterfaceLanguage english("en");
    Bed bed;
    ShownRoot shown(bed, bed.parts());
    // As the application's edit request does: the preset first, then the page.
    const KestCore::Preset preset = bed.library->presets().front();
    bed.library->setEditingPreset(preset);
    bed.box.setPage(SettingsPage::presets);
    // Gives the page a turn of the event loop before its editor is looked for.
    QApplication::processEvents();
    auto* page = dynamic_cast<PresetsPage*>(shown.root->content());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->editor(), nullptr);
    // Nothing has been edited yet, so the draft and the original it is compared with are both
    // still the preset.
    EXPECT_EQ(page->editor()->draft(), preset);
    EXPECT_EQ(page->editor()->original(), preset);
    save(*shown.themed, "presets-en.png");
    // Leaving the editor must also clear the library's request, or the preset would still count as
    // being edited.
    page->editor()->reject();
    EXPECT_FALSE(bed.library->editingPreset());
}

TEST(SettingsRoot, EmptySlotsShowThePlaceholderAndFilledOnesTheirView) {
    KestTest::InterfaceLanguage english("en");
    Bed bed;
    SettingsRoot::Parts parts = bed.parts();
    // Counts how often the slot's function is called; after the first visit to the page it must be
    // exactly one.
    int made = 0;
    parts.slots.dragModes = [&made](QWidget* parent) {
        ++made;
        auto* view = new QLabel("gallery", parent);
        view->setObjectName("gallery");
        return view;
    };
    ShownRoot shown(bed, std::move(parts));
    SettingsRoot& root = *shown.root;
    // bed.parts() fills neither of these slots, so both pages have to fall back to the
    // placeholder.
    for (SettingsPage empty : {SettingsPage::engines, SettingsPage::donut}) {
        bed.box.setPage(empty);
        ASSERT_NE(root.row(empty), nullptr) << "listed though empty";
        QWidget* page = root.content();
        ASSERT_EQ(page->objectName(), "slotPlaceholder") << KestCore::settingsPageID(empty);
        EXPECT_EQ(page->findChild<QLabel*>("slotText")->text(), "This page is coming soon.");
        EXPECT_FALSE(page->findChild<QLabel*>("slotMark")->pixmap().isNull());
        // Centred in the detail area.
        const QLabel* label = page->findChild<QLabel*>("slotText");
        // The centre of the label in the page's coordinates, as the label may sit inside other
        // widgets. Across, it may be 4 pixels off; down, the tolerance is 40, as the mark is on
        // the page as well.
        const QPoint middle = label->mapTo(page, label->rect().center());
        EXPECT_NEAR(middle.x(), page->width() / 2, 4);
        EXPECT_NEAR(middle.y(), page->height() / 2, 40);
    }
    save(*shown.themed, "engines-placeholder-en.png");
    bed.box.setPage(SettingsPage::dragModes);
    EXPECT_EQ(root.content()->objectName(), "gallery");
    EXPECT_EQ(made, 1);
    // The slot's view fills the whole detail below the title.
    EXPECT_EQ(root.content()->size(), root.content()->parentWidget()->size());
}

TEST(SettingsRoot, ThePausedNoteFollowsTheSettingsAtOnce) {
    KestTest::InterfaceLanguage english("en");
    // Paused in the file before the store opens, so the first check covers the state at start and
    // the later ones the changes while the window is open.
    Bed bed([](KestCore::AppSettings& s) { s.gesturesPaused = true; });
    ShownRoot shown(bed, bed.parts());
    SettingsRoot& root = *shown.root;
    EXPECT_TRUE(root.pausedNote()->isVisible());
    EXPECT_EQ(root.pausedLabel()->text(), "Gestures are paused");
    // At the bottom of the sidebar, under the last row.
    EXPECT_GT(root.pausedNote()->y(), root.row(SettingsPage::about)->geometry().bottom());
    save(*shown.themed, "paused-en.png");
    // No events are processed between this update and the check, so the note has to follow within
    // update() itself. A change that was posted for later would fail here.
    bed.settings->update([](KestCore::AppSettings& s) { s.gesturesPaused = false; });
    EXPECT_FALSE(root.pausedNote()->isVisible());
    bed.settings->update([](KestCore::AppSettings& s) { s.gesturesPaused = true; });
    EXPECT_TRUE(root.pausedNote()->isVisible());
}

TEST(SettingsRoot, ShowHistoryFromHomeSwitchesThePageBeforeTheHomesOwnStep) {
    Bed bed;
    SettingsRoot::Parts parts = bed.parts();
    std::vector<SettingsPage> seen;
    // Notes which page the box holds at the moment Home's own step runs. If that step came before
    // the switch, the list would hold home instead of history.
    parts.home.showHistory = [&] { seen.push_back(bed.box.page()); };
    ShownRoot shown(bed, std::move(parts));
    // The window opens on Home, so the first content is the Home view.
    auto* home = dynamic_cast<HomeView*>(shown.root->content());
    ASSERT_NE(home, nullptr);
    ASSERT_NE(home->showAllButton(), nullptr);
    home->showAllButton()->click();
    EXPECT_EQ(seen, std::vector<SettingsPage>{SettingsPage::history});
    // No language is fixed here, so the expected title is looked up rather than written out.
    EXPECT_EQ(shown.root->title()->text(), text("settings.history"));
}

// Only the title follows the zoom: 22 * 1.3 = 28.6 and 22 * 0.9 = 19.8 pixels, while the header
// stays at 15 and the sidebar at 190.
TEST(SettingsRoot, TheTitleGrowsWithTheZoomAndTheHeaderKeepsItsSize) {
    struct Case {
        double zoom;
        double title;
    };
    for (const Case c : {Case{1.0, 22.0}, Case{1.3, 28.6}, Case{0.9, 19.8}}) {
        Bed bed;
        KestCore::ThemeSettings theme;
        theme.zoom = c.zoom;
        ShownRoot shown(bed, bed.parts(), theme);
        // The size goes through points and back, so a small rounding error is allowed for.
        EXPECT_NEAR(pixels(shown.root->title()->font()), c.title, 0.05) << c.zoom;
        EXPECT_NEAR(pixels(shown.root->header()->font()), 15.0, 0.05) << c.zoom;
        EXPECT_GE(shown.root->title()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(shown.root->sidebar()->width(), 190) << "the sidebar is not zoomed";
    }
}

TEST(SettingsRoot, PicturesInEachLanguageAndScheme) {
    for (const char* language : KestTest::interfaceLanguages) {
        KestTest::InterfaceLanguage in(language);
        for (const auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            // Paused, so the pictures show the note at the foot of the sidebar as well.
            Bed bed([](KestCore::AppSettings& s) { s.gesturesPaused = true; });
            KestCore::ThemeSettings theme;
            theme.mode = mode;
            ShownRoot shown(bed, bed.parts(), theme);
            const bool dark = mode == KestCore::ThemeMode::dark;
            // The sample below is 5 pixels from the left edge and 150 below the middle: at a
            // height of 620 that is y = 310 + 150 = 460. A sidebar with more or taller rows could
            // reach that spot, and the sample would then have to move.
            const QImage picture = shown.themed->grab().toImage();
            // The sidebar's own fill at its foot, clear of rows and the note.
            EXPECT_EQ(picture.pixelColor(5, picture.height() / 2 + 150).rgb(), sidebarFill(dark).rgb()) << language;
            const std::string name = std::string("home-") + language + (dark ? "-dark" : "") + ".png";
            picture.save(QString::fromStdString(KestTest::artefact("settingswindow", name).string()));
            bed.box.setPage(SettingsPage::general);
            QApplication::processEvents();
            save(*shown.themed, std::string("general-") + language + (dark ? "-dark" : "") + ".png");
        }
    }
}

// Follows one window through its life: not there, shown, shrunk, shown on another page, closed and
// shown again. The window and its content have to be the same ones throughout.
TEST(SettingsWindowController, TheWindowIsMadeOnceAtItsZoomedSize) {
    struct Case {
        double zoom;
        QSize size;
    };
    // The base of 860 x 620 is multiplied by the zoom: 774 x 558 at 0.9 and 1118 x 806 at 1.3. At
    // 2.0 the size expected is that of 1.3, so the window stops growing before the zoom does.
    for (const Case c : {Case{1.0, {860, 620}}, Case{1.3, {1118, 806}}, Case{0.9, {774, 558}}, Case{2.0, {1118, 806}}}) {
        Bed bed([&](KestCore::AppSettings& s) { s.theme.zoom = c.zoom; });
        // Counts how often the controller asks for its content; a second root would lose the state
        // of the pages.
        int roots = 0;
        SettingsWindowController controller(*bed.settings, [&](SettingsPageBox& box) -> QWidget* {
            ++roots;
            return new SettingsRoot(bed.parts(), box);
        });
        EXPECT_EQ(controller.window(), nullptr) << "nothing before the first show";
        controller.show();
        QWidget* window = controller.window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(controller.pageBox().page(), SettingsPage::home);
        EXPECT_EQ(window->size(), c.size) << c.zoom;
        EXPECT_EQ(window->minimumSize(), QSize(760, 520));
        EXPECT_EQ(window->windowTitle(), text("settings.title"));
        // Smaller than the minimum on both sides, so the window has to stop at 760 x 520 whatever
        // the zoom.
        window->resize(500, 400);
        EXPECT_EQ(window->size(), QSize(760, 520));
        // show() with a page moves the existing window to that page.
        controller.show(SettingsPage::presets);
        EXPECT_EQ(controller.window(), window);
        EXPECT_EQ(roots, 1);
        EXPECT_EQ(controller.pageBox().page(), SettingsPage::presets);
        // Closed and shown again without a page: where it was left.
        bed.settings->update([](KestCore::AppSettings& s) { s.closeAction = KestCore::CloseAction::tray; });
        // With tray as the action this hides the window without a question and keeps it alive, so
        // the next show() finds the same window and page.
        window->close();
        EXPECT_FALSE(window->isVisible());
        controller.show();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(controller.pageBox().page(), SettingsPage::presets);
        EXPECT_EQ(roots, 1);
    }
}

TEST(SettingsWindowController, TheCloseButtonFollowsTheCloseAction) {
    using KestCore::CloseAction;
    // What the user picks in the question; none means that no question may appear at all.
    enum class Answer { none, hide, leave, cancel };
    struct Case {
        const char* name;
        CloseAction action;
        Answer answer;
        bool remember;
        bool hidden;
        int quits;
        CloseAction stored;
    };
    // The last three columns are what has to hold afterwards: whether the window is hidden, how
    // often quit was asked for, and the action on disk. A remembered answer changes the stored
    // action only if it is hide or quit; with Cancel the box is ignored and ask stays.
    const Case cases[] = {
        {"tray hides", CloseAction::tray, Answer::none, false, true, 0, CloseAction::tray},
        {"quit asks the application", CloseAction::quit, Answer::none, false, false, 1, CloseAction::quit},
        {"ask, cancel", CloseAction::ask, Answer::cancel, false, false, 0, CloseAction::ask},
        {"ask, cancel remembered changes nothing", CloseAction::ask, Answer::cancel, true, false, 0, CloseAction::ask},
        {"ask, hide", CloseAction::ask, Answer::hide, false, true, 0, CloseAction::ask},
        {"ask, hide remembered", CloseAction::ask, Answer::hide, true, true, 0, CloseAction::tray},
        {"ask, quit", CloseAction::ask, Answer::leave, false, false, 1, CloseAction::ask},
        {"ask, quit remembered", CloseAction::ask, Answer::leave, true, false, 1, CloseAction::quit},
    };
    for (const Case& c : cases) {
        KestTest::InterfaceLanguage english("en");
        Bed bed([&](KestCore::AppSettings& s) { s.closeAction = c.action; });
        SettingsWindowController controller(
            *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
        int quits = 0;
        std::optional<CloseAction> storedAtQuit;
        // Takes the place of the real quit. It reads the file while quit is being asked for,
        // because a choice saved only after that could be lost with the application.
        controller.quit = [&] {
            ++quits;
            storedAtQuit = bed.stored().closeAction;
        };
        controller.show();
        QWidget* window = controller.window();
        // Returns at once even when there is something to ask: the question is a window of its own
        // and its answer comes later through events.
        window->close();
        if (c.answer != Answer::none) {
            QMessageBox* question = controller.closeQuestion();
            ASSERT_NE(question, nullptr) << c.name;
            // The question exists right after close() but may take some events to appear.
            ASSERT_TRUE(KestTest::pumpUntil([&] { return question->isVisible(); }));
            EXPECT_EQ(question->text(), "What should happen when the window closes?");
            EXPECT_EQ(question->informativeText(), "Kestrand can keep running in the tray.");
            const QList<QAbstractButton*> buttons = question->buttons();
            ASSERT_EQ(buttons.size(), 3);
            EXPECT_EQ(buttons[0]->text(), "Hide to Tray");
            EXPECT_EQ(buttons[1]->text(), "Quit");
            EXPECT_EQ(buttons[2]->text(), "Cancel");
            // Enter hides the window and Escape cancels, so neither key quits by accident.
            EXPECT_EQ(question->defaultButton(), buttons[0]);
            EXPECT_EQ(question->escapeButton(), buttons[2]);
            EXPECT_EQ(question->checkBox()->text(), "Don't ask again");
            EXPECT_TRUE(window->isVisible()) << "the window waits for the answer";
            // Set before the click, because the click ends the question and the box is read with
            // the answer.
            question->checkBox()->setChecked(c.remember);
            // Positions as checked above: hide is 0, leave is 1 and cancel is 2.
            buttons[c.answer == Answer::hide ? 0 : c.answer == Answer::leave ? 1 : 2]->click();
            ASSERT_TRUE(KestTest::pumpUntil([&] { return controller.closeQuestion() == nullptr; })) << c.name;
        } else {
            EXPECT_EQ(controller.closeQuestion(), nullptr) << c.name;
        }
        // After quit the window is still visible, because the quit of this test only counts and
        // ends nothing.
        EXPECT_EQ(window->isVisible(), !c.hidden) << c.name;
        EXPECT_EQ(quits, c.quits) << c.name;
        EXPECT_EQ(bed.stored().closeAction, c.stored) << c.name;
        if (quits) EXPECT_EQ(storedAtQuit, c.stored) << c.name << ": written before the quit";
    }
}

// Here the same controller closes twice, so the remembered answer has to take effect at once and
// not only in the next run.
TEST(SettingsWindowController, HideRememberedMakesTheNextCloseSilent) {
    Bed bed;
    SettingsWindowController controller(
        *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
    controller.show();
    controller.window()->close();
    ASSERT_NE(controller.closeQuestion(), nullptr);
    // The Bed starts with the default close action, which has to be ask for this question to
    // exist.
    controller.closeQuestion()->checkBox()->setChecked(true);
    controller.closeQuestion()->buttons()[0]->click();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return controller.closeQuestion() == nullptr; }));
    // The first answer hid the window, so it must be shown again before it can be closed a second
    // time.
    controller.show();
    controller.window()->close();
    EXPECT_EQ(controller.closeQuestion(), nullptr);
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST(SettingsWindowController, AnEndingApplicationClosesItWithoutAQuestion) {
    using KestCore::CloseAction;
    // The two actions that would otherwise stop the close, one with a question and the other by
    // asking for a quit.
    for (const CloseAction action : {CloseAction::ask, CloseAction::quit}) {
        Bed bed([&](KestCore::AppSettings& s) { s.closeAction = action; });
        SettingsWindowController controller(
            *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
        int quits = 0;
        controller.quit = [&] { ++quits; };
        controller.show();
        // Has to come before the close: from here on the controller lets the window go whatever
        // the close action says.
        controller.applicationQuitting();
        // True means that the window accepted the close. A refusal could hold up an application
        // that is already ending.
        EXPECT_TRUE(controller.window()->close());
        EXPECT_EQ(controller.closeQuestion(), nullptr);
        // Asking for a quit again while one is under way would start it a second time.
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(bed.stored().closeAction, action);
    }
}

// Two controllers one after the other on the same Bed play two runs: they share its home, where
// the first leaves the frame for the second.
TEST(SettingsWindowController, TheFrameComesBackInTheNextRun) {
    Bed bed;
    QRect left;
    {
        SettingsWindowController first(
            *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
        first.show();
        first.window()->setGeometry(40, 50, 900, 640);
        // Lets the move and the resize reach the window before its frame is read.
        QApplication::processEvents();
        // Read back rather than assumed, as the platform may place the window a little differently
        // from what was asked. The end of this block then destroys the first controller before the
        // second is made.
        left = first.window()->geometry();
    }
    SettingsWindowController second(
        *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
    second.show();
    EXPECT_EQ(second.window()->geometry(), left);
}

TEST(SettingsRoot, AFailedLibraryWriteShowsOneAlertThatOkClears) {
    KestTest::InterfaceLanguage english("en");
    Bed bed;
    // The library's folder becomes a plain file: no write can succeed.
    const fs::path folder = bed.temp / "library";
    fs::create_directories(folder);
    // Opened while the folder still exists, so the store starts normally and only its later writes
    // fail.
    auto store = std::make_shared<KestCore::LibraryStore>(folder / "library.json");
    KestCore::LibraryModel model(store);
    fs::remove_all(folder);
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(folder) << "not a folder";
    SettingsRoot::Parts parts = bed.parts();
    // Replaces the library of the Bed by the one that can't be saved; the root listens to this
    // model.
    parts.library = &model;
    ShownRoot shown(bed, std::move(parts));
    EXPECT_EQ(shown.root->persistenceAlert(), nullptr);

    // Two rounds, because an alert that was cleared must be able to come back. Each round disables
    // another family, so the second is a new edit and not a repeat of the first.
    for (int round = 0; round < 2; ++round) {
        model.setDisabledFamilies({round == 0 ? KestCore::FormatFamily::video : KestCore::FormatFamily::audio});
        // The model takes back an edit it could not save, so what is shown never runs ahead of the
        // file.
        EXPECT_TRUE(model.disabledFamilies().empty()) << "the failed edit is gone again";
        ASSERT_TRUE(model.persistenceError().has_value());
        // Looked up in each round, since OK ended the alert of the round before.
        QMessageBox* alert = shown.root->persistenceAlert();
        ASSERT_NE(alert, nullptr) << round;
        ASSERT_TRUE(KestTest::pumpUntil([&] { return alert->isVisible(); }));
        EXPECT_EQ(alert->windowTitle(), "Kestrand Settings");
        EXPECT_EQ(alert->informativeText(), QString::fromStdString(*model.persistenceError()));
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons()[0]->text(), "OK");
        // A second failure while it shows adds no second alert.
        model.setWatchRules({KestCore::WatchRule{}});
        // The same pointer as before, so the alert was neither replaced nor joined by another.
        EXPECT_EQ(shown.root->persistenceAlert(), alert);
        if (round == 1) save(*alert, "library-alert-en.png");
        alert->buttons()[0]->click();
        // The alert goes away through events after the click, so its end has to be waited for.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return shown.root->persistenceAlert() == nullptr; }));
        EXPECT_FALSE(model.persistenceError().has_value()) << "OK clears it";
    }
}

TEST(SettingsActions, TheDefaultsOpenTheShippedLicencesAndGetNoFonts) {
    // Default constructed, as when the application fills in nothing. The checks look only at
    // whether an action is set; none of them is called.
    const SettingsActions actions;
    EXPECT_TRUE(actions.openLicenses) << "the about page's button has an action without the application's";
    EXPECT_TRUE(actions.getFonts);
    EXPECT_FALSE(actions.checkForUpdates) << "no update button unless the application has a check";
    // What openLicenses opens is shipped with the program.
    const auto file = KestCore::Resources::file("THIRD_PARTY_LICENSES.md");
    ASSERT_TRUE(file.has_value());
    // Looks for the start of a table row, so the file must hold its list and not just exist.
    EXPECT_NE(KestTest::readText(*file).find("| Qt 6"), std::string::npos);
}

// Joins the controller to a real AppDelegate with a conversion under way, to show that the close
// button hands over to the application's question and that declining it changes nothing.
TEST(SettingsWindowController, CloseActionQuitWithAConversionRunningAsksAndTheWindowStays) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::InterfaceLanguage korean("ko");
    Bed bed([](KestCore::AppSettings& s) { s.closeAction = KestCore::CloseAction::quit; });
    // Lives in the folder of the Bed. The name with a space and Korean letters is also what the
    // ffmpeg processes are looked up by further down.
    KestTest::RunningConversion running(bed.temp / "긴 영상.mp4");
    ASSERT_TRUE(running.kernel);
    int exits = 0;
    AppDelegate::Slots slots;
    // Only counts, so a quit that went through would show up as a number instead of ending the
    // test program.
    slots.exitApplication = [&] { ++exits; };
    AppDelegate delegate(running.kernel, SessionKind::x11, std::move(slots));
    delegate.launch();
    SettingsWindowController controller(
        *bed.settings, [&](SettingsPageBox& box) -> QWidget* { return new SettingsRoot(bed.parts(), box); });
    // The same route as in the application: the window does not decide about quitting but passes
    // it on, and the delegate may ask first.
    controller.quit = [&delegate] { delegate.quit(); };
    controller.show();
    QWidget* window = controller.window();

    // The application's own question; waiting (Escape) leaves everything as it was.
    window->close();
    // Found among the open windows and not through the controller, because this question belongs
    // to the application.
    QMessageBox* question = KestTest::openQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_TRUE(KestTest::pumpUntil([] { return !KestTest::openQuestion(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(exits, 0);
    // The conversion has to be untouched by the declined quit: still pending in the kernel, and
    // with its ffmpeg process still running.
    EXPECT_EQ(running.kernel->pending(), 1);
    EXPECT_GT(KestTest::ffmpegChildren(running.input.filename().string()), 0);
    EXPECT_EQ(controller.closeQuestion(), nullptr) << "no close question of the window's own";
    // Cleans up: the conversion is cancelled, and the wait of up to 20 seconds makes sure no
    // ffmpeg process is still at work in the temporary folder when it is removed.
    running.kernel->queue()->cancelAll();
    EXPECT_TRUE(KestTest::pumpUntil([] { return KestTest::ffmpegChildren() == 0; }, std::chrono::seconds(20)));
}
