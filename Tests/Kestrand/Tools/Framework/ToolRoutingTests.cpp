// test-label: toolwindow
// Which events of a tool window reach the tool: the decision alone, then what
// the filter reads off real Qt events on the offscreen platform.
#include "Kestrand/Tools/Framework/ToolRouting.hpp"
#include "QtSupport/EventPump.hpp"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;
using Type = RoutedEvent::Type;

// Builds a key press in the tool's own window, which is what most rows need. A row for another
// window changes ownWindow afterwards.
RoutedEvent key(std::string characters, std::uint16_t code, bool command = false, bool textFocus = false) {
    RoutedEvent event;
    event.ownWindow = true;
    event.characters = std::move(characters);
    event.keyCode = code;
    event.command = command;
    event.textFocus = textFocus;
    return event;
}

// The rows pin down which rule wins when several apply. Ctrl+Z goes to the tool, but not from
// another window or while a text field has the focus. Escape reaches the tool even from a text
// field, and so does a magnify. With Ctrl held, keys outside the tool's own set are left to the
// menus.
TEST(ToolRouting, DecidesInOrder) {
    RoutedEvent otherWindow = key("z", 6, true);
    otherWindow.ownWindow = false;
    RoutedEvent magnify;
    magnify.type = Type::magnify;
    magnify.ownWindow = true;
    magnify.textFocus = true;
    // Copied after the other fields are set, so the two magnify events differ only in their
    // window.
    RoutedEvent magnifyElsewhere = magnify;
    magnifyElsewhere.ownWindow = false;
    struct Case {
        const char* name;
        RoutedEvent event;
        Route expected;
    };
    const Case cases[] = {
        {"another window's key", otherWindow, Route::pass},
        {"magnify, even over a text field", magnify, Route::magnify},
        {"another window's magnify", magnifyElsewhere, Route::pass},
        {"plain letter", key("a", 0), Route::key},
        {"arrow", key("", 125), Route::key},
        {"Ctrl+Z", key("z", 6, true), Route::key},
        {"Ctrl+Shift+Z", key("Z", 6, true), Route::key},
        {"Ctrl+Backspace", key("\x7f", 51, true), Route::key},
        {"Ctrl+=", key("=", 24, true), Route::key},
        {"Ctrl+-", key("-", 27, true), Route::key},
        {"Ctrl+0", key("0", 29, true), Route::key},
        {"Ctrl+R", key("r", 15, true), Route::key},
        {"Ctrl+W is the menus'", key("w", 13, true), Route::pass},
        {"Ctrl+Q is the menus'", key("q", 12, true), Route::pass},
        {"Ctrl+S is the menus'", key("s", 1, true), Route::pass},
        {"letter in a text field", key("a", 0, false, true), Route::pass},
        {"Backspace in a text field", key("\x7f", 51, false, true), Route::pass},
        {"Ctrl+Z in a text field", key("z", 6, true, true), Route::pass},
        {"Escape in a text field", key("\x1b", 53, false, true), Route::key},
        {"Escape", key("\x1b", 53), Route::key},
        {"a key without a code",
         [] {
             RoutedEvent event = key("", 0);
             // The code is removed and not set to 0, because 0 is a real code here: the rows for
             // the letter "a" use it.
             event.keyCode.reset();
             return event;
         }(),
         Route::pass},
    };
    for (const Case& c : cases) EXPECT_EQ(routeEvent(c.event), c.expected) << c.name;
}

// A tool window with each kind of text widget and a plain canvas.
struct Window {
    QWidget window;
    QWidget* canvas = new QWidget;
    QLineEdit* field = new QLineEdit;
    QSpinBox* spin = new QSpinBox;
    QPlainTextEdit* notes = new QPlainTextEdit;
    Window() {
        // The layout makes the window the parent of each widget added to it, so the widgets are
        // deleted with the window and the plain pointers need no cleanup.
        auto* column = new QVBoxLayout(&window);
        canvas->setFocusPolicy(Qt::StrongFocus);
        // The casts give the list a single element type, without which the loop would not compile.
        for (QWidget* w :
             {canvas, static_cast<QWidget*>(field), static_cast<QWidget*>(spin), static_cast<QWidget*>(notes)})
            column->addWidget(w);
        window.show();
        // Qt gives the keyboard focus only within the active window, so focus() depends on this.
        window.activateWindow();
    }
    void focus(QWidget* widget) {
        widget->setFocus();
        // Focus can arrive later through the event loop. hasFocus is asked too because it follows
        // a focus proxy, where the application's focus widget may be another object.
        KestTest::pumpUntil([&] { return QApplication::focusWidget() == widget || widget->hasFocus(); },
                            std::chrono::seconds(2));
    }
};

