// test-label: renamewindow
// The rename window's view offscreen over real files in temporary folders:
// the workbench without files, a recipe renamed and undone on disk, a broken
// regex blocking the rename, conflicts, a partial failure through a mover of
// the test's own, the numbering limits and the rule list's ends. Pictures in
// ko, en and ja go to build/test-artefacts/renamewindow/.
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Rename/RenamePreviewList.hpp"
#include "Kestrand/Tools/Rename/RenameRuleRow.hpp"
#include "Kestrand/Tools/Rename/RenameToolView.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;

// A set makes the comparison independent of the order in which the directory iterator returns its
// entries.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

// Members are destroyed in reverse order: the view goes first, then the result and context it may
// still use, and the temporary folder and isolated home last. The completion callback captures
// this, so a Window must not be moved or copied.
struct Window {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    std::vector<fs::path> files;
    std::shared_ptr<K::ToolContext> context;
    std::optional<K::ToolResult> result;
    std::unique_ptr<RenameToolView> view;

    explicit Window(std::vector<std::string> made, K::RenameMover mover = {}) {
        // The tests compare Korean texts and look recipes up by their Korean titles, so the
        // language is set before the view is built.
        K::L10n::setLanguage("ko");
        // files keeps the order of made, which later decides the numbers: the first name gets 01,
        // the second 02.
        for (const auto& name : made) files.push_back(folder.write(name, name));
        context = std::make_shared<K::ToolContext>(K::ToolWindowKind::rename, files);
        // result stays empty until the view finishes, so a test can tell "not closed yet" from a
        // cancelled result.
        context->completion = [this](const K::ToolResult& r) { result = r; };
        view = std::make_unique<RenameToolView>(context, std::move(mover));
        // The attribute lets Qt treat the view as shown, so isVisible() and the layout work
        // without a window appearing on a screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1100, 700);
        view->show();
        QApplication::processEvents();
    }
    // Needs a Window made with files: without them renameButton() is null.
    std::string title() const { return view->renameButton()->text().toStdString(); }
    std::string message() const { return view->messageLabel()->text().toStdString(); }
    // Looks the button up by its visible title. A title that matches nothing is reported as a
    // failure, since the test would otherwise go on with the old plan.
    void recipe(const std::string& title) {
        for (auto* button : view->recipeButtons())
            if (button->text().toStdString() == title) return button->click();
        ADD_FAILURE() << "no recipe " << title;
    }
    // The kind's enum value is used as the index into the menu, so the menu has to list its
    // actions in the order of RenameRule::Kind.
    void addRule(K::RenameRule::Kind kind) {
        const auto actions = view->addRuleButton()->menu()->actions();
        actions[int(kind)]->trigger();
        QApplication::processEvents();
    }
};

const QColor orange(255, 149, 0);

} // namespace

TEST(RenameToolView, WithoutFilesItIsAWorkbenchOnTheSampleNames) {
    Window w({});
    EXPECT_EQ(w.view->fileLabel()->name().toStdString(), "이름 규칙 만들기");
    EXPECT_EQ(w.view->fileLabel()->detail().toStdString(), "예시 이름으로 미리 보기");
    // An assertion rather than an expectation, because the lines below index into the rows.
    ASSERT_EQ(w.view->preview()->rows().size(), 4u);
    EXPECT_EQ(w.view->preview()->rows()[0].old, "IMG_2041 (2).HEIC");
    EXPECT_EQ(w.view->renameButton(), nullptr);
    ASSERT_TRUE(w.view->needFilesHint());
    EXPECT_TRUE(w.view->needFilesHint()->isVisible());
    EXPECT_EQ(w.view->needFilesHint()->text().toStdString(), "파일을 골라 이 창을 열면 이름을 바꿀 수 있어요");
    // A recipe shows in the preview and still touches nothing.
    w.recipe("웹용 정리");
    EXPECT_EQ(w.view->preview()->rows()[3].new_, "vacation_photo_final.jpg");
    // Nothing was renamed, so closing reports Cancelled.
    w.view->closeButton()->click();
    ASSERT_TRUE(w.result);
    EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*w.result));
}

