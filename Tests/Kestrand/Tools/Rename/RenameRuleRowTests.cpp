// test-label: renamerow
// The card of one rename rule, offscreen: its fields per kind, its fading
// while off, its move buttons at the ends of the list and its regex check.
#include "Kestrand/Tools/Rename/RenameRuleRow.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::RenameRule;
using Kind = RenameRule::Kind;

namespace {

// Bound keeps the rule as a plain value and gives the row a getter and a setter over it, so a test
// reads what the row wrote straight from rule. The callbacks capture this, so a Bound must stay
// where it was built. row is declared last and therefore destroyed first, while the members its
// callbacks reach still exist.
struct Bound {
    RenameRule rule;
    std::vector<int> moves;
    int removes = 0;
    std::unique_ptr<RenameRuleRow> row;

    Bound(Kind kind, bool first = false, bool last = false) : rule(RenameRule::make(kind)) {
        row = std::make_unique<RenameRuleRow>(
            ToolBinding<RenameRule>{[this] { return rule; }, [this](const RenameRule& r) { rule = r; }}, first, last,
            [this](int offset) { moves.push_back(offset); }, [this] { ++removes; });
        row->resize(360, row->sizeHint().height());
        row->show();
        QApplication::processEvents();
    }
};

// "-" marks a field the row does not have, which keeps a missing field apart from one whose
// placeholder is empty.
QString placeholder(QLineEdit* edit) { return edit ? edit->placeholderText() : QStringLiteral("-"); }

} // namespace

TEST(RenameRuleRow, EachKindShowsItsOwnFields) {
    struct Case {
        Kind kind;
        QString find, text;
        bool caseBox;
    };
    const Case cases[] = {
        {Kind::replace, "찾을 글자", "바꿀 글자", true},
        {Kind::remove, "찾을 글자", "-", true},
        {Kind::prefix, "-", "앞에 붙일 글자", false},
        {Kind::suffix, "-", "뒤에 붙일 글자", false},
        {Kind::regex, "패턴", "바꿀 글자", true},
        {Kind::spacesToUnderscore, "-", "-", false},
        {Kind::removeCopyNumber, "-", "-", false},
        {Kind::lowercase, "-", "-", false},
    };
    for (const auto& c : cases) {
        Bound bound(c.kind);
        // The same expectations run for each kind, so the trace names the kind in a failure
        // message.
        SCOPED_TRACE(KestCore::title(c.kind));
        EXPECT_EQ(placeholder(bound.row->findField()), c.find);
        EXPECT_EQ(placeholder(bound.row->textField()), c.text);
        EXPECT_EQ(bound.row->caseBox() != nullptr, c.caseBox);
        if (c.caseBox) {
            EXPECT_EQ(bound.row->caseBox()->text(), "대소문자 구분");
        }
        EXPECT_EQ(bound.row->enabledBox()->accessibleName(), QString::fromStdString(KestCore::title(c.kind)) + " 켜기");
        EXPECT_EQ(bound.row->upButton()->accessibleName(), "위로");
        EXPECT_EQ(bound.row->downButton()->accessibleName(), "아래로");
        EXPECT_EQ(bound.row->removeButton()->toolTip(), "규칙 지우기");
        if (bound.row->findField()) {
            // QFontInfo describes the font that was really found, not the one asked for, so the
            // pattern field has to end up with a fixed-pitch font and the other find fields must
            // not.
            EXPECT_EQ(QFontInfo(bound.row->findField()->font()).fixedPitch(), c.kind == Kind::regex);
        }
    }
}

TEST(RenameRuleRow, EditsGoIntoTheRuleAndAnOffRuleFades) {
    Bound bound(Kind::replace, true, false);
    EXPECT_DOUBLE_EQ(bound.row->opacity(), 1.0);
    bound.row->enabledBox()->click();
    EXPECT_FALSE(bound.rule.enabled);
    EXPECT_DOUBLE_EQ(bound.row->opacity(), 0.55);
    // Taken between the two clicks, while the rule is off, so the picture shows the faded card.
    bound.row->grab().save(QString::fromStdString(KestTest::artefact("renamerow", "off.png").string()));
    bound.row->enabledBox()->click();
    EXPECT_TRUE(bound.rule.enabled);
    EXPECT_DOUBLE_EQ(bound.row->opacity(), 1.0);

    // Key events go through the field's own editing path, as a user's typing does, which setText
    // would bypass.
    QTest::keyClicks(bound.row->findField(), "IMG");
    QTest::keyClicks(bound.row->textField(), "pic_");
    bound.row->caseBox()->click();
    EXPECT_EQ(bound.rule.find, "IMG");
    EXPECT_EQ(bound.rule.text, "pic_");
    EXPECT_TRUE(bound.rule.caseSensitive);

    // The first rule cannot go up; the last cannot go down.
    EXPECT_FALSE(bound.row->upButton()->isEnabled());
    EXPECT_TRUE(bound.row->downButton()->isEnabled());
    // click() does nothing on a disabled button, so the up button adds no -1 and moves ends as
    // just {+1}.
    bound.row->upButton()->click();
    bound.row->downButton()->click();
    bound.row->removeButton()->click();
    EXPECT_EQ(bound.moves, std::vector<int>{+1});
    EXPECT_EQ(bound.removes, 1);

    Bound last(Kind::prefix, false, true);
    EXPECT_TRUE(last.row->upButton()->isEnabled());
    EXPECT_FALSE(last.row->downButton()->isEnabled());
    last.row->upButton()->click();
    EXPECT_EQ(last.moves, std::vector<int>{-1});
}

TEST(RenameRuleRow, ARegexSaysWhetherItCompiles) {
    Bound bound(Kind::regex);
    EXPECT_TRUE(bound.row->regexStatus()->isHidden());
    // The typed text is (\d+ with its group left open, so it does not compile. The ")" typed later
    // lands at the cursor, after it, and completes the pattern.
    QTest::keyClicks(bound.row->findField(), "(\\d+");
    EXPECT_FALSE(bound.row->regexStatus()->isHidden());
    EXPECT_EQ(bound.row->regexText()->text(), "정규식이 올바르지 않아요");
    QTest::keyClicks(bound.row->findField(), ")");
    EXPECT_EQ(bound.rule.find, "(\\d+)");
    EXPECT_EQ(bound.row->regexText()->text(), "올바른 정규식");
    // An emptied pattern counts as neither right nor wrong: the status hides again, as it was at
    // the start.
    bound.row->findField()->selectAll();
    QTest::keyClick(bound.row->findField(), Qt::Key_Backspace);
    EXPECT_TRUE(bound.rule.find.empty());
    EXPECT_TRUE(bound.row->regexStatus()->isHidden());
    EXPECT_EQ(bound.row->textField()->placeholderText(), "바꿀 글자");
    QTest::keyClicks(bound.row->findField(), "[a-z");
    // The height set in the constructor was measured while the status was hidden, so the hint is
    // asked for again before the picture.
    bound.row->resize(360, bound.row->sizeHint().height());
    QApplication::processEvents();
    bound.row->grab().save(QString::fromStdString(KestTest::artefact("renamerow", "regex.png").string()));
}
