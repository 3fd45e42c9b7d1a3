// test-label: settings-general
// The general and about pages, offscreen, over a real settings store and a real autostart
// folder in the test's home: the login item, the controls' ranges, the conditional rows, the
// language redraw, the library messages, the version rule. Pictures go to
// build/test-artefacts/settings-general/.
#include "Kestrand/Integration/ActionFiles.hpp"
#include "Kestrand/Integration/AppPresence.hpp"
#include "Kestrand/Settings/AboutPage.hpp"
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// As the user picks: the picker moves, then tells.
void pick(PickerRow* row, int index) {
    // Qt does not send activated when code changes the index, so the signal is sent by hand after
    // the move. The order matters to a handler that reads the picker's current index.
    row->picker()->setCurrentIndex(index);
    Q_EMIT row->picker()->activated(index);
}

// In the order of the page's cards, because the language test compares by index. Index 0 is the
// startup card and index 6 the library card, which other tests reach by number.
const char* const cardKeys[] = {"general.startup", "general.icons",   "general.output",  "general.browser",
                                "general.history", "general.proxy",   "general.library", "general.data"};

// A settings store in a home of its own, for one test or one case. The home is declared first
// because the store's path is built from it, and it is therefore destroyed last.
struct Bed {
    KestTest::IsolatedHome home;
    KestCore::SettingsStore store{home.path() / "data" / "settings.json", [] { return KestCore::Json::object(); }};
    std::vector<std::string> calls;
    // Returns a new set of parts on each call, so a test can replace some of them without touching
    // another page. The login parts go to the real AppPresence and thus write real autostart
    // entries in the test's home.
    GeneralPage::Parts parts() {
        GeneralPage::Parts parts;
        parts.setLaunchAtLogin = [](bool on) { AppPresence::setLaunchAtLogin(on); };
        parts.loginStatus = [] { return AppPresence::loginStatus(); };
        // Answers like a cancelled dialog, so no test can open a real one and wait for it.
        parts.chooseFolder = [](QWidget*, const fs::path&) { return std::optional<fs::path>(); };
        return parts;
    }
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(AppPresence, TheAutostartEntryKeepsOddPathsAndValidates) {
    KEST_REQUIRE_PROGRAM("desktop-file-validate");
    KestTest::TempFolder folder;
    struct Case {
        const char* path;
        const char* exec;
    };
    // A percent sign starts a field code in an Exec line, so 50% has to be written as 50%%. The
    // quotes keep the path with a space together as one word.
    const Case cases[] = {
        {"/opt/My Apps/50%/Kestrand", R"(Exec="/opt/My Apps/50%%/Kestrand")"},
        // The quoting's backslashes are doubled for the key-file reader, which unescapes first.
        {"/opt/a\"b`c$d\\e/Kestrand", R"(Exec="/opt/a\\"b\\`c\\$d\\\\e/Kestrand")"},
    };
    for (const Case& c : cases) {
        const std::string entry = AppPresence::autostartEntry(c.path);
        // The line break is part of the search, so text left over after the closing quote would
        // fail.
        EXPECT_NE(entry.find(std::string(c.exec) + "\n"), std::string::npos) << entry;
        // The validator goes by the file's extension too, so the entry must be saved with
        // .desktop.
        const fs::path file = folder.path() / (std::string(KEST_APP_ID) + ".desktop");
        std::ofstream(file) << entry;
        const auto result = KestTest::runShell("desktop-file-validate " + KestTest::quoted(file) + " 2>&1");
        EXPECT_EQ(result.status, 0) << c.path << ": " << result.out;
    }
    // A line break would end the Exec line and turn the rest of the path into a line of its own,
    // so the path is refused with an error.
    EXPECT_THROW(AppPresence::autostartEntry("/opt/line\nbreak/Kestrand"), KestCore::FileError);
}

TEST(AppPresence, SwitchingWritesAndRemovesTheEntryAndStatusReadsIt) {
    KestTest::IsolatedHome home;
    const fs::path file = AppPresence::autostartFile();
    EXPECT_EQ(file, KestCore::Paths::configHome() / "autostart" / (std::string(KEST_APP_ID) + ".desktop"));
    EXPECT_EQ(AppPresence::loginStatus(), AppPresence::LoginStatus::notRegistered);
    AppPresence::setLaunchAtLogin(true);
    ASSERT_TRUE(fs::is_regular_file(file));
    // The link names the program that is running, here the test itself; the entry must start that
    // same program, quoted by the same rule.
    EXPECT_NE(readAll(file).find(ActionFiles::execWord(fs::read_symlink("/proc/self/exe").string())),
              std::string::npos);
    EXPECT_EQ(AppPresence::loginStatus(), AppPresence::LoginStatus::enabled);
    // Desktops treat an entry with Hidden=true as deleted. The file still exists, so the status
    // has to come from its content and not just from its presence.
    std::ofstream(file, std::ios::app) << "Hidden=true\n";
    EXPECT_EQ(AppPresence::loginStatus(), AppPresence::LoginStatus::notRegistered);
    AppPresence::setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(file));
    AppPresence::setLaunchAtLogin(false); // nothing to remove is no error
    // A folder under the entry's name exists but cannot be read as an entry. It must be told apart
    // from an absent entry, which is notRegistered.
    fs::create_directories(file);
    EXPECT_EQ(AppPresence::loginStatus(), AppPresence::LoginStatus::notFound);
}

