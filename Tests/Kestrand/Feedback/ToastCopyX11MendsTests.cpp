// test-label: user-mends-x11
// "자세한 내용 복사" on a failed card, on a virtual display: another program (xclip) reads
// the details from CLIPBOARD, also after the card has closed.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Feedback/ToastStack.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace Kestrand;
using namespace KestCore;

// What another client reads from CLIPBOARD; our own process answers it meanwhile.
std::string clipboardSeenByAnotherProgram(const char* target = "UTF8_STRING") {
    // xclip asks the selection's owner for the text, and that owner is this very process. Waiting
    // for it with a blocking read would hang both sides, so its output is read while events keep
    // running.
    KestTest::Background xclip({"xclip", "-selection", "clipboard", "-o", "-t", target}, {}, {}, true);
    if (xclip.out < 0) return "(xclip did not start)";
    ::fcntl(xclip.out, F_SETFL, O_NONBLOCK);
    std::string read;
    const auto drain = [&] {
        char buffer[512];
        // The loop ends on zero at the end of the output and on -1 when nothing is there yet.
        for (ssize_t n; (n = ::read(xclip.out, buffer, sizeof buffer)) > 0;) read.append(buffer, std::size_t(n));
    };
    // Each round empties the pipe and lets Qt answer xclip's request, until xclip has exited.
    KestTest::pumpUntil([&] {
        drain();
        return !xclip.running();
    });
    // xclip may write its last bytes between a drain and its exit, so the pipe is read once more.
    drain();
    return read;
}

} // namespace

TEST(ToastCopy, TheDetailsStayOnTheClipboardAfterTheCardCloses) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xclip");
    KestTest::WindowManager manager;
    ASSERT_TRUE(manager.ready());
    L10n::setLanguage("ko");
    X11Session x11(true);
    ToastModel model;
    ToastPanelController controller(model, &x11);
    // The second line is not part of the failure's message, so finding it on the clipboard proves
    // that the details were copied. The Korean text and the line break check the encoding on the
    // way.
    const std::string details = "사진.png: 디스크가 가득 찼어요\n다른 줄";
    const std::string id = model.begin(makeUUID(), "사진.png", "", false);
    model.finish(id, ToastOutcome::Failed{"디스크가 가득 찼어요"}, {}, details);
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        return controller.panel() && controller.panel()->isVisible() && controller.stack() &&
               !controller.stack()->cards().empty();
    }));
    // A card that still slides in is not where the click goes.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !controller.stack()->animating(); }));
    ToastCard* card = controller.stack()->cards().front();
    // Copy Details is the first button; the title check that follows guards this position.
    QAbstractButton* copy = card->buttons().front();
    ASSERT_EQ(card->actions().front().title.toStdString(), L10n::t("toast.copyDetails"));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return copy->isVisible(); }));
    // The click goes through the X server, so it needs the button's place on the screen.
    const QPoint at = copy->mapToGlobal(copy->rect().center());
    KestTest::runShell("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    // Looks the card up again in each round instead of relying on the pointer taken before the
    // click.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        return !controller.stack()->cards().empty() &&
               controller.stack()->cards().front()->actions().front().title.toStdString() == L10n::t("toast.copied");
    }));
    EXPECT_EQ(clipboardSeenByAnotherProgram(), details)
        << "owns=" << QGuiApplication::clipboard()->ownsClipboard() << " targets=" << clipboardSeenByAnotherProgram("TARGETS")
        << " text=" << QGuiApplication::clipboard()->text().toStdString();
    // With the card gone and the panel hidden, this process must still answer for the selection.
    model.close(id);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !controller.panel()->isVisible(); }));
    EXPECT_EQ(clipboardSeenByAnotherProgram(), details);
}
