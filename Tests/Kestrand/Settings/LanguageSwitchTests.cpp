// test-label: one-look
// A language chosen in the settings reaches every open window through the hub: the settings
// window's sidebar and title, a page it keeps besides the general page, the connect window,
// and Qt's own buttons, without anything made again by hand.
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Kernel/Output/OutputRule.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsPage.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PhoneConnectBed.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace Kestrand;
using KestCore::SettingsPage;
namespace fs = std::filesystem;

namespace {

// A tap that never installs, so the monitor can be built without listening to the real desktop's
// input.
class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// Tests for the block of composed syllables, U+AC00 to U+D7A3. One such character is enough: "한"
// is U+D55C and counts, while Latin letters, digits and single jamo do not.
bool hangul(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
    return false;
}

// Every word a widget tree shows as text: labels, buttons, pickers' items.
QStringList words(QWidget* root) {
    // The search goes through all levels below root but leaves out root itself. Window titles and
    // placeholders are not collected either, so the test checks those separately.
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>()) out << label->text();
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) out << button->text();
    for (QComboBox* picker : root->findChildren<QComboBox*>())
        for (int i = 0; i < picker->count(); ++i) out << picker->itemText(i);
    out.removeAll(QString());
    // The language picker names each language in its own words.
    out.removeAll(u"한국어"_qs);
    return out;
}

// The Korean ones, one text for a readable failure.
std::string korean(const QStringList& all) {
    // An empty result means no Korean was found; otherwise the failure message lists the very
    // texts that were left untranslated.
    QStringList out;
    for (const QString& each : all)
        if (hangul(each)) out << each;
    return out.join(u" | "_qs).toStdString();
}

// Members are destroyed in reverse order, so the order here matters: the hub goes first, before
// the monitor and the history store it was given, and the language setting goes last.
struct Bed {
    KestTest::InterfaceLanguage speaking{"ko"};
    KestTest::TempFolder temp;
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    KestCore::GestureMonitor monitor{clock,
                                     std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{}};
    KestCore::HistoryStore historyStore{temp / "history.json", 200, KestCore::FileOps([](const fs::path&) {})};
    std::shared_ptr<KestCore::SettingsStore> settings;
    std::shared_ptr<KestCore::LibraryStore> library = std::make_shared<KestCore::LibraryStore>(temp / "library.json");
    KestCore::LibraryModel libraryModel{library};
    KestCore::HistoryModel history;
    KestCore::CollectModel collect;
    SettingsPageBox box;
    std::unique_ptr<SystemHub> hub;

    Bed() {
        KestCore::AppSettings first;
        first.language = KestCore::AppLanguage::ko;
        // The file is written before the store opens it, so the store starts out in Korean and the
        // later switch is a real change.
        KestCore::AppSettingsFile::save(first, temp / "settings.json");
        settings = std::make_shared<KestCore::SettingsStore>(temp / "settings.json",
                                                             [] { return KestCore::Json::object(); });
        hub = std::make_unique<SystemHub>(settings, historyStore, monitor, SystemHooks{}, HubDesktop{});
        hub->start();
    }

    SettingsRoot::Parts parts() {
        SettingsRoot::Parts parts;
        parts.settings = settings.get();
        parts.library = &libraryModel;
        parts.monitor = &monitor;
        parts.history = &history;
        parts.collect = &collect;
        parts.general.loginStatus = [] { return AppPresence::LoginStatus::notRegistered; };
        parts.general.setLaunchAtLogin = [](bool) {};
        parts.general.setFileManagerEntry = [](bool) { return std::optional<std::string>(); };
        return parts;
    }
};

} // namespace

TEST(LanguageSwitch, ReachesTheSidebarTheKeptPagesAndTheConnectWindow) {
    Bed bed;
    auto* root = new SettingsRoot(bed.parts(), bed.box);
    Themed window(bed.settings->settings().theme, root);
    window.resize(860, 620);
    window.show();
    // The theme page is made and kept; the general page is where the switch is made.
    bed.box.setPage(SettingsPage::theme);
    QApplication::processEvents();
    // Makes sure the page does show Korean before the switch. Otherwise the check for no Korean at
    // the end would pass on an empty page as well.
    ASSERT_FALSE(korean(words(root->pageView(SettingsPage::theme))).empty());
    // The theme page is now out of sight but kept, which is the case of interest: it must be
    // translated although it is not the one shown.
    bed.box.setPage(SettingsPage::general);

    // This is the phone bed from the test support, not the Bed above. The started event brings the
    // connect window past its opening state, so that it has its texts before the language changes.
    KestTest::Bed phone;
    ConnectWindowController connect(*phone.model, [] { return KestCore::ThemeSettings{}; }, {});
    connect.show(true);
    phone.emit(KestCore::PhoneEvents::Started{"192.168.1.20", 40123});
    QApplication::processEvents();

    // Both windows are made before the switch, so their titles have to be replaced and are not
    // simply created in English.
    WorkspaceWindow workspace;
    ToolWindowController tool(std::make_shared<KestCore::ToolContext>(KestCore::ToolWindowKind::crop,
                                                                      std::vector<fs::path>{"/photos/a.png"}),
                              nullptr);

    bed.settings->update([](KestCore::AppSettings& s) { s.language = KestCore::AppLanguage::en; });
    // The expected text is looked up with the language named explicitly, so it does not depend on
    // whether the switch has taken effect.
    const auto english = [](const std::string& key) { return QString::fromStdString(KestCore::L10n::text(key, "en")); };
    // The change reaches the windows through the event loop, so the test waits for one row to turn
    // English. The checks after it do not wait: by then everything else must have followed.
    EXPECT_TRUE(KestTest::pumpUntil([&] {
        return root->row(SettingsPage::home)->text() == english(KestCore::settingsPageTitleKey(SettingsPage::home));
    }));
    for (SettingsPage page : KestCore::settingsPages)
        EXPECT_EQ(root->row(page)->text(), english(KestCore::settingsPageTitleKey(page))) << int(page);
    EXPECT_EQ(root->title()->text(), english("settings.general"));
    EXPECT_EQ(korean(words(root->pageView(SettingsPage::theme))), "");
    EXPECT_EQ(korean(words(root->content())), "");

    QWidget* connectWindow = connect.window();
    EXPECT_EQ(connectWindow->windowTitle(), english("phone.title"));
    EXPECT_EQ(connect.view()->sendButton()->text(), english("phone.send"));
    EXPECT_EQ(connect.view()->field()->placeholderText(), english("phone.message.placeholder"));
    EXPECT_EQ(korean(words(connectWindow)), "");

    // The windows' own titles.
    EXPECT_EQ(workspace.windowTitle(), english("shell.workspace.title"));
    // The title joins the translated tool name with the file name alone: of /photos/a.png only
    // a.png is shown.
    EXPECT_EQ(tool.windowTitle(), english("tool.title.crop") + u" — a.png"_qs);

    // The box is made after the switch, and its button text comes from Qt's own translations. Qt
    // may put an ampersand in it to mark the shortcut letter, so "&Cancel" is compared as
    // "Cancel".
    QMessageBox alert(QMessageBox::Information, u"Kestrand"_qs, u"text"_qs, QMessageBox::Cancel);
    EXPECT_EQ(alert.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), u"Cancel"_qs);
}
