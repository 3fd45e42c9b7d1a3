// test-label: settings-presets
// The presets page and the preset editor, offscreen, over a real library store in a temporary
// folder; library.json is read back after each save. Pictures go to
// build/test-artefacts/settings-presets/.
#include "Kestrand/Settings/PresetForm.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
using KestCore::FormatID;
using KestCore::Preset;
using KestCore::PresetKind;
using Row = PresetForm::Row;

namespace {

// Setting the index in code does not emit activated, which Qt keeps for a choice by the user, so
// it is emitted by hand. A negative index fails here, but the assertion leaves just this helper
// and the calling test goes on.
void pick(QComboBox* box, int index) {
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// findText gives -1 for a text the box lacks, which pick then reports as a failure.
void pickText(QComboBox* box, const std::string& text) { pick(box, box->findText(QString::fromStdString(text))); }

// Selects the old text so the keys replace it. Real key events make the field emit textEdited for
// each change, which setText would not do.
void type(QLineEdit* field, const std::string& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(text));
}

// A disabled button would swallow the click without a trace, so that case is made a failure first.
void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The name is copied into the preset before it is moved into the short name; the other order would
// leave the name empty. What is not set here, such as the kind and the output rule, keeps its
// default.
Preset convert(std::string id, std::string name, std::string target) {
    Preset p;
    p.id = std::move(id);
    p.name = name;
    p.shortName = std::move(name);
    p.target = FormatID(target);
    return p;
}

// A library store and its model in a temporary folder, the page in its theme on screen.
struct Bed {
    // The order of the members matters: the file path needs the folder, the store needs the path
    // and the model needs the store. Destruction runs backwards, so the window goes before the
    // model and the folder goes last.
    KestTest::TempFolder temp;
    std::filesystem::path file = temp.path() / "library.json";
    std::shared_ptr<KestCore::LibraryStore> store = std::make_shared<KestCore::LibraryStore>(file);
    KestCore::LibraryModel model{store};
    // The confirmation callback counts its calls here and answers with the flag below, which a
    // test may change between two clicks.
    int confirmations = 0;
    bool confirm = true;
    // A plain pointer for the tests' convenience; the page is handed to the themed window in the
    // constructor.
    PresetsPage* page = nullptr;
    std::unique_ptr<Themed> window;

