// test-label: menueditor
// The slice sheet offscreen: what each button writes to the editor model, the optional
// texts, which buttons a target gets, the group note. Pictures go to
// build/test-artefacts/menueditor/.
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Kestrand;
using namespace KestCore::MenuKit;
using KestCore::LabelShow;
using Target = DonutEditorModel::EditTarget;

namespace {

// An empty label falls back to the id, so slice("a") reads "a" in both places. That also means
// this helper can't make a slice with an empty label.
MenuSlice slice(std::string id, std::string label = "") {
    MenuSlice s;
    s.id = std::move(id);
    // Reads s.id, not id, which was moved from on the line before.
    s.label = label.empty() ? s.id : std::move(label);
    return s;
}

// Child ids derive from the group's: group("g", 3) holds g-c0, g-c1 and g-c2, which lets a test
// name the child it expects to lose.
MenuSlice group(std::string id, int children) {
    MenuSlice g = slice(std::move(id), "묶음");
    // The list has to exist before push_back reaches through it. A group with 0 children therefore
    // still has a list, an empty one, which sets it apart from a plain slice.
    g.children.emplace();
    for (int i = 0; i < children; ++i) g.children->push_back(slice(g.id + "-c" + std::to_string(i)));
    return g;
}

std::vector<std::string> idsOf(const std::vector<MenuSlice>& list) {
    std::vector<std::string> out;
    for (const MenuSlice& s : list) out.push_back(s.id);
    return out;
}

// A model holding one profile, with the given slices on the front face and nothing on the other.
struct Editor {
    DonutEditorModel model;
    // Counts change notifications, so a test can tell one write from several, and a cancel (0)
    // from a save that changed nothing visible.
    int told = 0;
    explicit Editor(std::vector<MenuSlice> front)
        : model({MenuProfileDraft{"p", "사진", {"jpg"}, MenuFaces(std::move(front), {})}}, {}, MenuLook{}) {
        // The callback keeps a pointer to this Editor, so an Editor has to stay where it was
        // built; copying or moving one would leave the count going to the old object.
        model.onChange = [this](const auto&, const auto&) { ++told; };
    }
    // Returns a copy. What a test reads from it stays valid and unchanged after later edits, but a
    // second look at the model needs a second call.
    std::vector<MenuSlice> front() const { return model.currentSlices(); }
};

// The sheet as the page opens it: editing set, then shown.
struct Sheet {
    // The host is the sheet's parent and deletes it, so the raw pointer below needs no delete. The
    // sheet works on the editor's model, so the Editor is declared first in a test and outlives
    // this struct.
    QWidget host;
    SliceEditSheet* sheet;
    Sheet(Editor& editor, Target target) {
        editor.model.setEditing(target);
        host.resize(500, 400);
        host.show();
        sheet = new SliceEditSheet(editor.model, target, &host);
        sheet->open();
    }
};

// Positions count from 0. An empty last value means the slot itself; a number there picks a child
// inside the slot's group.
const Target top0{MenuFace::front, 0, std::nullopt};
const Target top1{MenuFace::front, 1, std::nullopt};

} // namespace

TEST(SliceEditSheet, OptionalTextsAreStoredAsTypedOrNotAtAll) {
    struct Case {
        const char* what;
        QString typed;
        std::optional<std::string> stored;
    };
    // The rule turns on emptiness, not on blankness: "" stores nothing, while " " is a text like
    // any other.
    const std::vector<Case> cases = {
        {"cleared", "", std::nullopt},
        {"a single space stays", " ", " "},
        {"not trimmed", "  a b ", "  a b "},
    };
    for (const Case& c : cases) {
        MenuSlice first = slice("a", "사진");
        // All three texts start filled, so the cleared case proves that a stored text is removed,
        // not merely that none was added.
        first.shortLabel = "짧게";
        first.caption = "설명";
        first.symbol = "photo";
        Editor editor({first});
        Sheet s(editor, top0);
        EXPECT_EQ(s.sheet->shortNameField()->text(), "짧게") << c.what;
        for (QLineEdit* field : {s.sheet->shortNameField(), s.sheet->captionField(), s.sheet->symbolField()})
            field->setText(c.typed);
        s.sheet->saveButton()->click();
        const MenuSlice saved = editor.front()[0];
        EXPECT_EQ(saved.shortLabel, c.stored) << c.what;
        EXPECT_EQ(saved.caption, c.stored) << c.what;
        EXPECT_EQ(saved.symbol, c.stored) << c.what;
        EXPECT_EQ(saved.label, "사진") << c.what;
        // Three fields changed, yet the save reaches the observer as one change.
        EXPECT_EQ(editor.told, 1) << c.what;
        EXPECT_FALSE(editor.model.editing()) << c.what;
        EXPECT_FALSE(s.sheet->isVisible()) << c.what;
    }
}

