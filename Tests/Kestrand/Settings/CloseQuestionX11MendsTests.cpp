// test-label: user-mends-x11
// The settings window's close question on a virtual display with openbox, beside another
// window of the application: it belongs to the settings window, comes up with it, and the
// window's × brings it back instead of looking dead.
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <sstream>

namespace {

using namespace Kestrand;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// The 0 asks the server to create the atom if it does not exist yet. The reply call waits for the
// server, and its result is the caller's to free; without a reply the answer is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// What the window manager sends when the title bar's × is pressed.
void pressTheCloseButton(X11Session& x11, WId window) {
    xcb_connection_t* c = x11.connection();
    // Zeroed first, so the data words not set below go out as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = static_cast<xcb_window_t>(window);
    event.format = 32;
    // A close request is a WM_PROTOCOLS message with WM_DELETE_WINDOW in its first data word; the
    // window stays open until its own program acts on it.
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, wherever the window stands in the stack.
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // xcb buffers requests, so without the flush the event could stay unsent while the test waits
    // for its effect.
    xcb_flush(c);
}

// The frames the window manager stacks, bottom first, as client window ids.
std::vector<unsigned long> stacking() {
    const std::string text = shell("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<unsigned long> ids;
    // stoul stops at the comma after each id: "0x1400007, 0x1600003" gives 0x1400007, then the
    // search goes on past that "0x" and finds 0x1600003.
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::stoul(text.substr(at), nullptr, 16));
    return ids;
}

// Index 0 is the bottom, so a larger place is nearer the front. A window not in the list gets -1
// and so counts as below every listed one.
std::ptrdiff_t place(const std::vector<unsigned long>& order, WId window) {
    const auto found = std::find(order.begin(), order.end(), static_cast<unsigned long>(window));
    return found == order.end() ? -1 : found - order.begin();
}

// A window has an id before the window manager has taken it up, so the test waits for this before
// it relies on stacking.
bool managed(WId window) { return place(stacking(), window) >= 0; }

} // namespace

TEST(CloseQuestion, TheQuestionBelongsToTheSettingsWindow) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KestTest::WindowManager manager;
    ASSERT_TRUE(manager.ready());
    KestTest::TempFolder temp;
    // The question's text is compared in Korean below, so the language is set before any window
    // exists.
    KestCore::L10n::setLanguage("ko");
    KestCore::AppSettings first;
    first.closeAction = KestCore::CloseAction::ask;
    first.language = KestCore::AppLanguage::ko;
    // Written before the store is built on the same path, with ask as the close action, so that
    // the × leads to the question.
    KestCore::AppSettingsFile::save(first, temp / "settings.json");
    KestCore::SettingsStore settings(temp / "settings.json", [] { return KestCore::Json::object(); });
    X11Session x11(true);
    ASSERT_TRUE(x11.connected());

    SettingsWindowController controller(settings, [](SettingsPageBox&) -> QWidget* { return new QWidget; });
    controller.show();
    QWidget* window = controller.window();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return managed(window->winId()); }));
    // The studio, another window of the application, over it.
    QWidget studio;
    studio.setWindowTitle("studio");
    // 40 pixels further out on each side, 80 wider and taller in all, so the studio can cover the
    // settings window whole.
    studio.setGeometry(window->geometry().adjusted(-40, -40, 40, 40));
    studio.show();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return managed(studio.winId()); }));

    shell("xdotool windowactivate --sync " + std::to_string(window->winId()));
    pressTheCloseButton(x11, window->winId());
    // The pointer is tested first, since there may be no question until the close message has been
    // handled.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return controller.closeQuestion() && controller.closeQuestion()->isVisible(); }));
    QMessageBox* question = controller.closeQuestion();
    EXPECT_EQ(question->text().toStdString(), "창을 닫으면 어떻게 할까요?");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return managed(question->winId()); }));
    // xprop prints the owner's id in hexadecimal, so the decimal winId is turned into the same
    // form: 20971527 becomes 0x1400007.
    std::ostringstream transient;
    transient << "0x" << std::hex << window->winId();
    EXPECT_NE(shell("xprop -id " + std::to_string(question->winId()) + " WM_TRANSIENT_FOR").find(transient.str()),
              std::string::npos);
    EXPECT_NE(shell("xprop -id " + std::to_string(question->winId()) + " _NET_WM_STATE").find("_NET_WM_STATE_MODAL"),
              std::string::npos);

    // The studio comes to the front; then the user goes back to the settings window.
    shell("xdotool windowactivate --sync " + std::to_string(studio.winId()));
    // Both places come from one reading of the stack, so they can be compared. The studio must
    // really be in front first, or the next check could pass without anything having moved.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        const auto order = stacking();
        return place(order, studio.winId()) > place(order, question->winId());
    }));
    shell("xdotool windowactivate --sync " + std::to_string(window->winId()));
    // Only the settings window was activated; the question has to rise above the studio along with
    // it.
    EXPECT_TRUE(KestTest::pumpUntil([&] {
        const auto order = stacking();
        return place(order, question->winId()) > place(order, studio.winId());
    })) << "the question stayed behind the studio";

    // Behind the studio again, the window's × brings the question up.
    shell("xdotool windowactivate --sync " + std::to_string(studio.winId()));
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        const auto order = stacking();
        return place(order, studio.winId()) > place(order, question->winId());
    }));
    // This time the settings window is not activated first, so the close message alone has to
    // raise the question.
    pressTheCloseButton(x11, window->winId());
    EXPECT_TRUE(KestTest::pumpUntil([&] {
        const auto order = stacking();
        return place(order, question->winId()) > place(order, studio.winId());
    })) << "the × did nothing";
    // The same pointer as before: the second × brought back the open question and did not make
    // another.
    EXPECT_EQ(controller.closeQuestion(), question);
    // Dismissed here, so the question is not still open when the windows and the controller go out
    // of scope.
    question->reject();
}