    explicit Bed(KestCore::ThemeMode mode = KestCore::ThemeMode::light) {
        PresetsPage::Parts parts;
        // Captures this Bed by address, so a Bed must stay where it was built. The answer is read
        // at the moment of the call.
        parts.confirmRemove = [this](QWidget*, const Preset&) {
            ++confirmations;
            return confirm;
        };
        // Stands in for the folder dialog and answers with the same path whatever it is asked.
        parts.chooseFolder = [](QWidget*, const std::filesystem::path&) {
            return std::optional<std::filesystem::path>("/srv/chosen");
        };
        page = new PresetsPage(model, parts);
        KestCore::ThemeSettings theme;
        theme.mode = mode;
        window = std::make_unique<Themed>(theme, page);
        window->resize(560, 620);
        window->show();
        // Lets the pending show and layout events run, so the rows have real positions before a
        // test clicks them.
        QApplication::processEvents();
    }
    // Reads the file through a new store, so a change that reached just the model or the page
    // would not show up here.
    KestCore::Library stored() const { return KestCore::LibraryStore(file).library(); }
    // Goes through the model and not the file, so that the page over it learns of the new preset
    // too.
    void add(const Preset& preset) { model.save(preset, std::nullopt); }
    // The position among the filtered presets is also the row in the list. A preset that the
    // search or a disabled family hides gives -1.
    int rowOf(const std::string& id) const {
        for (std::size_t i = 0; i < page->filtered().size(); ++i)
            if (page->filtered()[i].id == id) return int(i);
        return -1;
    }
    // Scrolls the row into view first: the click lands at a point of the viewport, and a row
    // outside it has no point there.
    void clickRow(const std::string& id) {
        const int row = rowOf(id);
        ASSERT_GE(row, 0) << id;
        QListView* list = page->controls().list;
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    // Null while no editor is open, which the tests use to tell that it has closed.
    PresetForm* editor() const { return page->editor(); }
    // Opens the editor as the Add button does.
    PresetForm* added() {
        // A failed assertion inside click does not stop this method, so the result can be null and
        // the tests check it.
        click(page->controls().add);
        return editor();
    }
};

// Gives the texts in the order of the box, so one comparison covers both wording and order.
std::vector<std::string> labels(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

} // namespace

TEST(PresetsPage, SearchSelectionAndButtons) {
    // Set before the Bed exists, because the page builds its texts on construction and they are
    // compared in English below.
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    bed.add(convert("11111111-1111-4111-8111-111111111111", "Web pictures", "webp"));
    bed.add(convert("22222222-2222-4222-8222-222222222222", "Small PNG", "png"));
    const auto& controls = bed.page->controls();
    // Compared with the stored count and not a fixed number, since the library also holds the
    // built-in presets.
    EXPECT_EQ(bed.page->filtered().size(), bed.stored().presets.size());
    EXPECT_EQ(controls.search->placeholderText(), "Search by name or format");

    // The search narrows as the user types; spaces alone show everything.
    type(controls.search, "   ");
    EXPECT_EQ(bed.page->filtered().size(), bed.stored().presets.size());
    type(controls.search, "webp");
    for (const Preset& p : bed.page->filtered()) {
        // A row may match by its target or by its names. The loop would also pass over an empty
        // list, so the check after it demands that the added preset is still there.
        const bool holds = p.target == FormatID("webp") || p.name.find("WebP") != std::string::npos ||
                           p.name.find("webp") != std::string::npos || p.shortName.find("WebP") != std::string::npos;
        EXPECT_TRUE(holds) << p.name;
    }
    ASSERT_GE(bed.rowOf("11111111-1111-4111-8111-111111111111"), 0);

    // Nothing chosen: only Add.
    EXPECT_TRUE(controls.add->isEnabled());
    EXPECT_FALSE(controls.edit->isEnabled());
    EXPECT_FALSE(controls.duplicate->isEnabled());
    EXPECT_FALSE(controls.remove->isEnabled());
    bed.clickRow("11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(bed.page->selection(), "11111111-1111-4111-8111-111111111111");
    EXPECT_TRUE(controls.edit->isEnabled());
    EXPECT_TRUE(controls.remove->isEnabled());

    // A search that hides the chosen row keeps the choice but disables what needs it.
    type(controls.search, "png");
    // The selection is an id and survives the search, while selected() yields a preset just when
    // that id is among the shown rows. The buttons follow the second.
    EXPECT_EQ(bed.page->selection(), "11111111-1111-4111-8111-111111111111");
    EXPECT_FALSE(bed.page->selected());
    EXPECT_FALSE(controls.edit->isEnabled());
    EXPECT_FALSE(controls.duplicate->isEnabled());
    EXPECT_FALSE(controls.remove->isEnabled());
    controls.search->clear();
    EXPECT_TRUE(controls.edit->isEnabled());
    EXPECT_TRUE(controls.duplicate->isEnabled());
    EXPECT_TRUE(controls.remove->isEnabled());
    // The view has to mark the row again as well, since the rows were rebuilt while the preset was
    // hidden.
    EXPECT_TRUE(controls.list->selectionModel()->isRowSelected(bed.rowOf("11111111-1111-4111-8111-111111111111"), {}));

    // A built-in preset can be edited and copied, never removed.
    const auto builtIn = std::find_if(bed.page->filtered().begin(), bed.page->filtered().end(),
                                      [](const Preset& p) { return p.builtIn; });
    // The iterators come from separate calls, so filtered() has to return a reference to one
    // container and not a copy.
    ASSERT_NE(builtIn, bed.page->filtered().end());
    bed.clickRow(builtIn->id);
    EXPECT_TRUE(controls.edit->isEnabled());
    EXPECT_TRUE(controls.duplicate->isEnabled());
    EXPECT_FALSE(controls.remove->isEnabled());

    // The image family off hides the PNG preset; back on, it returns.
    bed.model.setDisabledFamilies({KestCore::FormatFamily::image});
    // The PNG preset leaves the rows, not the library: clearing the set is enough to bring it
    // back.
    EXPECT_EQ(bed.rowOf("22222222-2222-4222-8222-222222222222"), -1);
    bed.model.setDisabledFamilies({});
    EXPECT_GE(bed.rowOf("22222222-2222-4222-8222-222222222222"), 0);
}

TEST(PresetsPage, RemovalAsksAndExplainsARefusal) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    const Preset member = convert("33333333-3333-4333-8333-333333333333", "Member", "jpg");
    bed.add(member);
    Preset group;
    group.id = "44444444-4444-4444-8444-444444444444";
    group.name = "Bundle";
    group.kind = PresetKind::group;
    // This reference by id is what makes the library refuse to remove the member further down.
    group.children = {member.id};
    bed.add(group);
    const auto& controls = bed.page->controls();

    // Cancelled: nothing changes.
    bed.clickRow(member.id);
    bed.confirm = false;
    click(controls.remove);
    // One click asks exactly once, and the refusing answer must leave the file untouched.
    EXPECT_EQ(bed.confirmations, 1);
    EXPECT_TRUE(bed.stored().preset(member.id));

    // Held by a group: listed, still chosen, the reason in red.
    bed.confirm = true;
    click(controls.remove);
    // The user agreed this time, so the refusal comes from the library: the preset is still in the
    // file and still chosen.
    EXPECT_TRUE(bed.stored().preset(member.id));
    EXPECT_GE(bed.rowOf(member.id), 0);
    EXPECT_EQ(bed.page->selection(), member.id);
    ASSERT_TRUE(controls.error->isVisibleTo(bed.page));
    EXPECT_EQ(controls.error->text().toStdString(), "Remove this preset from menus, groups and watched folders first.");
    EXPECT_EQ(controls.error->palette().color(QPalette::WindowText), errorInk(themeOf(bed.page)));

    // A later removal that works clears it and the choice.
    bed.clickRow(group.id);
    // With the group gone nothing refers to the member any longer, so its own removal at the end
    // of the test succeeds.
    click(controls.remove);
    EXPECT_FALSE(bed.stored().preset(group.id));
    EXPECT_FALSE(controls.error->isVisibleTo(bed.page));
    EXPECT_FALSE(bed.page->error());
    EXPECT_FALSE(bed.page->selection());
    EXPECT_EQ(bed.rowOf(group.id), -1);
    bed.clickRow(member.id);
    click(controls.remove);
    EXPECT_FALSE(bed.stored().preset(member.id));
}

TEST(PresetsPage, DuplicateOpensANewPresetAndCancelStoresNothing) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    const Preset source = convert("55555555-5555-4555-8555-555555555555", "Thumbs", "jpg");
    bed.add(source);
    // The raw text is kept, so the later comparisons also catch a rewrite that changes nothing but
    // the layout of the file.
    const std::string before = KestTest::readText(bed.file);
    bed.clickRow(source.id);
    click(bed.page->controls().duplicate);
    PresetForm* form = bed.editor();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    EXPECT_EQ(form->controls().title->text(), "New preset");
    EXPECT_EQ(form->controls().name->text(), "Thumbs copy");
    EXPECT_FALSE(form->rowShown(Row::kind));
    // The copy gets an id of its own; with the source's id, saving it would replace the source.
    EXPECT_NE(form->draft().id, source.id);
    // The model holds the preset being edited and the page shows an editor for it, so both are
    // checked when opening and when closing.
    ASSERT_TRUE(bed.model.editingPreset());

