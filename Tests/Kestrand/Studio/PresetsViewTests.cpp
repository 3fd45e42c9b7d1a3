// test-label: studio-presets
// The workflow editor and the presets section inside a studio on the offscreen
// platform, over a real desk and a temporary defaults file: chains built from
// the step menu, saved, edited and used; starters added and deleted; presets
// saved, exported and imported through stand-in choosers. Pictures under
// build/test-artefacts/studio-presets/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/FileChooser.hpp"
#include "Kestrand/Studio/PresetsSection.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/WorkflowEditor.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/PresetsModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
namespace DS = KestCore::DeskSections;

// Each widget test builds a Bench, opens it and asks for a section by name; clicks then go through
// the real widgets into the desk, and the outcome is read back from the desk's profiles and the
// labels in view. Bench and Chooser point at each other: a section asks the studio's chooser for a
// file, and Chooser answers from Bench, so a test sets openChoice or saveChoice before it clicks.
// open() has to run before show() or picture(), because studio is null until then. The last test
// does without Bench and works Qt's own file dialog.
struct Bench;

// Answers at once with what the test set; none: the user cancelled.
struct Chooser final : FileChooser {
    // Held by reference: the studio keeps the chooser, and the studio is a child of the Bench's
    // window, so it goes when the Bench does.
    Bench& bench;
    explicit Chooser(Bench& bench) : bench(bench) {}
    // No test here picks a folder, so this answers as a cancelled dialog would.
    void folder(QWidget*, Chosen chosen) override { chosen(std::nullopt); }
    // Only declared here: the bodies read Bench's members, and Bench is still an incomplete type
    // at this point. They follow its definition.
    void openJSON(QWidget*, Chosen chosen) override;
    void saveJSON(QWidget*, const std::string& name, Chosen chosen) override;
};

struct Bench {
    // The order of these members matters. The folder comes first because the defaults path is
    // built from it, and desk and settings then take that path. The window comes after desk and
    // settings, so it is destroyed before them and takes the studio, its child, along while both
    // still exist.
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    QMainWindow window;
    Studio* studio = nullptr;
    // What the stand-in choosers hand back; none: the user cancelled.
    std::optional<fs::path> openChoice, saveChoice;
    std::string proposed;

    // The recipes are installed after desk and settings are constructed, but before open() builds
    // the studio or a section.
    Bench() { KestCore::RecipeSetup::install(); }
    // The palette is set on the window before the studio exists, so the studio and its sections
    // take their colours from it as they are created.
    void open(const std::string& theme = "라이트") {
        window.setPalette(ColorScheme::palette(ColorScheme::resolve(theme)));
        Studio::Parts parts;
        parts.defaults = defaults;
        // The factories run later, when the studio needs a view. This one captures the Bench to
        // reach the desk; the presets one captures nothing and finds its studio through the host
        // widget.
        parts.sections[Studio::Section::workflows] = [this](QWidget* host) -> QWidget* {
            return new WorkflowEditor(desk, host);
        };
        parts.sections[Studio::Section::presets] = [](QWidget* host) -> QWidget* {
            return new PresetsSection(*Studio::of(host), host);
        };
        parts.chooser = std::make_shared<Chooser>(*this);
        // The parts are moved away here, so sections and chooser have to be filled in above. The
        // window owns the studio as parent and central widget; the raw pointer is for access only
        // and is not deleted.
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.resize(1080, 760);
        window.show();
        QApplication::processEvents();
    }
    // Switches through the desk and lets the studio follow while events run. The cast gives null
    // when another kind of view stands there, so callers assert the result. Fetch the view again
    // after a change of section: a pointer from an earlier call may belong to a view that has been
    // replaced.
    template <class View> View* show(std::string_view section) {
        desk.setSection(std::string(section));
        QApplication::processEvents();
        return dynamic_cast<View*>(studio->sectionView());
    }
    // Sends a mouse click to the button's centre instead of calling its slot, then runs the events
    // that follow from it. A disabled button would swallow the click without a trace, so that is
    // reported with the button's text. A failed ASSERT leaves only this function; the calling test
    // carries on.
    void click(QAbstractButton* button) {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QApplication::processEvents();
    }
    // Pending layout and paint work is done first, so that the picture shows the current state.
    // The result of save() is not checked: pictures are for looking at and do not decide a test.
    void picture(const std::string& name) {
        QApplication::processEvents();
        studio->grab().toImage().save(QString::fromStdString(KestTest::artefact("studio-presets", name).string()));
    }
};

