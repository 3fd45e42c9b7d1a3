// test-label: one-look
// The engines page is named once, by the settings window's title over every page, not by a
// second title of its own inside the page.
#include "Kestrand/Settings/EnginesPage.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Settings/SettingsPage.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/ShellRigs.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Kestrand;

TEST(EnginesTitle, ThePageDoesNotRepeatItsTitle) {
    for (const char* language : KestTest::interfaceLanguages) {
        SCOPED_TRACE(language);
        KestTest::InterfaceLanguage scope(language);
        KestTest::TempFolder temp;
        auto main = std::make_shared<KestCore::ManualMainQueue>();
        std::shared_ptr<AppKernel> kernel = KestTest::kernelIn(temp.path(), main);
        {
            EnginesPage page(*kernel, std::make_shared<KestCore::ManualClock>());
            page.resize(600, 700);
            page.show();
            QApplication::processEvents();
            const QString title = QString::fromStdString(
                KestCore::L10n::t(KestCore::settingsPageTitleKey(KestCore::SettingsPage::engines)));
            for (const QLabel* label : page.findChildren<QLabel*>())
                if (label->isVisibleTo(&page)) EXPECT_NE(label->text(), title) << title.toStdString();
        }
        kernel->shutdown();
    }
}