    QTest::keyClick(form, Qt::Key_Escape);
    // Lets the closing of the window finish before the editor is looked for.
    QApplication::processEvents();
    EXPECT_FALSE(bed.editor());
    EXPECT_FALSE(bed.model.editingPreset());
    EXPECT_EQ(KestTest::readText(bed.file), before);

    // Cancel does the same.
    click(bed.page->controls().duplicate);
    ASSERT_TRUE(bed.editor());
    click(bed.editor()->controls().cancel);
    EXPECT_FALSE(bed.model.editingPreset());
    EXPECT_EQ(KestTest::readText(bed.file), before);
}

TEST(PresetsPage, DoubleClickAndOutsideRequestsOpenTheEditor) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    const Preset preset = convert("66666666-6666-4666-8666-666666666666", "Posters", "tiff");
    bed.add(preset);
    const int row = bed.rowOf(preset.id);
    QListView* list = bed.page->controls().list;
    // A real double click: a click, then the second press that the system reports as double.
    const QPoint centre = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(bed.editor());
    EXPECT_EQ(bed.editor()->controls().title->text(), "Edit preset");
    // The editor keeps the preset as it was opened, apart from the draft that the fields change.
    EXPECT_EQ(bed.editor()->original(), bed.stored().preset(preset.id));
    // The kind can be chosen just for a preset made with Add; neither a copy nor a stored preset
    // offers it.
    EXPECT_FALSE(bed.editor()->rowShown(Row::kind));
    click(bed.editor()->controls().cancel);

    // The application's edit request sets the preset before the page is shown.
    bed.window->hide();
    bed.model.setEditingPreset(*bed.stored().preset(preset.id));
    // With the page hidden the request waits in the model, and showing the page is what opens the
    // editor.
    EXPECT_FALSE(bed.editor());
    bed.window->show();
    QApplication::processEvents();
    ASSERT_TRUE(bed.editor());
    EXPECT_EQ(bed.editor()->draft().id, preset.id);
    // Cleared elsewhere, the editor goes.
    bed.model.setEditingPreset(std::nullopt);
    // No events are processed in between: the page must react to the model at once.
    EXPECT_FALSE(bed.editor());
}