TEST(GeneralPage, ALoginItemThatCannotBeWrittenSpringsBackWithTheError) {
    Bed bed;
    // The autostart folder's place is taken by a regular file: ENOTDIR, even for root.
    fs::create_directories(KestCore::Paths::configHome());
    std::ofstream(KestCore::Paths::configHome() / "autostart") << "not a folder";
    GeneralPage page(bed.store, SettingsActions(), bed.parts());
    // The setting may turn true only once the entry has been written. Here the write fails, so the
    // store and the switch both stay off.
    page.setLogin(true);
    EXPECT_FALSE(bed.store.settings().launchAtLogin);
    EXPECT_FALSE(page.controls().login->isOn());
    const QLabel* footnote = page.controls().cards[0]->footnote();
    EXPECT_FALSE(footnote->isHidden());
    const std::string shown = footnote->text().toStdString();
    // Formatted with an empty description, the text gives just the fixed beginning. The shown
    // message must start with it and be longer, which proves that a description was added.
    const std::string head = KestCore::L10n::t("general.login.error", std::string());
    EXPECT_EQ(shown.rfind(head, 0), 0u) << shown;
    EXPECT_GT(shown.size(), head.size()) << "the system's description is missing";

    // With the blocking file gone the same call succeeds on the same page, so an earlier error
    // does not block a later try.
    fs::remove(KestCore::Paths::configHome() / "autostart");
    page.setLogin(true);
    EXPECT_TRUE(bed.store.settings().launchAtLogin);
    EXPECT_TRUE(fs::exists(AppPresence::autostartFile()));
    EXPECT_TRUE(footnote->isHidden()) << "a success clears the error";
    page.setLogin(false);
    EXPECT_FALSE(fs::exists(AppPresence::autostartFile()));
    EXPECT_FALSE(bed.store.settings().launchAtLogin);
}

