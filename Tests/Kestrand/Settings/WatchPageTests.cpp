// test-label: settings-families
// The watch folders page offscreen over a real library file.
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/WatchPage.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/FileReplacements.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace Kestrand;
using KestCore::Library;
using KestCore::WatchRule;
namespace fs = std::filesystem;

namespace {

// Drives the page with synthetic clicks and keys, then compares what its widgets show with what
// the library file holds. Most tests go through Rig: rules are put into the store first, open()
// builds model and page over them, and storedRules() reads the file through a store of its own, so
// a change that stayed in memory does not pass. Tests that compare interface wording switch to
// English first. Row order is file order, which lets rows and stored rules be matched by index.
std::vector<WatchRule> storedRules(const fs::path& file) {
    return KestCore::LibraryStore(file).library().watchRules; // read back from disk
}

// Press and release reach the widget before this returns, but work the click leaves in the event
// queue does not run yet. That is why tests call processEvents() before looking at a changed
// selection or editor.
void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
// On its mark: a radio button takes clicks only on its mark and text.
void clickMark(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, {6, button->height() / 2}); }

std::string t(std::string_view key) { return KestCore::L10n::t(key); }

// A chooser that answers what the test sets, and says how often it was asked.
struct Chooser {
    // Empty stands for a cancelled choice. It is read when the chooser is called, so a test can
    // set it after the page is open.
    std::optional<fs::path> answer;
    int asked = 0;
    FolderField::Chooser function() {
        // The function points back to this Chooser, which must stay in place and outlive the page
        // that holds it.
        return [this](QWidget*, const fs::path&) {
            ++asked;
            return answer;
        };
    }
};

// Sets only id and folder; the rest keeps WatchRule's defaults, and tests build on those: typing
// "x" into the pattern gives "{name}x", typing "-a" into the output folder gives "converted-a".
// The default id is made anew for each call, so rules differ unless a test passes the same id
// twice.
WatchRule ruleOn(const fs::path& folder, std::string id = KestCore::makeUUID()) {
    WatchRule rule;
    rule.id = std::move(id);
    rule.folder = folder.string();
    return rule;
}

// The order of the members matters. file and store are built from temp, so it comes first.
// Destruction runs backwards: the page goes before the model, the chooser and the store it works
// on, and the temporary folder goes last.
struct Rig {
    KestTest::TempFolder temp;
    fs::path file = temp.path() / "library.json";
    std::shared_ptr<KestCore::LibraryStore> store = std::make_shared<KestCore::LibraryStore>(file);
    Chooser chooser;
    std::unique_ptr<KestCore::LibraryModel> model;
    std::unique_ptr<WatchPage> page;

    void rules(std::vector<WatchRule> rules) {
        // Replaces the whole list, so a loop can call this for each case without leftovers from
        // the one before.
        store->update([&](Library& library) { library.watchRules = std::move(rules); });
    }
    // A model over what the store holds now, and the page over it.
    WatchPage& open() {
        // The old page refers to the old model, so it has to go first; replacing the model before
        // it would leave a live page on a destroyed one. References from an earlier open() end
        // here too.
        page.reset();
        model = std::make_unique<KestCore::LibraryModel>(store);
        page = std::make_unique<WatchPage>(*model, SettingsSlots(), chooser.function());
        page->resize(820, 640);
        page->show();
        QApplication::processEvents();
        return *page;
    }
};

} // namespace

TEST(WatchPage, EmptyListShowsTheNoteAndOnlyTheAddButton) {
    KestTest::InterfaceLanguage english("en");
    Rig rig;
    WatchPage& page = rig.open();
    EXPECT_TRUE(page.emptyNote()->isVisible());
    EXPECT_EQ(page.emptyNote()->text().toStdString(), t("watch.empty"));
    EXPECT_TRUE(page.addButton()->isVisible());
    EXPECT_EQ(page.addButton()->text().toStdString(), "Add Folder…");
    EXPECT_FALSE(page.removeButton()->isVisible());
    EXPECT_EQ(page.removeButton()->accessibleName().toStdString(), "Remove");
    EXPECT_TRUE(page.rows().empty());
    // Without a selected rule there is no editor at all, not an empty one, so callers must check
    // for null.
    EXPECT_EQ(page.editor(), nullptr);

    // A cancelled chooser changes nothing.
    click(page.addButton());
    // Shows that the click did reach the chooser; otherwise the unchanged list below would prove
    // nothing.
    EXPECT_EQ(rig.chooser.asked, 1);
    EXPECT_TRUE(storedRules(rig.file).empty());
    EXPECT_TRUE(page.emptyNote()->isVisible());
}