TEST(PresetForm, AddShowsTheConversionRowsAndSavesFirst) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    // Leaves a search in place that the new preset would not match, so that saving has to clear it
    // for the preset to be seen.
    type(bed.page->controls().search, "zzz");
    PresetForm* form = bed.added();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->width(), PresetForm::formWidth);
    EXPECT_EQ(form->controls().title->text(), "New preset");
    for (Row row : {Row::name, Row::shortName, Row::kind, Row::target, Row::destination, Row::quality, Row::pattern,
                    Row::keepDates})
        EXPECT_TRUE(form->rowShown(row)) << int(row);
    // These rows belong to other kinds or to an output place that is not chosen yet.
    for (Row row : {Row::members, Row::tool, Row::subfolder, Row::folder}) EXPECT_FALSE(form->rowShown(row)) << int(row);
    EXPECT_EQ(form->controls().target->currentText(), "PNG");
    EXPECT_EQ(form->controls().target->itemText(0), "Keep input format");
    EXPECT_EQ(form->controls().pattern->text(), "{name}");
    EXPECT_EQ(labels(form->controls().kind), (std::vector<std::string>{"Convert", "Group", "Editing tool", "Copy to folder"}));
    EXPECT_EQ(form->controls().tool->count(), 11);
    EXPECT_EQ(form->controls().tool->itemText(10), "Rename");

    // No name, or spaces only: nothing can be saved, Return included.
    EXPECT_FALSE(form->controls().save->isEnabled());
    type(form->controls().name, "  \t ");
    EXPECT_FALSE(form->controls().save->isEnabled());
    // Return must obey the same condition as the button, so the editor stays open on a name of
    // blanks.
    QTest::keyClick(form->controls().name, Qt::Key_Return);
    EXPECT_TRUE(bed.editor());

    type(form->controls().name, "  Shrunk  ");
    EXPECT_TRUE(form->controls().save->isEnabled());
    // Taken before saving, because the form is gone afterwards.
    const std::string id = form->draft().id;
    QTest::keyClick(form->controls().name, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(bed.editor());
    EXPECT_FALSE(bed.model.editingPreset());
    const KestCore::Library stored = bed.stored();
    // A new preset goes to the front of the library, and its name loses the spaces around it.
    ASSERT_EQ(stored.presets.front().id, id);
    EXPECT_EQ(stored.presets.front().name, "Shrunk");
    EXPECT_EQ(stored.presets.front().shortName, "Shrunk"); // an empty label takes the name
    EXPECT_EQ(stored.presets.front().target, FormatID("png"));
    // Shown first, chosen, the search cleared.
    EXPECT_TRUE(bed.page->controls().search->text().isEmpty());
    EXPECT_EQ(bed.page->filtered().front().id, id);
    EXPECT_EQ(bed.page->selection(), id);
    EXPECT_TRUE(bed.page->controls().list->selectionModel()->isRowSelected(0, {}));
}