void Chooser::openJSON(QWidget*, Chosen chosen) { chosen(bench.openChoice); }

void Chooser::saveJSON(QWidget*, const std::string& name, Chosen chosen) {
    // Noted before answering, so that a test can compare the proposed name once the click returns.
    bench.proposed = name;
    chosen(bench.saveChoice);
}

// Top level only: these are the group names in menu order, while the recipes sit in the submenus.
std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (QAction* action : menu.actions()) out.push_back(action->text().toStdString());
    return out;
}

// Looks one level down, in the submenu titled `group`. Null means the recipe is not offered, which
// tests use as an answer in its own right; where the entry is to be triggered it must be there.
QAction* entry(const QMenu& menu, const QString& group, const QString& name) {
    for (QAction* action : menu.actions())
        if (action->menu() && action->text() == group)
            for (QAction* inner : action->menu()->actions())
                if (inner->text() == name) return inner;
    return nullptr;
}

std::vector<std::string> labelTexts(const QWidget& root) {
    std::vector<std::string> out;
    // isVisibleTo asks whether the label would show if root did, so labels hidden inside the view
    // are left out whatever the state of root itself.
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root)) out.push_back(label->text().toStdString());
    return out;
}

// Compares whole label texts; a part of a longer label does not count.
bool shows(const QWidget& root, const std::string& text) {
    const auto texts = labelTexts(root);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST(WorkflowEditorView, BuildsSavesEditsAndUsesAChain) {
    Bench bench;
    bench.open();
    auto* editor = bench.show<WorkflowEditor>(DS::workflows);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->stepMenuButton()->text(), "첫 작업 선택…");
    EXPECT_TRUE(shows(*editor, "연결된 단계가 없어요"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->newChainButton()->isVisibleTo(editor));
    const auto groups = titles(*editor->stepMenu());
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
    // Offered while the chain is empty and gone after the first step below: the menu depends on
    // the steps already chosen.
    ASSERT_TRUE(entry(*editor->stepMenu(), "이미지", "영역 자르기"));

    // trigger() runs the action without popping the menu up, so no modal menu loop is involved.
    entry(*editor->stepMenu(), "이미지", "긴 변 축소")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(editor->stepMenuButton()->text(), "연결할 작업 추가…");
    EXPECT_FALSE(entry(*editor->stepMenu(), "이미지", "영역 자르기"));
    ASSERT_TRUE(entry(*editor->stepMenu(), "이미지", "WebP로 압축"));
    entry(*editor->stepMenu(), "이미지", "WebP로 압축")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shows(*editor, "이미지 · WEBP"));
    // Two steps but no name yet, and below a name of spaces only: neither is enough to save.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    QTest::keyClicks(editor->nameField(), "   ");
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->nameField()->clear();
    editor->nameField()->insert("웹용"); // typed (QTest types ASCII only)
    EXPECT_EQ(editor->saveButton()->text(), "워크플로 저장");
    bench.picture("workflow-two-steps-light.png");
    // Set on the desk, not in the editor: a saved chain takes the desk's quality of that moment,
    // as the 70 below shows.
    bench.desk.setQuality(70);
    bench.click(editor->saveButton());

    ASSERT_EQ(bench.desk.profiles().size(), 1u);
    EXPECT_EQ(bench.desk.profiles()[0].steps, (std::vector<std::string>{"resize", "webp"}));
    EXPECT_EQ(bench.desk.profiles()[0].quality, 70);
    // Saving empties the editor, steps and name alike, ready for another chain.
    EXPECT_TRUE(editor->model().nodes().empty());
    EXPECT_TRUE(editor->nameField()->text().isEmpty());
    EXPECT_TRUE(shows(*editor, "저장된 워크플로"));
    EXPECT_TRUE(shows(*editor, "긴 변 축소 → WebP로 압축"));

    // A preset after it, then the chain is edited: it keeps its place.
    bench.desk.saveProfile("뒤");
    QApplication::processEvents();
    bench.click(editor->chainButton(0, "편집"));
    EXPECT_EQ(editor->saveButton()->text(), "변경 저장");
    EXPECT_TRUE(editor->newChainButton()->isVisibleTo(editor));
    EXPECT_EQ(editor->nameField()->text(), "웹용");
    // Selected first so that insert() replaces the old name; otherwise the new one would be added
    // to it.
    editor->nameField()->selectAll();
    editor->nameField()->insert("웹 공유"); // typed (QTest types ASCII only)
    bench.picture("workflow-editing-light.png");
    bench.click(editor->saveButton());
    // Still two, so the edit replaced the stored chain. The order matters as well: deleting and
    // appending would have left "뒤" at 0 and the edited chain at 1.
    ASSERT_EQ(bench.desk.profiles().size(), 2u);
    EXPECT_EQ(bench.desk.profiles()[0].name, "웹 공유");
    EXPECT_EQ(bench.desk.profiles()[1].name, "뒤");

    // Removing the first step leaves "WebP로 압축" alone, which still resolves.
    bench.click(editor->chainButton(0, "편집"));
    bench.click(editor->removeButton(0));
    EXPECT_EQ(editor->model().nodes().size(), 1u);
    // Leaves the edit without saving. The removed step is still in the stored chain, which is why
    // using it below starts with "resize" and not "webp".
    bench.click(editor->newChainButton());
    EXPECT_TRUE(editor->model().nodes().empty());
    EXPECT_EQ(editor->saveButton()->text(), "워크플로 저장");

    bench.click(editor->chainButton(0, "사용"));
    EXPECT_EQ(bench.desk.section(), "변환");
    EXPECT_EQ(bench.desk.recipe().id, "resize");
    ASSERT_TRUE(bench.desk.activeProfile());
    EXPECT_EQ(bench.desk.activeProfile()->name, "웹 공유");

    // Shown again: a fresh editor.
    editor = bench.show<WorkflowEditor>(DS::workflows);
    // This step is left unsaved on purpose: going to the presets and back has to drop it.
    entry(*editor->stepMenu(), "이미지", "긴 변 축소")->trigger();
    bench.show<PresetsSection>(DS::presets);
    editor = bench.show<WorkflowEditor>(DS::workflows);
    EXPECT_TRUE(editor->model().nodes().empty());
    EXPECT_EQ(editor->stepMenuButton()->text(), "첫 작업 선택…");
}