TEST(WatchPage, OpeningSelectsTheFirstRule) {
    Rig rig;
    const fs::path a = rig.temp.path() / "a", b = rig.temp.path() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    rig.rules({ruleOn(a), ruleOn(b)});
    WatchPage& page = rig.open();
    ASSERT_EQ(page.rows().size(), 2u);
    // No test code selected anything: the page itself picks the first rule of the file.
    EXPECT_EQ(page.selection(), storedRules(rig.file).front().id);
    EXPECT_TRUE(page.rows()[0]->selected());
    EXPECT_FALSE(page.rows()[1]->selected());
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->rule().folder, a.string());
    EXPECT_FALSE(page.emptyNote()->isVisible());
    EXPECT_TRUE(page.removeButton()->isVisible());

    click(page.rows()[1]);
    QApplication::processEvents();
    EXPECT_EQ(page.selection(), storedRules(rig.file)[1].id);
    // Asked for again after the click, since what editor() returns depends on the selection.
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->rule().folder, b.string());
    EXPECT_TRUE(page.rows()[1]->selected());
}

TEST(WatchPage, AddWithoutAConvertPresetStoresNoPresetAndTheFullPath) {
    KestTest::InterfaceLanguage english("en");
    Rig rig;
    // Only presets that are not conversions.
    rig.store->update([](Library& library) {
        // Leaves the page no convert preset to give the new rule, hence the empty preset id
        // checked below.
        std::erase_if(library.presets,
                      [](const KestCore::Preset& preset) { return preset.kind == KestCore::PresetKind::convert; });
    });
    const fs::path home = KestCore::Paths::expandTilde("~");
    // The folder must lie under the home folder, or the last step would have no "~" to write. Its
    // name also takes non-ASCII text through file, row and field.
    const fs::path folder = home / "받은 사진";
    fs::create_directories(folder);
    WatchPage& page = rig.open();
    rig.chooser.answer = folder;
    click(page.addButton());
    QApplication::processEvents();

    const auto rules = storedRules(rig.file);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].folder, folder.string());
    EXPECT_EQ(rules[0].presetID, "");
    EXPECT_EQ(page.selection(), rules[0].id);
    ASSERT_EQ(page.rows().size(), 1u);
    EXPECT_EQ(page.rows()[0]->name().toStdString(), "받은 사진");
    EXPECT_EQ(page.rows()[0]->caption().toStdString(), "No preset");
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->preset()->picker()->currentText().toStdString(), "No preset");
    // With no convert presets left, "No preset" is the only entry.
    EXPECT_EQ(page.editor()->preset()->picker()->count(), 1);

    // The folder field writes the same folder back with "~".
    rig.chooser.answer = folder;
    page.editor()->folder()->choose();
    EXPECT_EQ(storedRules(rig.file)[0].folder, "~/받은 사진");
    // The two spellings differ as text, the full path from the add button and "~/받은 사진" from the
    // field, but must resolve to the same folder.
    EXPECT_EQ(storedRules(rig.file)[0].root(), rules[0].root());
}

