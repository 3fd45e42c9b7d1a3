// test-label: metadatawindow
// One row of the metadata list drawn offscreen: the remove button hidden until the pointer is
// over the row, edits reported only when the user types, the texts in each language.
#include "Kestrand/Tools/Metadata/MetadataRow.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestrand;
namespace K = KestCore;

namespace {

// Builds the editable TIFF "Artist" field the tests start from. Tests that need another group or
// key overwrite those members afterwards.
K::MetadataField artist(const std::string& value) {
    K::MetadataField field;
    field.group = K::MetadataGroup::tiff;
    field.key = "Artist";
    field.value = value;
    return field;
}

// Collects what a row reports. The callbacks capture `this`, so a Recorded must outlive the row it
// is given to. The tests declare it before the row, and it is therefore destroyed after it.
struct Recorded {
    std::vector<std::string> edits, commits;
    int removes = 0;
    MetadataRow::Actions actions() {
        return {[this](const std::string& t) { edits.push_back(t); }, [this](const std::string& t) { commits.push_back(t); },
                [this] { ++removes; }};
    }
};

} // namespace

TEST(MetadataRow, TheRemoveButtonShowsOnlyUnderThePointer) {
    Recorded got;
    MetadataRow row(artist("Kim"), true, got.actions());
    row.resize(500, 32);
    // The attribute lets show() run layout and visibility without putting a window on the screen.
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    QApplication::processEvents();
    ASSERT_NE(row.removeButton(), nullptr);
    EXPECT_EQ(row.removeOpacity(), 0);
    // The event is built by hand and sent straight to the row, so the result does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), row.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&row, &enter);
    EXPECT_EQ(row.removeOpacity(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_EQ(row.removeOpacity(), 0);
    // The pointer has left and the opacity is 0, yet the click counts. QAbstractButton::click()
    // does nothing on a disabled button, so this also shows that the row hides the button by
    // opacity and keeps it enabled.
    row.removeButton()->click();
    EXPECT_EQ(got.removes, 1);
}

TEST(MetadataRow, OnlyTheUsersTypingIsAnEdit) {
    Recorded got;
    MetadataRow row(artist("Kim"), true, got.actions());
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    row.editor()->setFocus();
    // Puts the cursor at the end with nothing selected, so the key is appended: "Kim" becomes
    // "Kima". With the text selected, the key would replace it.
    row.editor()->end(false);
    QTest::keyClicks(row.editor(), "a");
    // One key gives one report, and it carries the whole new text, not the typed character.
    EXPECT_EQ(got.edits, std::vector<std::string>{"Kima"});
    // Undo puts the old value back from outside: shown, not reported.
    row.setField(artist("Kim"));
    EXPECT_EQ(row.editor()->text(), "Kim");
    EXPECT_EQ(got.edits.size(), 1u);
    // Return commits what the editor shows now, "Kim" after setField and not the typed "Kima". The
    // single entry also proves that neither typing nor setField committed anything.
    QTest::keyClick(row.editor(), Qt::Key_Return);
    EXPECT_EQ(got.commits, std::vector<std::string>{"Kim"});
}

TEST(MetadataRow, AReadOnlyRowIsSelectableTextWithoutRemove) {
    Recorded got;
    K::MetadataField width = artist("4000");
    width.group = K::MetadataGroup::other;
    width.key = "PixelWidth";
    // With false as the second argument the row builds neither editor nor remove button, so both
    // accessors return null and the value is found in a label.
    MetadataRow row(width, false, got.actions());
    EXPECT_EQ(row.editor(), nullptr);
    EXPECT_EQ(row.removeButton(), nullptr);
    ASSERT_NE(row.valueLabel(), nullptr);
    EXPECT_EQ(row.valueLabel()->text(), "4000");
    EXPECT_TRUE(row.valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(MetadataRow, KeysAreElidedInTheMiddleAndTextsComeInEachLanguage) {
    K::MetadataField longKey = artist("x");
    longKey.group = K::MetadataGroup::xmp;
    longKey.key = "xmpMM:AVeryLongPropertyNameThatCannotFitIntoTheKeyColumnAtAll";
    for (const char* code : KestTest::interfaceLanguages) {
        SCOPED_TRACE(code);
        KestTest::InterfaceLanguage language(code);
        Recorded got;
        MetadataRow row(longKey, true, got.actions());
        const QString shown = row.keyLabel()->text();
        // Start and end survive and the text is shorter than the key, so the cut lies in the
        // middle. The tooltip must then hold the full key.
        EXPECT_TRUE(shown.startsWith("xmpMM:")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("AtAll")) << shown.toStdString();
        EXPECT_LT(shown.size(), QString::fromStdString(longKey.key).size());
        EXPECT_EQ(row.keyLabel()->toolTip().toStdString(), longKey.key);
        EXPECT_EQ(row.keyLabel()->width(), MetadataRow::keyWidth);
        const std::string tip = row.removeButton()->toolTip().toStdString();
        const std::string name = row.removeButton()->accessibleName().toStdString();
        EXPECT_EQ(tip, K::L10n::t("tool.metadata.removeField"));
        // The translated name has a "%@" placeholder for the key. Finding the key and no "%@"
        // shows that it was filled in.
        EXPECT_NE(name.find(longKey.key), std::string::npos) << name;
        EXPECT_EQ(name.find("%@"), std::string::npos) << name;
        EXPECT_EQ(row.editor()->accessibleName().toStdString(), longKey.key);
    }
    KestTest::InterfaceLanguage korean("ko");
    // Empty actions are enough here, because the test reads texts and triggers nothing.
    MetadataRow row(artist("Kim"), true, {});
    EXPECT_EQ(row.removeButton()->toolTip().toStdString(), "이 항목 지우기");
    EXPECT_EQ(row.removeButton()->accessibleName().toStdString(), "Artist 지우기");
}
