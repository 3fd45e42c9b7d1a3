// test-label: foundation-look
// The notice a start without a tray host gives (the offscreen platform has
// none): on the workspace window, in the interface language, and counted as
// seen only once the user dismissed it.
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;

using Language = KestTest::InterfaceLanguage;

// A missing value, one that is not a string and any text other than "yes" all mean not seen. The
// type is checked before the text is taken out.
bool seen() {
    const auto value = KestCore::UserDefaults::value("trayMissingNoticeShown");
    return value && value->is_string() && value->get<std::string>() == "yes";
}

// A message box with a parent is still a top-level window in Qt, so it turns up in this list. Null
// means there is none, it is hidden, or it belongs to another window.
QMessageBox* notice(const AppDelegate& delegate) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->objectName() == "noTrayNotice")
            if (box->isVisible() && box->parentWidget() == delegate.workspace()) return box;
    return nullptr;
}

} // namespace

TEST(NoTrayNotice, OnTheWindowInItsLanguageAndSeenOnlyWhenDismissed) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this platform has a tray host";
    struct Case {
        const char* code;
        const char* button;
    };
    // Each language gets a fresh home, so a notice dismissed in one round is not already seen in
    // the next.
    for (const Case& c : {Case{"ko", "확인"}, Case{"en", "OK"}, Case{"ja", "OK"}}) {
        SCOPED_TRACE(c.code);
        KestTest::IsolatedHome home;
        Language language(c.code);
        {
            // The block ends this delegate before the next one is made, which makes the next a
            // second start on the same home.
            AppDelegate delegate(nullptr, SessionKind::x11);
            delegate.launch();
            QMessageBox* box = notice(delegate);
            ASSERT_NE(box, nullptr) << "no notice, or not on the workspace window";
            EXPECT_TRUE(delegate.workspace()->isVisible());
            EXPECT_EQ(box->windowModality(), Qt::NonModal);
            EXPECT_EQ(box->text().toStdString(), KestCore::L10n::t("shell.noTray"));
            const auto buttons = box->buttons();
            ASSERT_EQ(buttons.size(), 1);
            EXPECT_EQ(buttons.front()->text().toStdString(), c.button);
            // Shown is not seen: a start that ends now says it again next time.
            EXPECT_FALSE(seen());
        }
        {
            AppDelegate delegate(nullptr, SessionKind::x11);
            delegate.launch();
            QMessageBox* box = notice(delegate);
            ASSERT_NE(box, nullptr) << "a notice nobody dismissed did not come back";
            box->buttons().front()->click();
            QApplication::processEvents();
            EXPECT_TRUE(seen());
        }
        // The third start on this home. The notice is looked for right after launch(), the same
        // moment at which the two starts before found it, so null here means it was held back.
        AppDelegate again(nullptr, SessionKind::x11);
        again.launch();
        EXPECT_EQ(notice(again), nullptr);
    }
}