TEST(WatchPage, ThePresetPickerOffersConvertPresetsAndShowsAStrangeOneAsNoPreset) {
    KestTest::InterfaceLanguage english("en");
    Rig rig;
    const Library library = rig.store->library();
    std::vector<KestCore::Preset> convert, other;
    for (const auto& preset : library.presets)
        (preset.kind == KestCore::PresetKind::convert ? convert : other).push_back(preset);
    // The cases use convert[1] and other[0], so both lists are checked first. The second convert
    // preset is taken because the first could be shown merely by a picker that stays on its first
    // entry.
    ASSERT_GE(convert.size(), 2u);
    ASSERT_FALSE(other.empty());
    const fs::path folder = rig.temp.path() / "in";
    fs::create_directories(folder);
    struct Case {
        std::string presetID;
        bool noPresetOption;
        std::string caption; // of the row
    };
    const Case cases[] = {
        {convert[1].id, false, convert[1].name},
        {"", true, "No preset"},
        {"gone", true, "No preset"},
        // A preset that is no conversion: the picker cannot offer it, the row still names it.
        {other[0].id, true, other[0].name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presetID);
        WatchRule rule = ruleOn(folder);
        rule.presetID = c.presetID;
        rig.rules({rule});
        WatchPage& page = rig.open();
        ASSERT_NE(page.editor(), nullptr);
        QComboBox* picker = page.editor()->preset()->picker();
        // The extra entry is there only if the rule's preset is not a convert preset. With three
        // of those, the first case counts 3 and the others 4.
        EXPECT_EQ(picker->count(), int(convert.size()) + (c.noPresetOption ? 1 : 0));
        // The tags run parallel to the picker's entries. The extra entry carries the rule's own
        // id, so "gone" stays "gone" behind the text "No preset" and is not turned into an empty
        // id.
        EXPECT_EQ(page.editor()->presetTags()[picker->currentIndex()], c.presetID);
        EXPECT_EQ(picker->currentText().toStdString(), c.noPresetOption ? "No preset" : c.caption);
        EXPECT_EQ(page.rows()[0]->caption().toStdString(), c.caption);
        // Choosing a preset stores its id and names it in the row.
        const int last = picker->count() - 1;
        picker->setCurrentIndex(last);
        // QComboBox sends activated only for a choice by the user, not for setCurrentIndex(), so
        // the test sends it itself.
        Q_EMIT picker->activated(last);
        // Expecting the last convert preset here also fixes that "No preset" does not stand at the
        // end of the list.
        EXPECT_EQ(storedRules(rig.file)[0].presetID, convert.back().id);
        EXPECT_EQ(page.rows()[0]->caption().toStdString(), convert.back().name);
    }
}