TEST(RenameToolView, ARecipeRenamesOnDiskAndTheUndoPutsTheNamesBack) {
    Window w({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
    // Read from the disk before the rename, so that the undo can be checked against the real
    // folder and not only against the editor's list.
    const auto before = names(w.folder.path());
    EXPECT_EQ(w.view->fileLabel()->name().toStdString(), "파일 5개");
    EXPECT_EQ(w.title(), "이름 바꾸기");
    // The default plan leaves every name as it is: no row changes, so the button carries no count
    // and stays disabled.
    EXPECT_FALSE(w.view->renameButton()->isEnabled());
    EXPECT_EQ(w.view->changedLabel()->text().toStdString(), "0개 바뀜");
    w.recipe("번호 매기기");
    EXPECT_EQ(w.title(), "5개 이름 바꾸기");
    EXPECT_TRUE(w.view->renameButton()->isEnabled());
    EXPECT_FALSE(w.view->messageLabel()->isVisible());
    EXPECT_FALSE(w.view->undoButton()->isVisible());

    w.view->renameButton()->click();
    EXPECT_EQ(w.message(), "5개 이름을 바꿨어요.");
    EXPECT_TRUE(w.view->undoButton()->isVisible());
    EXPECT_EQ(names(w.folder.path()), (std::set<std::string>{"a_01.txt", "b_02.txt", "c_03.txt", "d_04.txt", "e_05.txt"}));
    // The preview is computed anew against the new names.
    EXPECT_EQ(w.view->preview()->rows()[0].old, "a_01.txt");
    // The recipe is still the current plan, so it now applies to the renamed file: a_01.txt is
    // first in the list and gets _01 once more.
    EXPECT_EQ(w.view->preview()->rows()[0].new_, "a_01_01.txt");

    // Hidden and shown again (a minimise), the window keeps the names it moved the files to.
    w.view->hide();
    w.view->show();
    QApplication::processEvents();
    // Showing the view again must not reload the paths it was opened with, since a.txt no longer
    // exists under that name.
    EXPECT_EQ(w.view->editor()->files[0], w.folder / "a_01.txt");
    EXPECT_EQ(w.view->preview()->rows()[0].old, "a_01.txt");
    w.view->undoButton()->click();
    EXPECT_EQ(w.message(), "원래 이름으로 되돌렸어요.");
    EXPECT_FALSE(w.view->undoButton()->isVisible());
    EXPECT_EQ(names(w.folder.path()), before);
    // The editor's list has to follow the files back, or the next preview would start from names
    // that are gone.
    EXPECT_EQ(w.view->editor()->files, w.files);
    // After the undo there are no new names to hand over, so closing gives Cancelled although a
    // rename took place.
    w.view->closeButton()->click();
    ASSERT_TRUE(w.result);
    EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*w.result));
}

TEST(RenameToolView, ClosingAfterARenameHandsOverTheFilesUnderTheirNewNames) {
    Window w({"x.txt", "y.txt"});
    w.recipe("번호 매기기");
    // Calls the view's methods directly instead of clicking, so this test rests on the result and
    // not on the buttons.
    w.view->renameNow();
    w.view->closeWindow();
    ASSERT_TRUE(w.result);
    // get_if returns null when the variant holds another result, so the assertion below stops the
    // test before saved is read.
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*w.result);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->files, (std::vector<fs::path>{w.folder / "x_01.txt", w.folder / "y_02.txt"}));
}