TEST(GeneralPage, ShowingThePageFollowsTheEntryOnDisk) {
    struct Case {
        const char* name;
        bool stored;
        std::optional<bool> entry; // none: absent; false: a folder in its place (unreadable)
        bool shown;
    };
    const Case cases[] = {
        {"deleted by hand", true, std::nullopt, false},
        {"added by hand", false, true, true},
        {"unreadable keeps the field", true, false, true},
    };
    for (const Case& c : cases) {
        Bed bed;
        // Stored before the page exists, so each case starts with a setting that may disagree with
        // the disk.
        bed.store.update([&](KestCore::AppSettings& s) { s.launchAtLogin = c.stored; });
        // An empty optional equals neither true nor false, so the first case passes both lines and
        // leaves no entry at all.
        if (c.entry == true) AppPresence::setLaunchAtLogin(true);
        if (c.entry == false) fs::create_directories(AppPresence::autostartFile());
        GeneralPage page(bed.store, SettingsActions(), bed.parts());
        page.show();
        // The store is corrected as well as the switch. Only the unreadable entry leaves the
        // stored value alone, since it says neither on nor off.
        EXPECT_EQ(bed.store.settings().launchAtLogin, c.shown) << c.name;
        EXPECT_EQ(page.controls().login->isOn(), c.shown) << c.name;
    }
}

TEST(GeneralPage, TheHistoryStepperKeepsItsRangeAndStep) {
    Bed bed;
    GeneralPage page(bed.store, SettingsActions(), bed.parts());
    QSpinBox* stepper = page.controls().history;
    ASSERT_EQ(bed.store.settings().historyLimit, 200);
    int steps = 0;
    // From the default of 200 to 2000 in steps of 50 makes (2000 - 200) / 50 = 36 steps, each
    // stored at once.
    for (int expected = 250; expected <= 2000; expected += 50, ++steps) {
        stepper->stepUp();
        ASSERT_EQ(bed.store.settings().historyLimit, expected);
    }
    EXPECT_EQ(steps, 36);
    // One more step at the top would give 2050, so the value has to stay at 2000.
    stepper->stepUp();
    EXPECT_EQ(bed.store.settings().historyLimit, 2000);
    EXPECT_EQ(page.controls().historyLabel->text().toStdString(), KestCore::L10n::t("general.historyLimit", 2000));
    struct Case {
        int from;
        bool up;
        int to;
    };
    // Going down from 50 would give 0 and stops at the lower end, 20. Going up from there gives
    // 70, since a step adds 50 and does not round to a multiple of 50.
    for (const Case c : {Case{50, false, 20}, Case{20, true, 70}, Case{20, false, 20}}) {
        bed.store.update([&](KestCore::AppSettings& s) { s.historyLimit = c.from; });
        // The value was changed in the store, not in the stepper, so this checks that the page
        // follows changes made elsewhere.
        EXPECT_EQ(stepper->value(), c.from);
        c.up ? stepper->stepUp() : stepper->stepDown();
        EXPECT_EQ(bed.store.settings().historyLimit, c.to) << c.from << (c.up ? " up" : " down");
    }
}

TEST(GeneralPage, ATypedPortIsKeptInRangeAndCustomShowsTheFields) {
    Bed bed;
    GeneralPage page(bed.store, SettingsActions(), bed.parts());
    const auto& controls = page.controls();
    EXPECT_TRUE(controls.proxyRow->isHidden());
    // Index 2 is the custom mode, the one that needs a host and a port; choosing index 1 further
    // down hides them again.
    pick(controls.proxyMode, 2);
    EXPECT_EQ(bed.store.settings().proxy.mode, KestCore::ProxyMode::custom);
    EXPECT_FALSE(controls.proxyRow->isHidden());
    EXPECT_EQ(controls.proxyPort->width(), 80);
    struct Case {
        const char* typed;
        int stored;
    };
    // 0 is raised to 1 and 70000 lowered to 65535. The last number does not fit in 32 bits and
    // must still end at 65535, not wrap around or count as unreadable.
    for (const Case c : {Case{"0", 1}, Case{"70000", 65535}, Case{"3128", 3128}, Case{"99999999999", 65535}}) {
        controls.proxyPort->setText(c.typed);
        // setText does not send this signal, so it is sent by hand. The port is clamped and
        // written back to the field at this point, when typing is over.
        Q_EMIT controls.proxyPort->editingFinished();
        EXPECT_EQ(bed.store.settings().proxy.port, c.stored) << c.typed;
        EXPECT_EQ(controls.proxyPort->text(), QString::number(c.stored)) << "no digit grouping, the clamped value";
    }
    controls.proxyHost->setText("proxy.example");
    // Qt sends textEdited only for the user's own typing, so it is sent by hand too. The host is
    // stored on this signal alone, without waiting for the end of editing.
    Q_EMIT controls.proxyHost->textEdited("proxy.example");
    EXPECT_EQ(bed.store.settings().proxy.host, "proxy.example");
    pick(controls.proxyMode, 1);
    EXPECT_TRUE(controls.proxyRow->isHidden());
    // Leaving the custom mode hides the host but does not erase it, so it is there when the user
    // comes back.
    EXPECT_EQ(bed.store.settings().proxy.host, "proxy.example");
}