TEST(WatchPage, IncludeFilterTextIsSplitAsTyped) {
    struct Case {
        const char* typed;
        std::vector<std::string> stored;
        const char* shown; // when the page is opened again
    };
    // Commas and semicolons both split, space around an entry goes and empty entries are dropped.
    // The first case falls into four pieces, "jpg", "png", an empty one and "IMG_*.heic", of which
    // three are stored. Entries that differ only in case both stay.
    const Case cases[] = {
        {"jpg; png,, IMG_*.heic", {"jpg", "png", "IMG_*.heic"}, "jpg, png, IMG_*.heic"},
        {",; ,", {}, ""},
        {"JPG, jpg", {"JPG", "jpg"}, "JPG, jpg"},
        {"\t raw \t", {"raw"}, "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Rig rig;
        rig.rules({ruleOn(rig.temp.path())});
        WatchPage& page = rig.open();
        ASSERT_NE(page.editor(), nullptr);
        // The field starts empty, as ruleOn() sets no filter, so it ends up with just the typed
        // text.
        QTest::keyClicks(page.editor()->include(), QString::fromUtf8(c.typed));
        EXPECT_EQ(storedRules(rig.file)[0].include, c.stored);
        rig.open();
        // The reopened field is filled from the stored list, joined with ", ", so the separators
        // as typed are gone. It is reached through rig.page because the reference page belongs to
        // the page that open() has just destroyed.
        EXPECT_EQ(rig.page->editor()->include()->text().toStdString(), c.shown);
    }
}

TEST(WatchPage, EachKeystrokeWritesTheLibraryFile) {
    Rig rig;
    rig.rules({ruleOn(rig.temp.path())});
    WatchPage& page = rig.open();
    // Starts after open(), so that storing the rule beforehand is not counted.
    KestTest::FileReplacements writes(rig.temp.path(), "library.json");
    ASSERT_TRUE(writes.watching());
    // Pairs an editor field with the rule member it writes, so one loop body checks both.
    struct Case {
        QLineEdit* (WatchRuleEditor::*field)() const;
        const char* typed;
        std::string WatchRule::*value;
    };
    for (const Case& c : {Case{&WatchRuleEditor::output, "../out", &WatchRule::outputFolder},
                          Case{&WatchRuleEditor::pattern, "{name}-web", &WatchRule::pattern}}) {
        SCOPED_TRACE(c.typed);
        QLineEdit* field = (page.editor()->*c.field)();
        // With the old text selected, the first key replaces it in one step. Deleting it
        // separately would be a change of its own and upset the count.
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // One write per character: 6 for "../out", then 10 for "{name}-web". These and the 2
        // further down are no running totals, so count() has to start anew after each call.
        EXPECT_EQ(writes.count(), int(std::string(c.typed).size()));
        // The stored text is kept as typed; where it leads is the watch engine's business.
        EXPECT_EQ(storedRules(rig.file)[0].*c.value, c.typed);
        // The field keeps the focus while the list follows.
        EXPECT_EQ(page.editor()->rule().*c.value, c.typed);
    }
    // A keystroke that leaves the list as it was ("a" then "a,") writes nothing.
    QTest::keyClicks(page.editor()->include(), "a,b");
    // Three keys, two writes: "a" stores one entry, "a," still gives that one entry, and "a,b"
    // stores two.
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(storedRules(rig.file)[0].include, (std::vector<std::string>{"a", "b"}));
}

TEST(WatchPage, SwitchesAndChoicesWriteTheRule) {
    Rig rig;
    rig.rules({ruleOn(rig.temp.path())});
    WatchPage& page = rig.open();
    // The first clicks on the two switches show a change because a new rule starts enabled and
    // without subfolders.
    click(page.editor()->enabled()->toggle());
    EXPECT_FALSE(storedRules(rig.file)[0].enabled);
    EXPECT_TRUE(page.rows()[0]->paused());
    click(page.editor()->subfolders()->toggle());
    EXPECT_TRUE(storedRules(rig.file)[0].includeSubfolders);
    clickMark(page.editor()->move());
    EXPECT_EQ(storedRules(rig.file)[0].after, KestCore::WatchAfter::moveToOriginals);
    // Comes after move on purpose: clicking a radio button that is already chosen would change
    // nothing.
    clickMark(page.editor()->keep());
    EXPECT_EQ(storedRules(rig.file)[0].after, KestCore::WatchAfter::keep);
    // A paused rule stays editable.
    EXPECT_TRUE(page.editor()->output()->isEnabled());
    click(page.editor()->enabled()->toggle());
    EXPECT_TRUE(storedRules(rig.file)[0].enabled);
    EXPECT_FALSE(page.rows()[0]->paused());
}

TEST(WatchPage, RowsTellMissingFoldersAndNames) {
    KestTest::InterfaceLanguage english("en");
    Rig rig;
    const fs::path here = rig.temp.path() / "here";
    fs::create_directories(here);
    const std::string preset = rig.store->library().presets.front().id;
    struct Case {
        std::string folder;
        bool missing;
        std::string name;
    };
    // A path that ends in a slash has an empty filename() in std::filesystem, yet the row must
    // still say "here". The root has no name to show and gets a dash.
    const Case cases[] = {
        {here.string(), false, "here"},
        {here.string() + "/", false, "here"},
        {(rig.temp.path() / "gone").string(), true, "gone"},
        {"/", false, "—"},
    };
    std::vector<WatchRule> rules;
    for (const Case& c : cases) {
        // fs::path keeps a trailing slash, so the second case reaches the rule as written.
        WatchRule rule = ruleOn(c.folder);
        rule.presetID = preset;
        rules.push_back(rule);
    }
    rig.rules(rules);
    WatchPage& page = rig.open();
    ASSERT_EQ(page.rows().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].folder);
        EXPECT_EQ(page.rows()[i]->missing(), cases[i].missing);
        EXPECT_EQ(page.rows()[i]->name().toStdString(), cases[i].name);
        // All four rules have a preset, so this shows that a missing folder takes the caption over
        // from the preset's name.
        EXPECT_EQ(page.rows()[i]->caption().toStdString(),
                  cases[i].missing ? "Folder missing" : rig.store->library().presets.front().name);
    }
    // The folder appears: the next drawing of the list finds it.
    fs::create_directories(rig.temp.path() / "gone");
    // missing() keeps the answer from the last drawing; creating the folder alone does not change
    // the row. Selecting it makes the page draw again.
    page.select(page.rows()[2]->ruleID());
    EXPECT_FALSE(page.rows()[2]->missing());
}