TEST(WorkflowEditorView, DarkPicture) {
    Bench bench;
    bench.open("다크");
    auto* editor = bench.show<WorkflowEditor>(DS::workflows);
    ASSERT_TRUE(editor);
    bench.picture("workflow-empty-dark.png");
    entry(*editor->stepMenu(), "이미지", "긴 변 축소")->trigger();
    entry(*editor->stepMenu(), "이미지", "WebP로 압축")->trigger();
    editor->nameField()->insert("웹용"); // typed (QTest types ASCII only)
    bench.click(editor->saveButton());
    // A step added after saving, so that the picture has a stored chain and one in progress
    // together.
    entry(*editor->stepMenu(), "이미지", "긴 변 축소")->trigger();
    bench.picture("workflow-saved-dark.png");
}

TEST(PresetsSectionView, StartersSavingDeletingExportAndImport) {
    Bench bench;
    bench.open();
    auto* section = bench.show<PresetsSection>(DS::presets);
    ASSERT_TRUE(section);
    EXPECT_TRUE(shows(*section, "저장된 프리셋이 없어요"));
    EXPECT_FALSE(section->exportButton()->isEnabled());
    EXPECT_TRUE(shows(*section, "현재 작업 저장 · " + bench.desk.recipe().name));
    ASSERT_EQ(section->starterButtons().size(), 4u);
    bench.picture("presets-empty-light.png");

    bench.click(section->starterButtons()[0]);
    ASSERT_EQ(bench.desk.profiles().size(), 1u);
    EXPECT_EQ(bench.desk.profiles()[0].name, "웹 사진 1600px");
    // Only the added starter's card changes; its neighbour still offers to be added.
    EXPECT_EQ(section->starterButtons()[0]->text(), "추가됨");
    EXPECT_FALSE(section->starterButtons()[0]->isEnabled());
    EXPECT_EQ(section->starterButtons()[1]->text(), "내 프리셋에 추가");

    // A name of spaces: the button is on, nothing is saved, the field empties.
    QTest::keyClicks(section->nameField(), "  ");
    bench.click(section->saveButton());
    EXPECT_EQ(bench.desk.profiles().size(), 1u);
    EXPECT_TRUE(section->nameField()->text().isEmpty());
    EXPECT_FALSE(section->saveButton()->isEnabled());
    section->nameField()->insert("보관용"); // typed (QTest types ASCII only)
    bench.click(section->saveButton());
    ASSERT_EQ(bench.desk.profiles().size(), 2u);
    EXPECT_EQ(bench.desk.profiles()[1].name, "보관용");
    EXPECT_TRUE(bench.studio->profileName.empty());
    bench.picture("presets-two-light.png");

    // Export, then import the same file: two more, with new ids.
    bench.saveChoice = bench.folder / "out" / "Kestrand-presets.json";
    // The target's folder has to exist before the export writes into it.
    fs::create_directory(bench.folder / "out");
    bench.click(section->exportButton());
    // The name comes from the section. That saveChoice ends in the same name has no part in it,
    // since the chooser only records what it was asked.
    EXPECT_EQ(bench.proposed, "Kestrand-presets.json");
    ASSERT_TRUE(fs::exists(*bench.saveChoice));
    bench.openChoice = bench.saveChoice;
    bench.click(section->importButton());
    // The import appends: 2 stored and 2 read make 4, with the copies at 2 and 3. The starter's
    // copy has its own id, so the two can be told apart.
    ASSERT_EQ(bench.desk.profiles().size(), 4u);
    EXPECT_EQ(bench.desk.profiles()[2].name, "웹 사진 1600px");
    EXPECT_NE(bench.desk.profiles()[2].id, bench.desk.profiles()[0].id);
    // Empty after a good import, so the message checked further down can only come from the bad
    // file.
    EXPECT_TRUE(bench.studio->info().empty());

    // A file that is not a list of records: nothing changes, the info line says why.
    std::ofstream(bench.folder / "bad.json") << "{\"id\":1}";
    // The temporary stream closed at the end of its statement, so the text is on disk before the
    // import reads it. It is valid JSON, but an object where a list is expected.
    bench.openChoice = bench.folder / "bad.json";
    bench.click(section->importButton());
    EXPECT_EQ(bench.desk.profiles().size(), 4u);
    EXPECT_EQ(bench.studio->info(), KestCore::PresetsModel::badFileText);

    // Cancelled choosers change nothing.
    bench.openChoice.reset();
    bench.click(section->importButton());
    EXPECT_EQ(bench.desk.profiles().size(), 4u);

    // Deleting both copies of the starter turns its card back.
    bench.click(section->rowButton(2, "삭제"));
    // The rows were starter, "보관용", starter, "보관용". With row 2 gone the starter at row 0 remains,
    // and one copy is enough to keep the card marked. Deleting from the lower row first leaves row
    // 0 where it was.
    EXPECT_EQ(section->starterButtons()[0]->text(), "추가됨");
    bench.click(section->rowButton(0, "삭제"));
    ASSERT_EQ(bench.desk.profiles().size(), 2u);
    EXPECT_EQ(section->starterButtons()[0]->text(), "내 프리셋에 추가");
    EXPECT_TRUE(section->starterButtons()[0]->isEnabled());

    // "적용" makes the preset the choice and shows the conversion section.
    bench.click(section->rowButton(0, "적용"));
    EXPECT_EQ(bench.desk.section(), "변환");
    ASSERT_TRUE(bench.desk.activeProfile());
    EXPECT_EQ(bench.desk.activeProfile()->name, "보관용");
}