// Calls describeEvent directly and does not deliver the events, so no letter is typed into the
// fields and no row affects the next.
TEST(ToolRouting, ReadsKeysAndZoomOffQtEvents) {
    Window tool;
    QWidget stranger;
    struct Case {
        const char* name;
        QWidget* focus;
        QEvent* event;
        bool toStranger;
        // No value means that the event must not be described at all, as with the plain wheel.
        std::optional<RoutedEvent::Type> type;
        bool textFocus, command;
        std::string characters;
        std::optional<std::uint16_t> code;
    };
    // The text is empty unless a row gives one. Ctrl+Shift+Z is still expected as "Z" and Ctrl+Z
    // as "z", so the characters then have to come from the key and its modifiers.
    const auto press = [](int k, Qt::KeyboardModifiers m, const QString& text = {}) {
        return new QKeyEvent(QEvent::KeyPress, k, m, text);
    };
    const auto wheel = [](Qt::KeyboardModifiers m) {
        // An angle of 120 is one notch of an ordinary wheel, expected below as a magnification of
        // 0.1. The pixel delta is left empty.
        return new QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, m,
                               Qt::NoScrollPhase, false);
    };
    Case cases[] = {
        {"Ctrl+Shift+Z on the canvas", tool.canvas, press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), false,
         Type::key, false, true, "Z", 6},
        {"Ctrl+Backspace", tool.canvas, press(Qt::Key_Backspace, Qt::ControlModifier), false, Type::key, false, true,
         "\x7f", 51},
        {"letter in the line edit", tool.field, press(Qt::Key_A, Qt::NoModifier, "a"), false, Type::key, true, false,
         "a", 0},
        {"digit in the spin box", tool.spin, press(Qt::Key_5, Qt::NoModifier, "5"), false, Type::key, true, false, "5",
         0x17},
        {"Escape in the notes", tool.notes, press(Qt::Key_Escape, Qt::NoModifier), false, Type::key, true, false, "",
         53},
        {"Ctrl+wheel is a zoom", tool.canvas, wheel(Qt::ControlModifier), false, Type::magnify, false, false, "", {}},
        {"a plain wheel scrolls", tool.canvas, wheel(Qt::NoModifier), false, std::nullopt, false, false, "", {}},
        {"a key for another window", tool.canvas, press(Qt::Key_Z, Qt::ControlModifier), true, Type::key, false, true,
         "z", 6},
    };
    for (Case& c : cases) {
        tool.focus(c.focus);
        // The notes are addressed through their viewport, a child of the text widget, so the
        // description has to recognise the text focus and the window from there.
        QWidget* target = c.toStranger ? &stranger : (c.focus == tool.notes ? tool.notes->viewport() : c.focus);
        const auto got = describeEvent(target, c.event, &tool.window);
        // The event is no longer needed once described, as the checks below read only the result.
        delete c.event;
        // Stops the test on a mismatch, since the lines below read both optionals.
        ASSERT_EQ(got.has_value(), c.type.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->type, *c.type) << c.name;
        EXPECT_EQ(got->ownWindow, !c.toStranger) << c.name;
        if (got->type != Type::key) {
            EXPECT_DOUBLE_EQ(got->magnification, 0.1) << c.name;
            // A zoom carries no key, so the key columns of its row are only fillers.
            continue;
        }
        EXPECT_EQ(got->textFocus, c.textFocus) << c.name;
        EXPECT_EQ(got->command, c.command) << c.name;
        EXPECT_EQ(got->characters, c.characters) << c.name;
        EXPECT_EQ(got->keyCode, c.code) << c.name;
    }
}

} // namespace
