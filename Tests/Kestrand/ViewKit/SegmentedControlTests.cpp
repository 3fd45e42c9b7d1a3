// test-label: interfacepage
// The segmented control tells only of the user's choices: syncing it from code is silent.
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Support/TestSupport.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Kestrand;

namespace {

// Three labels give valid indices 0 to 2. The out-of-range values and the end-of-row cases below
// depend on that count.
const QStringList tabs{"드래그 메뉴", "화면 고정", "개인화"};

// The callback captures this, so a Control has to stay where it was built. The list told keeps the
// reported indices in order, repeats included.
struct Control {
    SegmentedControl control{tabs};
    std::vector<int> told;
    Control() {
        control.onChosen([this](int i) { told.push_back(i); });
        control.setMaximumWidth(280);
        control.show();
    }
};

} // namespace

TEST(SegmentedControl, CodeSyncIsSilentAndOutOfRangeChangesNothing) {
    Control c;
    EXPECT_EQ(c.control.current(), 0);
    c.control.setCurrent(2);
    EXPECT_EQ(c.control.current(), 2);
    // Both -1 and 3 lie just outside 0 to 2. Starting from segment 2 makes a fallback to segment 0
    // visible, which it would not be from the initial state.
    for (int bad : {-1, 3, 99}) c.control.setCurrent(bad);
    EXPECT_EQ(c.control.current(), 2) << "an unknown value must not fall back to the first segment";
    EXPECT_TRUE(c.told.empty()) << "a sync from code looked like a user's choice";
}

TEST(SegmentedControl, ClicksAndArrowKeysAreTheUsersChoices) {
    struct Case {
        const char* what;
        std::function<void(Control&)> act;
        int current;
        std::vector<int> told;
    };
    const Case cases[] = {
        {"click", [](Control& c) { QTest::mouseClick(c.control.segment(1), Qt::LeftButton); }, 1, {1}},
        {"right", [](Control& c) { QTest::keyClick(&c.control, Qt::Key_Right); }, 1, {1}},
        {"right at the end",
         [](Control& c) {
             // This sync reports nothing, so the empty list expected below speaks for the key
             // press alone.
             c.control.setCurrent(2);
             QTest::keyClick(&c.control, Qt::Key_Right);
         },
         2,
         {}},
        {"left at the start", [](Control& c) { QTest::keyClick(&c.control, Qt::Key_Left); }, 0, {}},
        {"right, right, left",
         [](Control& c) {
             // From 0 the selection goes to 1, then 2, then back to 1, and each step is reported
             // as it happens.
             for (auto key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}) QTest::keyClick(&c.control, key);
         },
         1,
         {1, 2, 1}},
        {"click on the chosen one", [](Control& c) { QTest::mouseClick(c.control.segment(0), Qt::LeftButton); }, 0,
         {0}},
    };
    for (const Case& k : cases) {
        // A new control for each case starts at segment 0 with an empty list, so no case inherits
        // another's selection.
        Control c;
        k.act(c);
        EXPECT_EQ(c.control.current(), k.current) << k.what;
        EXPECT_EQ(c.told, k.told) << k.what;
    }
}

TEST(SegmentedControl, KeepsWithinItsWidthAndIsSaved) {
    Control c;
    // The size hint may ask for more, but resize is bounded by the maximum width of 280 set in
    // Control.
    c.control.resize(c.control.sizeHint());
    EXPECT_LE(c.control.width(), 280);
    c.control.setCurrent(1);
    const auto file = KestTest::artefact("interfacepage", "segmented.png");
    ASSERT_TRUE(c.control.grab().save(QString::fromStdString(file.string())));
}