TEST(WatchPage, TwoRulesOfOneIdShowTheFirstAndGoTogether) {
    Rig rig;
    const fs::path a = rig.temp.path() / "first", b = rig.temp.path() / "second", c = rig.temp.path() / "other";
    for (const auto& folder : {a, b, c}) fs::create_directories(folder);
    const std::string id = KestCore::makeUUID();
    // The page selects by id, so the two rules sharing one cannot be told apart by selection; the
    // third has an id of its own.
    rig.rules({ruleOn(a, id), ruleOn(b, id), ruleOn(c)});
    WatchPage& page = rig.open();
    ASSERT_EQ(page.rows().size(), 3u);
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->rule().folder, a.string());
    // An edit goes to the first of them only.
    QTest::keyClicks(page.editor()->pattern(), "x");
    // The key lands at the end of the default text.
    EXPECT_EQ(storedRules(rig.file)[0].pattern, "{name}x");
    EXPECT_EQ(storedRules(rig.file)[1].pattern, "{name}");

    // Removing goes by id and takes each rule that has it, unlike an edit, which stops at the
    // first match. One click therefore brings three rules down to one.
    click(page.removeButton());
    QApplication::processEvents();
    const auto rules = storedRules(rig.file);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].folder, c.string());
    // The selected id is gone, so the selection moves on to the rule that is left.
    EXPECT_EQ(page.selection(), rules[0].id);
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->rule().folder, c.string());

    click(page.removeButton());
    QApplication::processEvents();
    EXPECT_TRUE(storedRules(rig.file).empty());
    // With the last rule gone the selection is empty text, and the page is back to the state of an
    // empty list.
    EXPECT_EQ(page.selection(), "");
    EXPECT_FALSE(page.removeButton()->isVisible());
    EXPECT_TRUE(page.emptyNote()->isVisible());
}

TEST(WatchPage, AStaleSelectionKeepsRemoveAndRemovesNothing) {
    Rig rig;
    const fs::path a = rig.temp.path() / "a";
    fs::create_directories(a);
    // The same folder twice but two different ids, so only the id can tell which rule is selected.
    rig.rules({ruleOn(a), ruleOn(a)});
    WatchPage& page = rig.open();
    // No rule has this id. select() accepts it all the same, which leaves a selection without an
    // editor.
    page.select("0E0E0E0E-0000-4000-8000-000000000000");
    EXPECT_EQ(page.editor(), nullptr);
    // The button depends on the list having rules, not on the selection matching one.
    EXPECT_TRUE(page.removeButton()->isVisible());
    click(page.removeButton());
    QApplication::processEvents();
    const auto rules = storedRules(rig.file);
    EXPECT_EQ(rules.size(), 2u);
    // The click removes nothing but mends the selection: it falls back to the first rule, and the
    // editor returns.
    EXPECT_EQ(page.selection(), rules.front().id);
    ASSERT_NE(page.editor(), nullptr);
}

