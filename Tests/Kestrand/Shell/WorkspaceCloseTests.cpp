// test-label: foundation-guard
// Without a tray the workspace window is the only way to the application:
// closing it quits, through the question while work is pending.
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace {

using namespace Kestrand;

QMessageBox* openQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->text().startsWith(QStringLiteral("파일을 변환하고 있어요")))
            return box;
    return nullptr;
}

} // namespace

TEST(WorkspaceClose, WithoutATrayQuitsAfterThePendingWorkQuestion) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no tray";
    KestTest::IsolatedHome home;
    const std::string language = KestCore::L10n::language();
    KestCore::L10n::setLanguage("ko");
    int pending = 1, exits = 0;
    AppDelegate::Slots slots;
    slots.deskPending = [&] { return pending; };
    slots.exitApplication = [&] { ++exits; };
    AppDelegate delegate(nullptr, SessionKind::x11, std::move(slots));
    delegate.launch();
    WorkspaceWindow* window = delegate.workspace();
    ASSERT_TRUE(window && window->isVisible());

    // Work is pending: the question, and waiting keeps the window where it was.
    window->close();
    QMessageBox* question = openQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window->isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(question, &esc);
    EXPECT_TRUE(KestTest::pumpUntil([] { return !openQuestion(); }));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(window->isVisible());

    // Nothing pending: closing ends the application at once.
    pending = 0;
    window->close();
    EXPECT_EQ(openQuestion(), nullptr);
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(window->isVisible());
    KestCore::L10n::setLanguage(language);
}