TEST(PresetForm, KindChoicesReshapeTheDraft) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    PresetForm* form = bed.added();
    ASSERT_TRUE(form);
    // With a name in place, the refusals below come from the group's contents and not from a
    // missing name.
    type(form->controls().name, "Mine");

    pickText(form->controls().kind, "Group");
    for (Row row : {Row::target, Row::destination, Row::quality, Row::pattern, Row::keepDates})
        EXPECT_FALSE(form->rowShown(row)) << int(row);
    EXPECT_TRUE(form->rowShown(Row::members));
    EXPECT_TRUE(form->memberRows().empty());
    EXPECT_TRUE(form->controls().addMember->isEnabled());
    // A group cannot hold another group, so the menu must not name one.
    for (QAction* action : form->controls().memberMenu->actions())
        for (const Preset& p : bed.stored().presets)
            if (p.kind == PresetKind::group) EXPECT_NE(action->text().toStdString(), p.name);
    {
        KestTest::InterfaceLanguage korean("ko"); // the library's own checks speak Korean
        form->save();
    }
    // The message comes from the library's check: a group without members cannot be stored.
    EXPECT_EQ(form->controls().error->text().toStdString(), "그룹에 칸을 하나 이상 넣으세요.");
    EXPECT_TRUE(form->controls().error->isVisibleTo(form));
    EXPECT_TRUE(bed.editor());

    // Members up to six; the menu then closes, and never offers a member twice.
    const std::size_t offered = std::size_t(form->controls().memberMenu->actions().size());
    // Six members are added below, so the menu must start with at least that many entries.
    ASSERT_GE(offered, 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(form->controls().addMember->isEnabled());
        // A chosen preset leaves the menu, so triggering the first entry six times adds six
        // different members.
        form->controls().memberMenu->actions().front()->trigger();
    }
    EXPECT_EQ(form->draft().children.size(), 6u);
    EXPECT_FALSE(form->controls().addMember->isEnabled());
    EXPECT_EQ(std::size_t(form->controls().memberMenu->actions().size()), offered - 6);
    ASSERT_EQ(form->memberRows().size(), 6u);
    // A member row pairs the label with its remove button. The label shows the preset's current
    // name, looked up in the model by id.
    EXPECT_EQ(form->memberRows().front().first->text().toStdString(),
              *bed.model.presetName(form->draft().children.front()));
    click(form->memberRows().front().second);
    // Back at five members there is room for one more, so the add button wakes up again.
    EXPECT_EQ(form->draft().children.size(), 5u);
    EXPECT_TRUE(form->controls().addMember->isEnabled());
    form->save();
    EXPECT_FALSE(bed.editor());
    // The removed member must be missing from the file too, not just from the form.
    EXPECT_EQ(bed.stored().presets.front().children.size(), 5u);
    EXPECT_EQ(bed.stored().presets.front().kind, PresetKind::group);

    // A tool preset starts with crop; converting again brings PNG back and keeps the name.
    form = bed.added();
    type(form->controls().name, "Cutter");
    pickText(form->controls().kind, "Editing tool");
    EXPECT_TRUE(form->rowShown(Row::tool));
    EXPECT_EQ(form->controls().tool->currentText(), "Crop");
    EXPECT_EQ(form->draft().tool, KestCore::ToolKind::crop);
    pickText(form->controls().tool, "Metadata");
    EXPECT_EQ(form->draft().tool, KestCore::ToolKind::metadata);
    pickText(form->controls().kind, "Convert");
    // Changing the kind rebuilds the draft: the tool is dropped, the target is PNG again and the
    // output rule is the default one, while the typed name survives.
    EXPECT_EQ(form->draft().target, FormatID("png"));
    EXPECT_EQ(form->controls().target->currentText(), "PNG");
    EXPECT_FALSE(form->draft().tool);
    EXPECT_EQ(form->draft().output, KestCore::OutputRule());
    EXPECT_EQ(form->controls().name->text(), "Cutter");

    // Copy to folder: only the names and the kind.
    pickText(form->controls().kind, "Copy to folder");
    for (Row row : {Row::members, Row::tool, Row::target, Row::destination, Row::quality, Row::pattern, Row::keepDates})
        EXPECT_FALSE(form->rowShown(row)) << int(row);
    EXPECT_TRUE(form->rowShown(Row::kind));
}