TEST(PresetsSectionView, DarkPicture) {
    Bench bench;
    bench.open("다크");
    // Set before the section is shown, so that the view is built with the starters already stored.
    bench.desk.setProfiles(KestCore::PresetsModel::starters());
    auto* section = bench.show<PresetsSection>(DS::presets);
    ASSERT_TRUE(section);
    bench.picture("presets-starters-dark.png");
}

// The standard chooser's JSON modes: Qt's dialog, open or save, offering JSON files
// and proposing the export's name; what the user accepts comes back, a cancel gives none.
TEST(PresetsSectionView, TheStandardChooserAsksForJSONFiles) {
    // Empty at the start, so accepting the save meets no existing file to ask about.
    KestTest::TempFolder folder;
    QWidget parent;
    parent.show();
    struct Case {
        const char* what;
        bool save;
        bool accept;
    };
    for (const Case c : {Case{"open cancelled", false, false}, Case{"save", true, true}, Case{"save cancelled", true, false}}) {
        SCOPED_TRACE(c.what);
        // Two levels: the outer one is empty until the callback has run, the inner one is empty
        // when the user cancelled. A single optional could not tell "no answer yet" from
        // "cancelled".
        std::optional<std::optional<fs::path>> heard;
        auto chooser = FileChooser::standard();
        // Captures heard by reference. The answer arrives while events run further down, still
        // within the same round of the loop.
        auto chosen = [&](std::optional<fs::path> file) { heard = file; };
        if (c.save) chooser->saveJSON(&parent, "Kestrand-presets.json", chosen);
        else chooser->openJSON(&parent, chosen);
        QApplication::processEvents();
        auto dialogs = parent.findChildren<QFileDialog*>();
        // Exactly one on the later rounds too, so the dialog of the round before may no longer be
        // a child of parent.
        ASSERT_EQ(dialogs.size(), 1);
        QFileDialog* dialog = dialogs.front();
        EXPECT_EQ(dialog->acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->mimeTypeFilters(), QStringList{"application/json"});
        EXPECT_FALSE(heard) << "answered before the user did";
        // Points the dialog at the temporary folder, so that the accepted path is known and
        // nothing outside it is touched.
        dialog->setDirectory(QString::fromStdString(folder.path().string()));
        if (c.save) {
            // Read before a file is selected here, so this is the name the chooser proposed. Only
            // the last part of the path is compared.
            EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "Kestrand-presets.json");
            dialog->selectFile("Kestrand-presets.json");
        } else {
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        }
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // through the base still runs the file dialog's version.
        if (c.accept) static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept, as its button would
        else dialog->reject();
        QApplication::processEvents();
        ASSERT_TRUE(heard);
        if (!c.accept) {
            // The callback did run, and what it brought is the empty inner value.
            EXPECT_FALSE(*heard);
            continue;
        }
        ASSERT_TRUE(*heard);
        EXPECT_EQ(**heard, folder / "Kestrand-presets.json");
    }
}