TEST(GeneralPage, SameFolderHidesTheFieldAndKeepsTheStoredFolder) {
    Bed bed;
    bed.store.update([](KestCore::AppSettings& s) {
        s.outputMode = KestCore::OutputMode::folder;
        s.outputFolder = "~/Wanted";
    });
    GeneralPage page(bed.store, SettingsActions(), bed.parts());
    const auto& controls = page.controls();
    EXPECT_FALSE(controls.outputFolder->isHidden());
    // The path is shown as it was stored, with the tilde not expanded.
    EXPECT_EQ(controls.outputFolder->path(), "~/Wanted");
    // The button ids are the values of the enum, so a button is found by its mode and not by its
    // position.
    controls.outputMode->button(static_cast<int>(KestCore::OutputMode::same))->click();
    EXPECT_EQ(bed.store.settings().outputMode, KestCore::OutputMode::same);
    EXPECT_TRUE(controls.outputFolder->isHidden());
    // Only the mode changes. The folder stays stored while its field is hidden, and switching back
    // below shows it again.
    EXPECT_EQ(bed.store.settings().outputFolder, "~/Wanted");
    controls.outputMode->button(static_cast<int>(KestCore::OutputMode::folder))->click();
    EXPECT_FALSE(controls.outputFolder->isHidden());
    EXPECT_EQ(controls.outputFolder->path(), "~/Wanted");
}

TEST(GeneralPage, ChoosingALanguageRedrawsEveryCard) {
    // Set to Korean to match the stored language, so that the pick below is a real change.
    KestTest::InterfaceLanguage korean("ko");
    Bed bed;
    bed.store.update([](KestCore::AppSettings& s) { s.language = KestCore::AppLanguage::ko; });
    GeneralPage page(bed.store, SettingsActions(), bed.parts());
    QComboBox* picker = page.controls().language->picker();
    ASSERT_EQ(picker->count(), 4);
    // Each language is named in itself, so these three texts are the same in every interface
    // language.
    EXPECT_EQ(picker->itemText(1).toStdString(), "한국어");
    EXPECT_EQ(picker->itemText(2).toStdString(), "English");
    EXPECT_EQ(picker->itemText(3).toStdString(), "日本語");
    pick(page.controls().language, 2);
    EXPECT_EQ(bed.store.settings().language, KestCore::AppLanguage::en);
    // Fetched again after the pick because the cards were built anew. A card or picker pointer
    // taken before it belongs to the old set and must not be used from here on.
    const auto& cards = page.controls().cards;
    ASSERT_EQ(cards.size(), std::size(cardKeys));
    for (std::size_t i = 0; i < cards.size(); ++i)
        EXPECT_EQ(cards[i]->title()->text().toStdString(), KestCore::L10n::text(cardKeys[i], "en")) << cardKeys[i];
    // The new picker must show the choice that caused the redraw.
    EXPECT_EQ(page.controls().language->current(), 2);
    QApplication::processEvents(); // the old cards go now; the page stays usable
    // A click on a new control must still reach the store, which shows that the rebuilt cards are
    // connected.
    page.controls().keepDates->toggle()->click();
    EXPECT_TRUE(bed.store.settings().keepDates);
}