TEST(PresetForm, TargetQualityAndDestination) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    PresetForm* form = bed.added();
    ASSERT_TRUE(form);
    const auto& c = form->controls();
    type(c.name, "Plain");

    // Keep input format without options hides quality and cannot be saved.
    pickText(c.target, "Keep input format");
    // Keeping the input format is stored as no target at all, so there is no format whose quality
    // could be set.
    EXPECT_FALSE(form->draft().target);
    EXPECT_FALSE(form->rowShown(Row::quality));
    {
        KestTest::InterfaceLanguage korean("ko");
        form->save();
    }
    EXPECT_EQ(c.error->text().toStdString(), "대상 형식이나 옵션을 정하세요.");
    // A refused save must not alter the draft.
    const Preset kept = form->draft();
    EXPECT_FALSE(kept.target); // the draft stays as it was
    click(c.revert);
    EXPECT_FALSE(c.error->isVisibleTo(form));
    // Reverting goes back to the draft the form opened with, so the typed name is lost as well and
    // has to be typed again further down.
    EXPECT_EQ(form->draft(), form->initial());
    EXPECT_FALSE(c.revert->isEnabled());

    // Quality: on is 85 %, the stepper stops at its ends, off drops the record again.
    c.quality->toggle()->click();
    // The image options are an optional record: switching quality on creates it, and the value
    // lives inside it.
    ASSERT_TRUE(form->draft().options.image);
    EXPECT_EQ(form->draft().options.image->quality, 85);
    EXPECT_TRUE(c.qualityValue->isVisibleTo(form));
    EXPECT_EQ(c.qualityValue->text(), "85%");
    EXPECT_TRUE(c.revert->isEnabled());
    c.qualityValue->setValue(100);
    // The value is already 100, so the step up changes nothing; the step down from 1 below is held
    // back likewise.
    c.qualityValue->stepBy(1);
    EXPECT_EQ(form->draft().options.image->quality, 100);
    c.qualityValue->setValue(1);
    c.qualityValue->stepBy(-1);
    EXPECT_EQ(form->draft().options.image->quality, 1);
    c.quality->toggle()->click();
    EXPECT_FALSE(form->draft().options.image);
    EXPECT_FALSE(c.qualityValue->isVisibleTo(form));
    // Dropping the whole record makes the draft equal to the initial one again, which is what
    // disables the button. A leftover record with no quality would keep it enabled.
    EXPECT_FALSE(c.revert->isEnabled());

    type(c.name, "Plain");

    // Output places and their fields.
    struct Case {
        // The name row stands for a place without a field of its own: it equals neither of the two
        // rows compared in the loop, so both must be hidden.
        const char* label;
        Row field;
        KestCore::OutputLocation location;
    };
    const Case cases[] = {
        {"Subfolder", Row::subfolder, KestCore::OutputLocation::subfolder("converted", false)},
        {"A chosen folder", Row::folder, KestCore::OutputLocation::custom("~/Downloads", false)},
        {"Default", Row::name, KestCore::OutputLocation::default_()},
        {"Choose when running", Row::name, KestCore::OutputLocation::askEveryTime()},
        {"Same folder as the original", Row::name, KestCore::OutputLocation::same()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        pickText(c.destination, k.label);
        // The whole location is compared, so a value left over from the place chosen before would
        // fail.
        EXPECT_EQ(form->draft().output.location, k.location);
        EXPECT_EQ(form->rowShown(Row::subfolder), k.field == Row::subfolder);
        EXPECT_EQ(form->rowShown(Row::folder), k.field == Row::folder);
    }
    pickText(c.destination, "Subfolder");
    EXPECT_EQ(c.subfolder->text(), "converted");
    Preset draft = form->draft();
    type(c.subfolder, "smaller");
    // The typed name goes into the location itself, replacing the suggested "converted".
    EXPECT_EQ(form->draft().output.location.name, "smaller");
    pickText(c.destination, "A chosen folder");
    EXPECT_EQ(c.folder->path(), "~/Downloads");
    // Runs the folder callback that the Bed supplies, so the path becomes /srv/chosen without a
    // dialog.
    c.folder->choose();
    EXPECT_EQ(form->draft().output.location.path, "/srv/chosen");
    EXPECT_FALSE(form->draft().output.location.keepTree);

    type(c.pattern, "{name}-small");
    c.keepDates->toggle()->click();
    form->save();
    const Preset stored = bed.stored().presets.front();
    EXPECT_EQ(stored.output.pattern, "{name}-small");
    // One click on the toggle turns it on, so keeping the dates is off in a new preset.
    EXPECT_TRUE(stored.output.keepDates);
    EXPECT_EQ(stored.output.location, KestCore::OutputLocation::custom("/srv/chosen", false));
}