// Goes through ToolLauncher to get the complete window, because the close under test is the
// window's own and not the view's closeButton().
TEST(RenameToolView, TheWindowsOwnCloseButtonEndsCancelledWithoutAQuestion) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const std::vector<fs::path> files{folder.write("p.txt", "p"), folder.write("q.txt", "q")};
    RenameToolView::registerKind();
    K::L10n::setLanguage("ko");
    // Declared before the window is opened, as the completion callback writes to it by reference.
    std::optional<K::ToolResult> result;
    ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::rename, files, std::nullopt, std::nullopt,
                                                      [&](const K::ToolResult& r) { result = r; });
    ASSERT_TRUE(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    RenameToolView* view = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<RenameToolView*>(child)) view = found;
    ASSERT_TRUE(view);
    // The recipe is taken by its position in the list. It is the numbering one, as p_01.txt below
    // shows.
    view->editor()->setPlan(K::RenamePlan::recipes()[2].plan);
    view->renameNow();
    // Makes sure there is a rename that could be undone; without one, closing silently would prove
    // nothing.
    ASSERT_FALSE(view->editor()->lastUndo().empty());
    EXPECT_TRUE(window->close()); // a question box would keep it open
    ASSERT_TRUE(result);
    // This way out differs from closeWindow(), which returns Saved with the new paths. Here the
    // rename stays on disk, but the result is Cancelled.
    EXPECT_TRUE(std::holds_alternative<K::ToolResults::Cancelled>(*result));
    EXPECT_TRUE(fs::exists(folder / "p_01.txt"));
}

TEST(RenameToolView, FilesACrashedRenameLeftHiddenComeBackWhenTheWindowOpens) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    const std::vector<fs::path> files{folder.write("m.txt", "m"), folder.write("n.txt", "n")};
    K::RenamePlan plan;
    plan.pattern = "{name}-x";
    // The rows are computed against the real disk: the existence check asks the file system, and
    // the pattern turns m.txt into m-x.txt.
    const auto rows = K::RenamePreview::rows(files, plan, std::nullopt, K::RenamePreview::modificationDate,
                                             [](const fs::path& p) { return fs::exists(p); });
    // The disk as a crash between the phases leaves it: the files under their hidden names, the journal kept.
    const fs::path kept = home.path() / "kept";
    K::RenameMover mover;
    // Called when the files already carry their hidden names and the journal is written, but
    // before the final names are given. Both are copied aside here, outside the folder being
    // renamed.
    mover.betweenPhases = [&] {
        fs::create_directories(kept);
        fs::copy(folder.path(), kept / "folder");
        fs::copy_file(K::RenamePreview::journalPath(), kept / "journal");
    };
    // The rename itself runs to its end, so both rows must be done. The finished state is then
    // replaced by the copy from halfway.
    ASSERT_EQ(K::RenamePreview::perform(rows, mover).done.size(), 2u);
    fs::remove_all(folder.path());
    fs::copy(kept / "folder", folder.path());
    // copy_file fails if its target exists, so this step also depends on the completed rename
    // having removed its own journal.
    fs::copy_file(kept / "journal", K::RenamePreview::journalPath());
    ASSERT_FALSE(fs::exists(files[0]));

    K::L10n::setLanguage("ko");
    auto context = std::make_shared<K::ToolContext>(K::ToolWindowKind::rename, files);
    // No mover is passed, so the recovery works on the real files. It needs no click: opening the
    // view is enough.
    RenameToolView view(context);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.messageLabel()->text().toStdString(), "2개 파일을 이전 이름 바꾸기에서 되찾았어요.");
    EXPECT_TRUE(view.messageLabel()->isVisible());
    EXPECT_TRUE(fs::exists(files[0]) && fs::exists(files[1]));
    // The view has to publish its editor in the context, so that both refer to the same object.
    EXPECT_EQ(context->editor, view.editor());
}