TEST(GeneralPage, LibraryErrorsShowUntilASuccessAndResetAsksFirst) {
    Bed bed;
    const fs::path library = bed.home.path() / "library.json";
    KestCore::FileIO::writeAtomically(library, "{\"presets\":[]}\n");
    const fs::path broken = bed.home.path() / "broken.json";
    std::ofstream(broken) << "{\"presets\": [";
    SettingsActions actions;
    actions.importLibrary = [](const fs::path& file) {
        // A file counts as damaged when it has no closing bracket. The broken file ends right
        // after the opening one and throws, while the good library passes.
        if (readAll(file).find(']') == std::string::npos) throw KestCore::UserError("The library file is damaged.");
    };
    std::vector<fs::path> exported;
    actions.exportLibrary = [&](const fs::path& file) { exported.push_back(file); };
    actions.resetLibrary = [&] { KestCore::FileIO::writeAtomically(library, "{}\n"); };
    GeneralPage::Parts parts = bed.parts();
    // Both file panels answer with this value, and empty means cancelled. The callbacks hold these
    // locals by reference, so they are declared before the page and outlive it.
    std::optional<fs::path> chosen;
    std::string proposed;
    bool confirm = false;
    int asked = 0;
    parts.chooseImport = [&](QWidget*) { return chosen; };
    parts.chooseExport = [&](QWidget*, const std::string& name) {
        proposed = name;
        return chosen;
    };
    parts.confirmReset = [&](QWidget*) {
        ++asked;
        return confirm;
    };
    GeneralPage page(bed.store, std::move(actions), std::move(parts));
    const QLabel* footnote = page.controls().cards[6]->footnote();
    EXPECT_TRUE(footnote->isHidden());

    chosen = broken;
    page.controls().importButton->click();
    // The error's own text becomes the message, and the exception does not leave the click
    // handler.
    EXPECT_EQ(page.libraryMessage(), "The library file is damaged.");
    EXPECT_FALSE(footnote->isHidden());
    chosen = std::nullopt; // a cancelled panel changes nothing
    page.importLibrary();
    EXPECT_EQ(page.libraryMessage(), "The library file is damaged.");
    chosen = library;
    page.importLibrary();
    // An import that works clears the message of the failed one and hides the footnote again.
    EXPECT_EQ(page.libraryMessage(), "");
    EXPECT_TRUE(footnote->isHidden());

    chosen = bed.home.path() / "out.json";
    page.controls().exportButton->click();
    EXPECT_EQ(proposed, "Kestrand Library.json");
    // The action gets exactly the path the panel returned. It only records it here, so no file is
    // written.
    EXPECT_EQ(exported, std::vector<fs::path>{bed.home.path() / "out.json"});

    const std::string before = readAll(library);
    // The answer is still no at this point: the question is asked once and the action is not run.
    page.controls().resetButton->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(library), before) << "Cancel must leave the library as it was";
    confirm = true;
    page.controls().resetButton->click();
    EXPECT_EQ(readAll(library), "{}\n");
}

TEST(GeneralPage, OpenDataFolderMakesTheFolderFirst) {
    Bed bed;
    GeneralPage::Parts parts = bed.parts();
    std::vector<std::pair<fs::path, bool>> revealed;
    // Whether the folder exists is noted at the moment of the call. A check after the click could
    // not tell which of the two came first.
    parts.reveal = [&](const fs::path& folder) { revealed.emplace_back(folder, fs::is_directory(folder)); };
    GeneralPage page(bed.store, SettingsActions(), std::move(parts));
    // The folder is the one that holds the store's settings file, data/settings.json in the test's
    // home.
    EXPECT_EQ(page.controls().dataPath->toolTip().toStdString(), (bed.home.path() / "data").string());
    page.controls().revealButton->click();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].first, bed.home.path() / "data");
    EXPECT_TRUE(revealed[0].second) << "the folder was not made before it was shown";
}