TEST(PresetForm, EditingStoredPresets) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    // Camera raw formats can be read but not written, which makes one a target that the editor
    // would not offer by itself.
    const std::vector<KestCore::FormatID> raws = KestCore::FormatRegistry::shared().cameraRaw();
    ASSERT_FALSE(raws.empty());
    Preset raw = convert("77777777-7777-4777-8777-777777777777", "Raw keeper", raws.front().raw);
    Preset folder = convert("88888888-8888-4888-8888-888888888888", "Filed", "png");
    // This kind has no target format, so the one the helper set is taken out again.
    folder.kind = PresetKind::copyToFolder;
    folder.target.reset();
    bed.add(raw);
    bed.add(folder);

    // A read-only target still shows as the choice; no other read-only format is offered.
    bed.model.setEditingPreset(*bed.stored().preset(raw.id));
    PresetForm* form = bed.editor();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->controls().target->currentText().toStdString(), KestCore::Unicode::uppercase(raws.front().raw));
    int readOnly = 0;
    // Starts at 1 to skip the entry for keeping the input format. The shown names are lowered to
    // get the format ids back, and the one read-only hit is the preset's own target.
    for (int i = 1; i < form->controls().target->count(); ++i)
        readOnly += KestCore::FormatRegistry::shared().isReadOnly(
            FormatID(form->controls().target->itemText(i).toLower().toStdString()));
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(form->controls().target->itemText(form->controls().target->count() - 1), "FOLDER");

    // Changed behind the editor: the save is refused and the editor stays.
    bed.store->update([&](KestCore::Library& library) {
        // Writes through the store, past the model, as another program would; the reload after it
        // makes the model see the new name while the editor still holds the old version.
        for (Preset& p : library.presets)
            if (p.id == raw.id) p.name = "Renamed elsewhere";
    });
    bed.model.reload(bed.store->library());
    type(form->controls().name, "Mine now");
    form->save();
    EXPECT_EQ(form->controls().error->text().toStdString(),
              "The library changed. Reopen the preset to edit the latest version.");
    // The same form stays open with the typed name, so the user's work survives the refusal.
    EXPECT_EQ(bed.editor(), form);
    EXPECT_EQ(form->controls().name->text(), "Mine now");
    click(form->controls().cancel);

    // A copy-to-folder preset opened for editing: the names only.
    bed.model.setEditingPreset(*bed.stored().preset(folder.id));
    form = bed.editor();
    // The kind is hidden as well, since it is fixed once a preset is stored.
    for (Row row : {Row::kind, Row::members, Row::tool, Row::target, Row::destination, Row::quality, Row::pattern,
                    Row::keepDates})
        EXPECT_FALSE(form->rowShown(row)) << int(row);
    EXPECT_TRUE(form->rowShown(Row::name));
    EXPECT_TRUE(form->rowShown(Row::shortName));
    click(form->controls().cancel);

    // A built-in preset can be edited and stays built in, in its place.
    const KestCore::Library before = bed.stored();
    const auto builtIn = std::find_if(before.presets.begin(), before.presets.end(), [](const Preset& p) {
        return p.builtIn && p.kind == PresetKind::convert;
    });
    ASSERT_NE(builtIn, before.presets.end());
    // The position is worked out from the copy taken before the save, and the preset is looked for
    // at the same place afterwards.
    const std::size_t place = std::size_t(builtIn - before.presets.begin());
    bed.model.setEditingPreset(*builtIn);
    form = bed.editor();
    // A label of blanks counts as empty, so on saving it takes the trimmed name.
    type(form->controls().shortName, "   ");
    type(form->controls().name, " Edited built-in ");
    form->save();
    EXPECT_FALSE(bed.editor());
    // An edited preset is replaced where it stands, unlike a new one, which goes to the front.
    const Preset after = bed.stored().presets.at(place);
    EXPECT_EQ(after.id, builtIn->id);
    EXPECT_TRUE(after.builtIn);
    EXPECT_EQ(after.name, "Edited built-in");
    EXPECT_EQ(after.shortName, "Edited built-in");
    EXPECT_EQ(bed.page->selection(), builtIn->id);
}

TEST(PresetForm, AMissingMemberShowsItsIdUntilRemoved) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    const Preset member = convert("99999999-9999-4999-8999-999999999999", "Here", "gif");
    bed.add(member);
    Preset group;
    group.id = "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA";
    group.name = "Loose";
    group.kind = PresetKind::group;
    // The first id belongs to no preset in the library. The group is handed straight to the model
    // and not stored, so the editor opens on it as it is.
    group.children = {"BBBBBBBB-0000-4000-8000-000000000000", member.id};
    bed.model.setEditingPreset(group);
    PresetForm* form = bed.editor();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->memberRows().size(), 2u);
    // With no preset to take a name from, the row falls back to the id, so the user can still see
    // and remove it.
    EXPECT_EQ(form->memberRows()[0].first->text(), "BBBBBBBB-0000-4000-8000-000000000000");
    EXPECT_EQ(form->memberRows()[1].first->text(), "Here");
    form->save(); // a member the library lacks
    EXPECT_EQ(form->controls().error->text().toStdString(),
              "The library changed. Reopen the preset to edit the latest version.");
    click(form->memberRows()[0].second);
    // Lets the removed row's widgets go before the rows are read again.
    QApplication::processEvents();
    ASSERT_EQ(form->memberRows().size(), 1u);
    EXPECT_EQ(form->memberRows()[0].first->text(), "Here");
    form->save();
    EXPECT_FALSE(bed.editor());
    // The group was not in the library before, so this save is also its first write, with just the
    // member that exists.
    EXPECT_EQ(bed.stored().preset(group.id)->children, std::vector<std::string>{member.id});
}