TEST(SliceEditSheet, SaveWritesTheDraftAndKeepsWhatItDoesNotEdit) {
    // The id differs from the preset id, so a save that regenerated one or mixed up the two would
    // show below.
    MenuSlice first = slice("a-1234", "사진");
    first.sourcePresetID = "a";
    // Neither value has a field in this test's edits; a save that rebuilt the slice from the
    // fields alone would lose them.
    first.enabled = false;
    first.disabledReason = "없음";
    Editor editor({first});
    Sheet s(editor, top0);
    s.sheet->nameField()->setText("");
    // Index 3 is "아이콘" in the picker and has to arrive as LabelShow::icon. The next test pins the
    // order this relies on.
    s.sheet->showPicker()->setCurrentIndex(3);
    // No button is clicked here: Return inside a text field has to save by itself.
    QTest::keyClick(s.sheet->nameField(), Qt::Key_Return);
    const MenuSlice saved = editor.front()[0];
    EXPECT_EQ(saved.label, "") << "the name stores the empty text too";
    EXPECT_EQ(saved.show, LabelShow::icon);
    EXPECT_EQ(saved.id, "a-1234");
    EXPECT_EQ(saved.sourcePresetID, "a");
    EXPECT_FALSE(saved.enabled);
    EXPECT_EQ(saved.disabledReason, "없음");
    EXPECT_FALSE(editor.model.editing());
}

TEST(SliceEditSheet, ThePickerListsTheFourWaysInOrder) {
    Editor editor({slice("a")});
    Sheet s(editor, top0);
    QStringList items;
    for (int i = 0; i < s.sheet->showPicker()->count(); ++i) items << s.sheet->showPicker()->itemText(i);
    EXPECT_EQ(items, (QStringList{"자동", "아이콘+글자", "글자", "아이콘"}));
    EXPECT_EQ(s.sheet->width(), 380);
}