TEST(AboutPage, TheVersionRule) {
    struct Case {
        std::optional<std::string> shortVersion, build;
        std::string line;
    };
    // The build number appears in brackets only if there is one. Without a short version the
    // command line's version takes its place, so the line is never left without a number.
    const Case cases[] = {
        {"1.4.0", "212", "Version 1.4.0 (212)"},
        {"1.4.0", std::nullopt, "Version 1.4.0"},
        {std::nullopt, "212", "Version " + KestCore::CLIRunner::version() + " (212)"},
    };
    EXPECT_EQ(KestCore::CLIRunner::version(), KEST_VERSION);
    for (const Case& c : cases)
        EXPECT_EQ(KestCore::L10n::text("about.version", "en",
                                       std::vector<KestCore::TextArgument>{
                                           KestCore::AppVersion::displayed(c.shortVersion, c.build)}),
                  c.line);
}

TEST(AboutPage, TheUpdateButtonShowsOnlyWithItsAction) {
    KestTest::InterfaceLanguage english("en");
    SettingsActions none;
    int licences = 0;
    // Counts by reference, so the copy of these actions made further down adds to the same
    // counter.
    none.openLicenses = [&] { ++licences; };
    AboutPage plain(none);
    // Without the action the button is not made at all, so callers must check for null before
    // using it.
    EXPECT_EQ(plain.updateButton(), nullptr);
    plain.licensesButton()->click();
    EXPECT_EQ(licences, 1);
    EXPECT_EQ(plain.versionLine()->text().toStdString(), "Version " + AboutPage::version());
    // Differs from the first set by the update action alone, so the button can have come only from
    // that.
    SettingsActions offered = none;
    int checks = 0;
    offered.checkForUpdates = [&] { ++checks; };
    AboutPage withUpdate(offered);
    ASSERT_NE(withUpdate.updateButton(), nullptr);
    withUpdate.updateButton()->click();
    EXPECT_EQ(checks, 1);
    {
        KestTest::InterfaceLanguage japanese("ja");
        withUpdate.resize(500, 400);
        // The page is not told of the new language. Its texts are renewed when it is drawn, and
        // grab() forces a draw without showing a window.
        withUpdate.grab(); // a draw in the new language
        EXPECT_EQ(withUpdate.updateButton()->text().toStdString(), KestCore::L10n::text("about.update", "ja"));
    }
}

TEST(SettingsPagesLook, BothPagesInEachLanguageAndScheme) {
    for (const char* language : KestTest::interfaceLanguages)
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            KestTest::InterfaceLanguage shown(language);
            Bed bed;
            bed.store.update([&](KestCore::AppSettings& s) {
                // Taking the value out of the optional needs every test language to be a known
                // setting. The stored language matches the scope, so page and interface agree.
                s.language = *KestCore::fromRawValue<KestCore::AppLanguage>(language);
                // Folder output and a custom proxy bring the conditional rows into the picture,
                // which the defaults would leave hidden.
                s.outputMode = KestCore::OutputMode::folder;
                s.proxy.mode = KestCore::ProxyMode::custom;
            });
            KestCore::ThemeSettings theme;
            theme.mode = mode;
            const std::string scheme = mode == KestCore::ThemeMode::light ? "light" : "dark";
            Themed general(theme, new GeneralPage(bed.store, SettingsActions(), bed.parts()));
            general.resize(620, 1180);
            ASSERT_TRUE(general.grab().save(QString::fromStdString(
                KestTest::artefact("settings-general", "general-" + std::string(language) + "-" + scheme + ".png")
                    .string())));
            SettingsActions actions;
            // An empty action is enough to make the update button appear in the picture; it is
            // never clicked here.
            actions.checkForUpdates = [] {};
            Themed about(theme, new AboutPage(actions));
            about.resize(620, 480);
            ASSERT_TRUE(about.grab().save(QString::fromStdString(
                KestTest::artefact("settings-general", "about-" + std::string(language) + "-" + scheme + ".png")
                    .string())));
        }
}