TEST(PresetsPageLook, PageAndEditorInEachLanguageAndScheme) {
    for (const char* code : KestTest::interfaceLanguages)
        for (auto mode : {KestCore::ThemeMode::light, KestCore::ThemeMode::dark}) {
            // The language holds for one pass of the loop, and the page and editor of that pass
            // are built while it is set.
            KestTest::InterfaceLanguage language(code);
            const std::string scheme = mode == KestCore::ThemeMode::light ? "light" : "dark";
            Bed bed(mode);
            bed.add(convert("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC", "Web photos 1600px", "webp"));
            bed.clickRow("CCCCCCCC-CCCC-4CCC-8CCC-CCCCCCCCCCCC");
            bed.confirm = true;
            // Whichever preset stands first in the library becomes the group's child, so that
            // removing it is refused and the message shows in the picture.
            const Preset member = bed.stored().presets.front();
            // A refusal in red under the buttons: remove a built-in's group member.
            Preset group;
            group.id = "DDDDDDDD-DDDD-4DDD-8DDD-DDDDDDDDDDDD";
            group.name = "Bundle";
            group.kind = PresetKind::group;
            group.children = {member.id};
            bed.add(group);
            bed.clickRow(member.id);
            click(bed.page->controls().remove);
            // A button that cannot act reads as such in either scheme.
            const QPalette colours = bed.page->controls().remove->palette();
            // The palette carries both states, so the colours can be compared whether or not the
            // button is enabled at this moment.
            EXPECT_NE(colours.color(QPalette::Disabled, QPalette::ButtonText),
                      colours.color(QPalette::Active, QPalette::ButtonText));
            ASSERT_TRUE(bed.window->grab().save(QString::fromStdString(
                KestTest::artefact("settings-presets", "page-" + std::string(code) + "-" + scheme + ".png").string())));

            PresetForm* form = bed.added();
            ASSERT_TRUE(form);
            type(form->controls().name, "Web 1600");
            form->controls().quality->toggle()->click();
            // Chosen by position, since the labels differ from language to language; the kind
            // below is picked in the same way.
            pick(form->controls().destination, 2);
            QApplication::processEvents();
            ASSERT_TRUE(form->grab().save(QString::fromStdString(
                KestTest::artefact("settings-presets", "form-" + std::string(code) + "-" + scheme + ".png").string())));
            pick(form->controls().kind, 1);
            form->save(); // refused: no members yet
            // Adds a first member, so the picture shows a group with a row in it.
            form->controls().memberMenu->actions().front()->trigger();
            QApplication::processEvents();
            ASSERT_TRUE(form->grab().save(QString::fromStdString(
                KestTest::artefact("settings-presets", "group-" + std::string(code) + "-" + scheme + ".png").string())));
            click(form->controls().cancel);
        }
}

TEST(PresetForm, AnUnwritableLibraryKeepsTheEditorAndTheListAsTheyWere) {
    KestTest::InterfaceLanguage language("en");
    Bed bed;
    const Preset kept = convert("EEEEEEEE-EEEE-4EEE-8EEE-EEEEEEEEEEEE", "Kept", "png");
    bed.add(kept);
    // Taken from the model, since the file is about to become unreachable and could not be read
    // back later.
    const std::vector<Preset> before = bed.model.presets();
    // The library's folder becomes a regular file: every write fails from now on.
    std::filesystem::remove_all(bed.temp.path());
    { std::ofstream(bed.temp.path()) << "not a folder"; }

    // Opening the editor writes nothing, so it works even though the folder is gone.
    PresetForm* form = bed.added();
    ASSERT_TRUE(form);
    // A huge name is only text (pasted, as typing it key by key would take long).
    form->controls().name->setText(QString(5000, QLatin1Char('n')));
    // setText does not emit textEdited, so the signal is sent by hand; without it the draft would
    // keep its old name.
    Q_EMIT form->controls().name->textEdited(form->controls().name->text());
    ASSERT_EQ(form->draft().name.size(), 5000u);
    const Preset draft = form->draft();
    form->save();
    EXPECT_EQ(bed.editor(), form);
    EXPECT_TRUE(form->controls().error->isVisibleTo(form));
    EXPECT_FALSE(form->controls().error->text().isEmpty());
    // The failed write leaves the draft as it was, all 5000 characters included, so the user could
    // try again.
    EXPECT_EQ(form->draft(), draft);
    click(form->controls().cancel);
    // The model must not list a preset that never reached the file.
    EXPECT_EQ(bed.model.presets(), before);

    bed.clickRow(kept.id);
    click(bed.page->controls().remove);
    // Removal needs a write too, so it fails in the same way: the error is set, and the row and
    // the choice stay.
    EXPECT_TRUE(bed.page->error());
    EXPECT_GE(bed.rowOf(kept.id), 0);
    EXPECT_EQ(bed.page->selection(), kept.id);
    // The regular file that took the folder's place must go first, as a directory cannot be
    // created over it.
    std::filesystem::remove(bed.temp.path());
    std::filesystem::create_directories(bed.temp.path()); // for the folder's own clean-up
}
