// test-label: menueditor-x11
// The slice sheet on a virtual display under openbox: it opens window-modal over its
// window, Return saves and Escape cancels through real key events. The picture goes
// to build/test-artefacts/menueditor/.
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

using namespace Kestrand;
using namespace KestCore::MenuKit;

namespace {

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }
// winId() creates the native window if there is none yet. The id comes out in decimal, which xprop
// and xdotool accept.
std::string windowID(const QWidget& widget) { return std::to_string(static_cast<unsigned long>(widget.winId())); }

MenuSlice slice(std::string id, std::string label) {
    MenuSlice s;
    s.id = std::move(id);
    s.label = std::move(label);
    return s;
}

// The manager's error file lies inside the home, so home has to be declared first; it is then also
// destroyed last.
struct Desk {
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager{home.path() / "openbox.err"};
    bool ready() { return manager.ready(); }
};

} // namespace

TEST(SliceEditSheetX11, OpensOverItsWindowReturnSavesEscapeCancels) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    Desk desk;
    ASSERT_TRUE(desk.ready()) << "openbox did not start";
    DonutEditorModel model({MenuProfileDraft{"p", "사진", {"jpg"}, MenuFaces({slice("a", "PNG로"), slice("b", "JPG로")}, {})}},
                           {}, MenuLook{});
    QWidget host;
    host.setWindowTitle("menu editor host");
    host.resize(640, 480);
    host.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return host.isActiveWindow() || host.isVisible(); }));

    struct Case {
        const char* key;
        std::string expected;
    };
    // Both rows expect the same name because they share one model. Return stores "새 이름", then
    // Escape has to leave it in place and drop "버려질 이름". Swapping the rows would break the second
    // value, as Escape would still find "JPG로".
    for (const Case& c : {Case{"Return", "새 이름"}, Case{"Escape", "새 이름"}}) {
        const DonutEditorModel::EditTarget target{MenuFace::front, 1, std::nullopt};
        model.setEditing(target);
        auto* sheet = new SliceEditSheet(model, target, &host);
        // The sheet deletes itself on closing, so each pass builds a new one and must not touch
        // the pointer after the key.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return sheet->isVisible(); }));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        // The window manager is told the sheet belongs to the host.
        const std::string transient = shell("xprop -id " + windowID(*sheet) + " WM_TRANSIENT_FOR 2>/dev/null");
        char hex[32];
        // xprop prints window ids in hexadecimal, so the host's id is written that way before
        // searching the output.
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(host.winId()));
        EXPECT_NE(transient.find(hex), std::string::npos) << transient;
        sheet->nameField()->setText(QString::fromStdString(std::string(c.key) == "Return" ? "새 이름" : "버려질 이름"));
        // xdotool sends keys to whichever window has the focus, so the sheet must be active first.
        // The timeout bounds --sync, which waits for the activation.
        shell("timeout 10 xdotool windowactivate --sync " + windowID(*sheet) + " 2>/dev/null");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return sheet->isActiveWindow(); })) << "the sheet never got the focus";
        // Taken before the key is sent, while the sheet is still on screen.
        if (std::string(c.key) == "Return")
            shell("import -window root " +
                  KestTest::quoted(KestTest::artefact("menueditor", "sheet-x11.png")) + " 2>/dev/null");
        EXPECT_EQ(QApplication::activeModalWidget(), sheet);
        // Becomes null when the sheet is deleted, so the wait below can accept either a deleted or
        // a hidden sheet without reading freed memory.
        QPointer<SliceEditSheet> watch(sheet);
        shell(std::string("xdotool key ") + c.key);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return !watch || !watch->isVisible(); })) << c.key << " did not close";
        EXPECT_EQ(model.currentSlices()[1].label, c.expected) << c.key;
        // The neighbour in slot 0 shows that the edit went to the target alone.
        EXPECT_EQ(model.currentSlices()[0].label, "PNG로") << c.key;
        EXPECT_FALSE(model.editing()) << c.key;
    }
}