TEST(WatchPage, AFailedWriteShowsTheStoredRule) {
    KestTest::TempFolder temp;
    // The library gets a folder of its own below temp because the test destroys it later; Rig
    // keeps its file directly in temp.
    const fs::path folder = temp.path() / "store";
    fs::create_directories(folder);
    auto store = std::make_shared<KestCore::LibraryStore>(folder / "library.json");
    store->update([&](Library& library) { library.watchRules = {ruleOn(temp.path())}; });
    KestCore::LibraryModel model(store);
    WatchPage page(model, SettingsSlots(), [](QWidget*, const fs::path&) { return std::optional<fs::path>(); });
    page.show();
    QApplication::processEvents();
    QTest::keyClicks(page.editor()->output(), "-a");
    // One write has to succeed first. It proves that typing gets through, and it sets the value
    // the failed write must fall back to.
    ASSERT_EQ(store->library().watchRules[0].outputFolder, "converted-a");

    // The library's folder becomes a regular file: nothing can be written any more.
    fs::remove_all(folder);
    // The stream is a temporary and closes at the end of this statement, so the file is in place
    // before the next key. A regular file in the path stops the write even for a user whom folder
    // permissions would not hold back.
    std::ofstream(folder) << "not a folder";
    // Without the failure the field would now read "converted-ab".
    QTest::keyClick(page.editor()->output(), Qt::Key_B);
    QApplication::processEvents();
    // Store, model and field must agree on the last stored value; text left in the field would
    // show a setting that exists nowhere.
    EXPECT_EQ(store->library().watchRules[0].outputFolder, "converted-a");
    EXPECT_EQ(model.watchRules()[0].outputFolder, "converted-a");
    EXPECT_TRUE(model.persistenceError().has_value());
    ASSERT_NE(page.editor(), nullptr);
    EXPECT_EQ(page.editor()->output()->text().toStdString(), "converted-a");
    // Switching off cannot be stored either, so the switch must go back to on and the row must not
    // look paused.
    click(page.editor()->enabled()->toggle());
    QApplication::processEvents();
    EXPECT_TRUE(store->library().watchRules[0].enabled);
    EXPECT_TRUE(page.editor()->enabled()->isOn());
    EXPECT_FALSE(page.rows()[0]->paused());
}

TEST(WatchPage, TheRenameSlotReplacesThePatternRow) {
    Rig rig;
    rig.rules({ruleOn(rig.temp.path())});
    SettingsSlots slots;
    std::string seen;
    slots.renamePlan = [&](WatchRule& rule, QWidget* parent) -> QWidget* {
        seen = rule.id;
        // The slot hands back a widget made under the parent it was given, so Qt deletes it along
        // with that parent.
        return new QLabel("plan", parent);
    };
    KestCore::LibraryModel model(rig.store);
    // Built by hand because Rig::open() passes empty slots.
    WatchPage page(model, slots, rig.chooser.function());
    page.show();
    QApplication::processEvents();
    ASSERT_NE(page.editor(), nullptr);
    // With the slot filled there is no pattern field, so code using pattern() must allow for null.
    EXPECT_EQ(page.editor()->pattern(), nullptr);
    EXPECT_EQ(seen, storedRules(rig.file)[0].id);
}

TEST(WatchPage, PicturesInEachLanguageAndScheme) {
    for (const char* language : KestTest::interfaceLanguages) {
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            KestTest::InterfaceLanguage shown(language);
            KestTest::TempFolder temp;
            auto store = std::make_shared<KestCore::LibraryStore>(temp.path() / "library.json");
            const fs::path photos = temp.path() / "Photos";
            fs::create_directories(photos);
            store->update([&](Library& library) {
                WatchRule first = ruleOn(photos);
                first.presetID = library.presets.front().id;
                first.include = {"jpg", "png"};
                // This folder is not created, so one row shows both states, paused and missing.
                WatchRule paused = ruleOn(temp.path() / "Downloads");
                paused.enabled = false;
                library.watchRules = {first, paused};
            });
            KestCore::ThemeSettings theme;
            theme.mode = mode;
            KestCore::LibraryModel model(store);
            auto* page = new WatchPage(model, SettingsSlots(), [](QWidget*, const fs::path&) {
                return std::optional<fs::path>();
            });
            Themed themed(theme, page);
            themed.resize(860, 720);
            themed.show();
            QApplication::processEvents();
            const std::string name = std::string("watch-") + language +
                                     (mode == KestCore::ThemeMode::dark ? "-dark" : "-light") + ".png";
            ASSERT_TRUE(themed.grab().toImage().save(
                QString::fromStdString(KestTest::artefact("settings-families", name).string())));
            // Checked after the picture is saved, so a failure here still leaves one to look at.
            ASSERT_EQ(page->rows().size(), 2u);
            EXPECT_TRUE(page->rows()[1]->missing());
            EXPECT_TRUE(page->rows()[1]->paused());
        }
    }
}