TEST(RenameToolView, ABrokenRegexBlocksTheRenameEvenWhenItsRuleIsOff) {
    Window w({"a.txt", "b.txt"});
    w.addRule(K::RenameRule::Kind::prefix);
    ASSERT_EQ(w.view->ruleRows().size(), 1u);
    QTest::keyClicks(w.view->ruleRows()[0]->textField(), "p_");
    // With p_ in front, both names change, so the button is enabled before the broken rule
    // arrives. That makes the regex the one reason for the block that follows.
    EXPECT_TRUE(w.view->renameButton()->isEnabled());
    w.addRule(K::RenameRule::Kind::regex);
    ASSERT_EQ(w.view->ruleRows().size(), 2u);
    // The pointer is kept through typing and switching the rule off, which works because neither
    // of them rebuilds the rows.
    RenameRuleRow* regex = w.view->ruleRows()[1];
    QTest::keyClicks(regex->findField(), "(");
    EXPECT_FALSE(w.view->renameButton()->isEnabled());
    // Switching the rule off does not lift the block: the pattern is checked whether or not its
    // rule is applied.
    regex->enabledBox()->click();
    EXPECT_FALSE(w.view->editor()->plan().rules[1].enabled);
    EXPECT_FALSE(w.view->renameButton()->isEnabled());
    // Typing kept the field: the rows are made again only when the list changes.
    EXPECT_EQ(w.view->ruleRows()[1], regex);
    // Removing the "(" leaves an empty pattern, which does not block. The prefix rule still
    // changes both files, hence the count of 2.
    QTest::keyClick(regex->findField(), Qt::Key_Backspace);
    EXPECT_TRUE(w.view->renameButton()->isEnabled());
    EXPECT_EQ(w.title(), "2개 이름 바꾸기");
}

TEST(RenameToolView, TokenChipsAppendToThePatternsEnd) {
    Window w({"a.txt"});
    QAbstractButton* index = nullptr;
    // The chip is found by its tooltip, which contains the token itself.
    for (auto* chip : w.view->tokenChips())
        if (chip->toolTip() == QStringLiteral("{index} 넣기")) index = chip;
    ASSERT_TRUE(index);
    EXPECT_EQ(index->accessibleName().toStdString(), "번호 토큰 넣기");
    // With the cursor at the start, inserting at the cursor would give {index}{index}{name}; the
    // expected text shows that chips append instead.
    w.view->patternField()->setCursorPosition(0);
    index->click();
    index->click();
    EXPECT_EQ(w.view->patternField()->text().toStdString(), "{name}{index}{index}");
    EXPECT_EQ(w.view->editor()->plan().pattern, "{name}{index}{index}");
}

TEST(RenameToolView, FilesMeetingOnOneNameAreBothShownInConflict) {
    Window w({"a.txt", "b.txt", "c.png"});
    w.view->patternField()->selectAll();
    // The typed word replaces the whole pattern while each file keeps its extension: a.txt and
    // b.txt both become same.txt, and c.png becomes same.png, which meets nothing.
    QTest::keyClicks(w.view->patternField(), "same");
    const auto& rows = w.view->preview()->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].conflict && rows[1].conflict);
    EXPECT_FALSE(rows[2].conflict);
    EXPECT_TRUE(w.view->conflictLabel()->isVisible());
    EXPECT_EQ(w.view->conflictLabel()->text().toStdString(), "2개 충돌");
    EXPECT_EQ(w.view->conflictLabel()->palette().color(QPalette::WindowText), orange);
    // Rows in conflict are left out of the count, so of the three files only c.png can be renamed.
    EXPECT_EQ(w.title(), "1개 이름 바꾸기");
    // The conflicting rows are painted in orange, each row one item to assistive technology.
    QApplication::processEvents();
    auto* model = w.view->preview()->model();
    ASSERT_EQ(model->rowCount(), 3);
    // One string joins the old name, the new name and the reason, so a screen reader gets the
    // conflict along with the names.
    EXPECT_EQ(model->index(0, 0).data(Qt::AccessibleTextRole).toString().toStdString(),
              "a.txt → same.txt, " + *rows[0].conflict);
    const QImage shot = w.view->preview()->viewport()->grab().toImage();
    int orangeRows = 0;
    for (int row = 0; row < 3; ++row) {
        bool found = false;
        // Scans a band from 26 to 43 pixels below each row's top, at most 200 pixels wide, and
        // stops at the first orange pixel. A change of rowHeight or of the row's layout may move
        // the text out of this band.
        for (int y = row * RenamePreviewList::rowHeight + 26; y < row * RenamePreviewList::rowHeight + 44 && !found; ++y)
            for (int x = 0; x < std::min(shot.width(), 200) && !found; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The limits are wide around (255, 149, 0), because antialiasing blends the edges
                // of the letters with the background.
                found = c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80;
            }
        orangeRows += found;
    }
    EXPECT_EQ(orangeRows, 2);
}

