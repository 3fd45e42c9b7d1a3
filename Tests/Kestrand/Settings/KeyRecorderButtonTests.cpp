// test-label: gesturespage
// The key recorder, offscreen: a click arms it, the next key is recorded with its modifiers.
#include "Kestrand/Settings/KeyRecorderButton.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace Kestrand;
using M = KestCore::GestureModifiers;

namespace {

// A recorder with a text field after it. The field gives Tab and the focus somewhere to go, and
// whatever the recorder reports is collected in order in recorded.
struct Window {
    QWidget window;
    KeyRecorderButton* recorder;
    QLineEdit* other;
    std::vector<KestCore::RecorderState::Recorded> recorded;

    Window() {
        auto* layout = new QVBoxLayout(&window);
        recorder = new KeyRecorderButton(KestCore::KeyCode::space);
        other = new QLineEdit;
        // Adding the widgets to the layout makes them children of the window, which deletes them;
        // the two pointers are not owned here.
        layout->addWidget(recorder);
        layout->addWidget(other);
        recorder->onRecord = [this](const auto& r) { recorded.push_back(r); };
        window.show();
        // Focus is given only within an active window, and the recorder's arming and cancelling
        // both hang on focus, so the tests wait for activation first.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void arm() {
        QTest::mouseClick(recorder, Qt::LeftButton);
        EXPECT_TRUE(recorder->recording());
        EXPECT_TRUE(recorder->hasFocus());
    }
    // A press as the X server sends it: Qt's key and the keysym.
    void press(int key, Qt::KeyboardModifiers held, quint32 keysym) {
        // Qt asks with a ShortcutOverride before it delivers the key press. Both are sent in that
        // order, as the recorder would see them in use.
        QKeyEvent override(QEvent::ShortcutOverride, key, held, 0, keysym, 0);
        QApplication::sendEvent(recorder, &override);
        QKeyEvent down(QEvent::KeyPress, key, held, 0, keysym, 0);
        QApplication::sendEvent(recorder, &down);
    }
};

} // namespace

TEST(KeyRecorderButton, RecordsTheNextKey) {
    // A missing code means that nothing may be recorded; title is what the button shows afterwards
    // in either case.
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers held;
        quint32 keysym;
        const char* title;
        std::optional<std::uint16_t> code;
        M modifiers;
    };
    // The keypad case shows why the keysym matters: Qt's key is the same as for the digit row, but
    // 0xffb0 leads to code 82. The keypad flag itself is not recorded as a modifier.
    const Case cases[] = {
        {"Ctrl+Alt+K", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 'k', "K", 40, M::control() | M::option()},
        {"Super+K", Qt::Key_K, Qt::MetaModifier, 'k', "K", 40, M::command()},
        {"keypad 0 keeps its own code", Qt::Key_0, Qt::KeypadModifier, 0xffb0, "#82", 82, M::none()},
        {"Shift+Tab is Tab", Qt::Key_Backtab, Qt::ShiftModifier, 0xfe20, "Tab", 48, M::shift()},
        {"no keysym: Qt's key", Qt::Key_F5, Qt::NoModifier, 0, "F5", 96, M::none()},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, 0xff1b, "Space", std::nullopt, M::none()},
    };
    for (const auto& c : cases) {
        Window w;
        EXPECT_EQ(w.recorder->text(), "Space") << c.what;
        EXPECT_EQ(w.recorder->accessibleName().isEmpty(), false);
        w.arm();
        EXPECT_NE(w.recorder->text(), "Space") << c.what;
        w.press(c.key, c.held, c.keysym);
        EXPECT_FALSE(w.recorder->recording()) << c.what;
        EXPECT_EQ(w.recorder->text(), c.title) << c.what;
        // After Escape the button is back at its former key, and the callback has not run at all.
        if (!c.code) {
            EXPECT_TRUE(w.recorded.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(w.recorded.size(), 1u) << c.what;
        EXPECT_EQ(w.recorded[0].keyCode, *c.code) << c.what;
        EXPECT_EQ(w.recorded[0].modifiers, c.modifiers) << c.what;
    }
}

TEST(KeyRecorderButton, TabIsRecordedNotAFocusMove) {
    Window w;
    w.arm();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // as a real press reaches the focus widget
    // Had Tab been treated as navigation, the focus would now be in the text field.
    EXPECT_TRUE(w.recorder->hasFocus());
    ASSERT_EQ(w.recorded.size(), 1u);
    EXPECT_EQ(w.recorded[0].keyCode, KestCore::KeyCode::tab);
    EXPECT_EQ(w.recorder->text(), "Tab");
    // Idle, Tab moves the focus on as usual.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(w.other->hasFocus());
    EXPECT_EQ(w.recorded.size(), 1u);
}

TEST(KeyRecorderButton, StaysArmedOrCancels) {
    Window w;
    w.arm();
    w.press(Qt::Key_Shift, Qt::ShiftModifier, 0xffe1);   // a modifier alone
    w.press(Qt::Key_Launch0, Qt::NoModifier, 0x1008ff40); // a key without a code
    EXPECT_TRUE(w.recorder->recording());
    // The update is dropped rather than kept for later: after the cancel below the button still
    // says "Space". Only the same call made while idle turns it into "K".
    w.recorder->setKeyCode(40); // the binding's update does not disturb a recording
    EXPECT_TRUE(w.recorder->recording());
    w.arm(); // a second click keeps it armed
    // Losing the focus cancels the recording without a report.
    w.other->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(w.recorder->recording());
    EXPECT_EQ(w.recorder->text(), "Space");
    EXPECT_TRUE(w.recorded.empty());
    w.recorder->setKeyCode(40);
    EXPECT_EQ(w.recorder->text(), "K");
}