// Moving, deleting and cancelling drop the unsaved edits.
TEST(SliceEditSheet, ButtonsTable) {
    struct Case {
        const char* what;
        Target target;
        std::function<void(SliceEditSheet&)> press;
        std::vector<std::string> order;
        int told;
    };
    // The list starts as a, b, g. Moving slot 0 later and moving slot 1 earlier are the same swap,
    // so both rows expect b, a, g; deleting slot 1 leaves a, g.
    const std::vector<Case> cases = {
        {"뒤로", top0, [](SliceEditSheet& s) { s.laterButton()->click(); }, {"b", "a", "g"}, 1},
        {"앞으로", top1, [](SliceEditSheet& s) { s.earlierButton()->click(); }, {"b", "a", "g"}, 1},
        {"삭제", top1, [](SliceEditSheet& s) { s.deleteButton()->click(); }, {"a", "g"}, 1},
        {"취소", top1, [](SliceEditSheet& s) { s.cancelButton()->click(); }, {"a", "b", "g"}, 0},
        {"Escape", top1, [](SliceEditSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, {"a", "b", "g"}, 0},
    };
    for (const Case& c : cases) {
        Editor editor({slice("a", "에이"), slice("b", "비"), group("g", 3)});
        Sheet s(editor, c.target);
        s.sheet->nameField()->setText("새 이름");
        c.press(*s.sheet);
        EXPECT_EQ(idsOf(editor.front()), c.order) << c.what;
        // Looks at all remaining slices, since after a move the edited one sits at another
        // position.
        for (const MenuSlice& left : editor.front()) EXPECT_NE(left.label, "새 이름") << c.what;
        EXPECT_EQ(editor.told, c.told) << c.what;
        EXPECT_FALSE(editor.model.editing()) << c.what;
        EXPECT_FALSE(s.sheet->isVisible()) << c.what;
    }
}

// A reload while the sheet is open puts another slice at the target: no button touches it.
TEST(SliceEditSheet, AReloadedTargetIsLeftAlone) {
    const std::vector<std::function<void(SliceEditSheet&)>> presses = {
        [](SliceEditSheet& s) { s.saveButton()->click(); },
        [](SliceEditSheet& s) { s.deleteButton()->click(); },
        [](SliceEditSheet& s) { s.laterButton()->click(); },
    };
    // The index doubles as the failure message: 0 is save, 1 delete, 2 later.
    for (std::size_t i = 0; i < presses.size(); ++i) {
        Editor editor({slice("a", "에이"), slice("b", "비")});
        Sheet s(editor, top0);
        s.sheet->nameField()->setText("새 이름");
        // Slot 0 still exists after the reload but now holds c, while a has moved to slot 1. A
        // sheet that checked only the position would rename, delete or move c.
        editor.model.reload({MenuProfileDraft{"p", "사진", {"jpg"}, MenuFaces({slice("c", "씨"), slice("a", "에이")}, {})}},
                            {});
        presses[i](*s.sheet);
        EXPECT_EQ(idsOf(editor.front()), (std::vector<std::string>{"c", "a"})) << i;
        EXPECT_EQ(editor.front()[0].label, "씨") << i;
        EXPECT_FALSE(editor.model.editing()) << i;
        EXPECT_FALSE(s.sheet->isVisible()) << i;
    }
}

TEST(SliceEditSheet, WhichMoveButtonsATargetGets) {
    struct Case {
        const char* what;
        std::vector<MenuSlice> front;
        Target target;
        bool shown, earlier, later;
    };
    // The child row points at the second child of g, and the last row at slot 4 of a face with one
    // slot. Neither gets move buttons, whereas a slot at the end of the list keeps both with one
    // disabled.
    const std::vector<Case> cases = {
        {"one slot", {slice("a")}, top0, true, false, false},
        {"first of two", {slice("a"), slice("b")}, top0, true, false, true},
        {"last of two", {slice("a"), slice("b")}, top1, true, true, false},
        {"a child", {group("g", 2)}, {MenuFace::front, 0, 1}, false, false, false},
        {"outside the face", {slice("a")}, {MenuFace::front, 4, std::nullopt}, false, false, false},
    };
    for (const Case& c : cases) {
        Editor editor(c.front);
        Sheet s(editor, c.target);
        EXPECT_EQ(s.sheet->earlierButton()->isVisible(), c.shown) << c.what;
        EXPECT_EQ(s.sheet->laterButton()->isVisible(), c.shown) << c.what;
        // For hidden buttons the enabled columns carry no meaning, so they aren't compared.
        if (!c.shown) continue;
        EXPECT_EQ(s.sheet->earlierButton()->isEnabled(), c.earlier) << c.what;
        EXPECT_EQ(s.sheet->laterButton()->isEnabled(), c.later) << c.what;
    }
}

TEST(SliceEditSheet, DeletingAChildRemovesOnlyThatChild) {
    Editor editor({slice("a"), group("g", 3)});
    // Slot 1, child 1 is g-c1. Its label was left empty, so the name field shows the id.
    Sheet s(editor, {MenuFace::front, 1, 1});
    EXPECT_EQ(s.sheet->nameField()->text(), "g-c1");
    s.sheet->deleteButton()->click();
    const std::vector<MenuSlice> front = editor.front();
    ASSERT_EQ(idsOf(front), (std::vector<std::string>{"a", "g"}));
    EXPECT_EQ(idsOf(*front[1].children), (std::vector<std::string>{"g-c0", "g-c2"}));
}

TEST(SliceEditSheet, AGroupShowsItsChildCount) {
    Editor editor({group("g", 3), slice("b")});
    Sheet s(editor, top0);
    EXPECT_TRUE(s.sheet->groupNote()->isVisible());
    EXPECT_EQ(s.sheet->groupNote()->text(), "하위 3 / 6 · 팔레트 항목을 그룹 칸 가운데에 놓으면 들어가요");
    // Opening a second sheet moves the model's editing target to slot 1 while the first sheet is
    // still up, so nothing about the first is checked from here on.
    Sheet plain(editor, top1);
    EXPECT_FALSE(plain.sheet->groupNote()->isVisible());
}

TEST(SliceEditSheet, TextsShowAsTheyAre) {
    Editor editor({slice("a", "<b>x</b>")});
    Sheet s(editor, top0);
    EXPECT_EQ(s.sheet->nameField()->text(), "<b>x</b>");
    // A QLabel guesses the format by default and would render this name as bold text, so the
    // labels have to be set to plain text explicitly.
    for (QLabel* label : s.sheet->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(SliceEditSheet, Pictures) {
    for (const char* language : KestTest::interfaceLanguages) {
        // Declared ahead of the editor and the sheet, so both are built, drawn and destroyed while
        // the language is in force.
        KestTest::InterfaceLanguage scope(language);
        MenuSlice g = group("g", 3);
        g.shortLabel = "묶음";
        g.caption = "이미지 변환 모음";
        g.symbol = "square.grid.2x2";
        Editor editor({slice("a", "PNG로"), g, slice("c", "<b>x</b>")});
        Sheet s(editor, top1);
        // Lets pending show and layout events run before the grab.
        QTest::qWait(0);
        const QImage picture = s.sheet->grab().toImage();
        // Only a failed save fails here; the pixels are not compared with anything.
        ASSERT_TRUE(picture.save(QString::fromStdString(
            KestTest::artefact("menueditor", std::string("sheet-") + language + ".png").string())));
    }
}