TEST(RenameToolView, APartialFailureTurnsTheMessageOrangeWithEveryReasonInItsTip) {
    K::RenameMover mover;
    // Returns 0 for success and an error number otherwise. c.txt and d.txt are refused without
    // touching the disk, while the others are really moved. The comparison is with the original
    // name, so the refusal falls on the move that takes a file away from it.
    mover.move = [](const fs::path& from, const fs::path& to) -> int {
        const std::string name = from.filename().string();
        if (name == "c.txt" || name == "d.txt") return EACCES;
        std::error_code error;
        fs::rename(from, to, error);
        return error.value();
    };
    // The numbers follow the place in the list, from a_01 to e_05, and the two refused files leave
    // 3 done and 2 failed.
    Window w({"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, mover);
    w.recipe("번호 매기기");
    w.view->renameNow();
    EXPECT_EQ(w.message(), "3개 바꿈 · 2개는 바꾸지 못했어요 (자세히는 마우스를 올려 보세요)");
    EXPECT_EQ(w.view->messageLabel()->palette().color(QPalette::WindowText), orange);
    // The tip has one line for each file that failed.
    EXPECT_EQ(w.view->messageLabel()->toolTip().split('\n').size(), 2);
    // The undo is still offered after a partial failure, for the three files that did move.
    EXPECT_TRUE(w.view->undoButton()->isVisible());
    // The files that stayed keep their paths in the list.
    EXPECT_EQ(w.view->editor()->files[2], w.files[2]);
    EXPECT_EQ(w.view->editor()->files[0], w.folder / "a_01.txt");
}

TEST(RenameToolView, NumberingStopsAtItsLimitsAndTheRuleListKeepsItsEnds) {
    Window w({"a.txt"});
    // Each box with its lowest and highest value. A step beyond either end must leave the value
    // where it is, neither passing the limit nor wrapping round.
    const struct {
        QSpinBox* box;
        int low, high;
    } boxes[] = {{w.view->startBox(), 0, 9999}, {w.view->digitsBox(), 1, 6}};
    for (const auto& c : boxes) {
        c.box->setValue(c.low);
        QTest::keyClick(c.box, Qt::Key_Down);
        EXPECT_EQ(c.box->value(), c.low);
        c.box->setValue(c.high);
        QTest::keyClick(c.box, Qt::Key_Up);
        EXPECT_EQ(c.box->value(), c.high);
    }
    // The loop leaves each box at its upper limit, so these values also show that the boxes write
    // into the plan.
    EXPECT_EQ(w.view->editor()->plan().indexStart, 9999);
    EXPECT_EQ(w.view->editor()->plan().indexPadding, 6);

    EXPECT_TRUE(w.view->emptyBox()->isVisible());
    w.addRule(K::RenameRule::Kind::lowercase);
    EXPECT_FALSE(w.view->emptyBox()->isVisible());
    ASSERT_EQ(w.view->ruleRows().size(), 1u);
    // A single rule is both the first and the last, so it can move neither way.
    EXPECT_FALSE(w.view->ruleRows()[0]->upButton()->isEnabled());
    EXPECT_FALSE(w.view->ruleRows()[0]->downButton()->isEnabled());
    w.addRule(K::RenameRule::Kind::uppercase);
    ASSERT_EQ(w.view->ruleRows().size(), 2u);
    // Moving the second rule up puts uppercase before lowercase. The rows are made again when the
    // list changes, so they are fetched from ruleRows() each time and not kept.
    w.view->ruleRows()[1]->upButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(w.view->editor()->plan().rules[0].kind, K::RenameRule::Kind::uppercase);
    for (int i = 0; i < 2; ++i) {
        // Index 0 serves both rounds: once the first rule is gone, the remaining one takes its
        // place.
        w.view->ruleRows()[0]->removeButton()->click();
        QApplication::processEvents();
    }
    EXPECT_TRUE(w.view->ruleRows().empty());
    EXPECT_TRUE(w.view->emptyBox()->isVisible());
    // The reset brings back the default plan.
    w.recipe("순번으로 바꾸기");
    w.view->resetButton()->click();
    // The whole plan is compared, so a rule, pattern or number left over from the recipe would
    // show.
    EXPECT_EQ(w.view->editor()->plan(), K::RenamePlan());
    // The box was at 9999 earlier in this test; it has to follow the plan back and not merely
    // leave the plan correct underneath.
    EXPECT_EQ(w.view->startBox()->value(), 1);
}

TEST(RenameToolView, PicturesInEveryLanguage) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    std::vector<fs::path> files;
    for (const char* name : {"IMG_2041 (2).HEIC", "회의록 사본.docx", "Vacation Photo [final].JPG", "IMG_2042.HEIC"})
        files.push_back(folder.write(name, "x"));
    RenameToolView::registerKind();
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        K::L10n::setLanguage(language);
        // Each language is drawn with files and without them, since the two states show different
        // controls.
        for (const bool withFiles : {true, false}) {
            ToolWindowController* window = ToolLauncher::open(
                K::ToolWindowKind::rename, withFiles ? files : std::vector<fs::path>{}, std::nullopt, std::nullopt,
                [](const K::ToolResult&) {});
            ASSERT_TRUE(window);
            window->setAttribute(Qt::WA_DontShowOnScreen);
            window->resize(1100, 720);
            window->show();
            RenameToolView* view = nullptr;
            for (QWidget* child : window->findChildren<QWidget*>())
                if (auto* found = dynamic_cast<RenameToolView*>(child)) view = found;
            ASSERT_TRUE(view);
            // A recipe plus an empty regex rule fills the rule list, so the pictures and the width
            // check cover rule rows too.
            view->editor()->setPlan(K::RenamePlan::recipes()[0].plan);
            view->editor()->addRule(K::RenameRule::Kind::regex);
            QApplication::processEvents();
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
                // Hidden buttons and those without text have no label to measure, and
                // PressableButton is exempt from this check.
                if (!button->isVisibleTo(window) || button->text().isEmpty() ||
                    dynamic_cast<PressableButton*>(button))
                    continue;
                // Labels differ in length between the languages, so a text wider than its button
                // would be cut off in one of them only.
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                    << button->text().toStdString();
            }
            window->grab().save(QString::fromStdString(
                KestTest::artefact("renamewindow", std::string("window-") + language + (withFiles ? "" : "-empty") +
                                                       ".png")
                    .string()));
            // The smallest size the window allows is where cramped controls show first.
            window->resize(window->minimumSize());
            QApplication::processEvents();
            window->grab().save(QString::fromStdString(
                KestTest::artefact("renamewindow", std::string("window-") + language + (withFiles ? "" : "-empty") +
                                                       "-smallest.png")
                    .string()));
            window->close();
            QApplication::processEvents();
        }
    }
    // The language is shared by the whole process, so it is put back for the tests that run after
    // this one.
    K::L10n::setLanguage("ko");
}
