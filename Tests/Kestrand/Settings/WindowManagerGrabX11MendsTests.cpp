// test-label: user-mends-x11
// The gestures page on a virtual display under openbox, whose Alt + drag moves windows: the
// drag gesture's row says that the window manager takes its presses, and which modifiers are
// free; a free modifier's row says nothing. The stored default stays as it is. Pictures of the
// row go to build/test-artefacts/user-mends-x11/.
#include "Kestrand/Integration/X11WindowProbe.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Settings/GestureEditor.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace Kestrand;
using namespace KestCore;

// Opens the gestures page over a probe that asks the running window manager about its grabs, and
// reads the text in the drag gesture's row. Each case travels the same path: a settings file is
// saved, a store is built over it, and the page joins that store with a gesture monitor and the
// shared X11 probe. The tap given to the monitor never installs, so no real gesture input takes
// part in the result. Everything except the window manager, the X11 session, the probe and the
// framed window is built anew for each case.
class NoTap final : public GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

} // namespace

TEST(WindowManagerGrab, TheGesturesPageSaysWhenTheWindowManagerTakesTheDrag) {
    KEST_REQUIRE_X11_DESKTOP();
    // The manager must be up before the session and the probe look at the display. As it is
    // declared first, it is also destroyed after them.
    KestTest::WindowManager manager;
    ASSERT_TRUE(manager.ready());
    X11Session x11(true);
    ASSERT_TRUE(x11.connected());
    X11WindowProbe probe(&x11, static_cast<std::int32_t>(::getpid()));
    // A window the manager has framed, as the settings window is when its page shows.
    QWidget other;
    other.setGeometry(40, 40, 200, 120);
    other.show();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(other.winId()));
    // Managing a window happens in another process, so the test polls the root window's client
    // list instead of relying on show() having returned.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        return KestTest::runShell("xprop -root _NET_CLIENT_LIST").out.find(id) != std::string::npos;
    }));
    struct Case {
        const char* language;
        GestureModifiers modifiers;
        std::string note;
    } cases[] = {
        {"ko", GestureModifiers::option(),
         "창 관리자가 Alt + 드래그를 창 옮기기에 써서 이 제스처는 동작하지 않아요. 비어 있는 키: Ctrl, Shift, Super"},
        {"en", GestureModifiers::option(),
         "The window manager takes Alt + drag for itself, so this gesture never fires. Free: Ctrl, Shift, Super"},
        {"ja", GestureModifiers::option(),
         "ウィンドウマネージャが Alt + ドラッグを使うため、このジェスチャは動作しません。空いているキー: Ctrl, Shift, Super"},
        {"en", GestureModifiers::control(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.modifiers.rawValue));
        KestTest::InterfaceLanguage language(c.language);
        KestTest::TempFolder temp;
        AppSettings first;
        first.language = fromRawValue<AppLanguage>(c.language).value_or(AppLanguage::auto_);
        // front() on an empty list would be undefined, so the defaults are checked before the
        // first gesture is changed.
        ASSERT_FALSE(first.gestures.empty());
        ASSERT_EQ(first.gestures.front().kind, GestureKind::drag);
        first.gestures.front().enabled = true;
        first.gestures.front().modifiers = c.modifiers;
        AppSettingsFile::save(first, temp / "settings.json");
        SettingsStore settings(temp / "settings.json", [] { return Json::object(); });
        auto clock = std::make_shared<ManualClock>();
        GestureMonitor monitor(clock, std::make_shared<AccessibilityPermission>(clock, [] { return true; }),
                               std::make_unique<NoTap>(), GestureMonitor::Probe{});
        ShortcutsPage page(settings, monitor, ShortcutsPage::Parts::standard(&probe));
        page.resize(760, 900);
        page.show();
        QApplication::processEvents();
        GestureEditor* editor = page.controls().editors.front();
        if (!c.note.empty())
            editor->grab().save(QString::fromStdString(
                KestTest::artefact("user-mends-x11", std::string("gestures-window-manager-") + c.language + ".png").string()));
        // isVisibleTo() tells whether the widget itself is hidden relative to the page, so a row
        // scrolled out of view still counts as visible.
        EXPECT_EQ(editor->controls().windowManager->isVisibleTo(&page), !c.note.empty());
        EXPECT_EQ(editor->controls().windowManagerText->text().toStdString(), c.note);
        // Showing the page must not swap a taken modifier for a free one: the option cases still
        // hold option afterwards.
        EXPECT_EQ(settings.settings().gestures.front().modifiers, c.modifiers) << "the page stores nothing";
    }
}
