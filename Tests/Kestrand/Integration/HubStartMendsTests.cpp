// test-label: user-mends
// What the hub does on its own at the start, for the file manager's collect action and for a
// "show in the file manager" that nothing can show, over the real file-manager entries, the
// real home page and the real desktop calls.
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Integration/ActionFiles.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace Kestrand;
using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// A tap that always reports it could not be installed, so a GestureMonitor can be built and the
// hub started without hooking any real input.
class NoTap final : public GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// A hub over the desktop the application gives it, with settings stored as `stored` says.
struct Hub {
    // Members are destroyed in reverse order: the hub goes before the history store and the
    // monitor it was built from, and this folder goes last, after the stores whose files lie in
    // it. Keep that order when adding members.
    KestTest::TempFolder home;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<GestureMonitor> monitor;
    std::unique_ptr<HistoryStore> historyStore;
    std::shared_ptr<SettingsStore> settings;
    std::unique_ptr<SystemHub> hub;

    // Lets the test edit default settings, builds everything the hub needs around them and starts
    // it. Since start() is the last step here, a test sees the state after the start as soon as
    // its Hub exists.
    explicit Hub(const std::function<void(AppSettings&)>& stored) {
        AppSettings first;
        stored(first);
        const fs::path file = home.path() / "settings.json";
        // Has to come before the SettingsStore below is created over the same file, or the store
        // would find nothing of what the test asked for.
        AppSettingsFile::save(first, file);
        settings = std::make_shared<SettingsStore>(file, [] { return Json::object(); });
        historyStore = std::make_unique<HistoryStore>(home.path() / "history.json", 200, FileOps([](const fs::path&) {}));
        auto permission = std::make_shared<AccessibilityPermission>(clock, [] { return true; }, [] {});
        monitor = std::make_unique<GestureMonitor>(clock, permission, std::make_unique<NoTap>(), GestureMonitor::Probe{});
        SystemHooks hooks;
        // Quit does nothing, so a quit asked for through this hook cannot end the test process.
        hooks.quit = [] {};
        hub = std::make_unique<SystemHub>(settings, *historyStore, *monitor, std::move(hooks), HubDesktop::standard());
        hub->start();
    }
};

// The Nautilus script, whatever language named it.
std::string script() {
    // HOME is read on each call, so the folder follows the home the running test has set up. The
    // variable must be set.
    const fs::path folder = fs::path(std::getenv("HOME")) / ".local/share/nautilus/scripts";
    const std::vector<std::string> names = KestTest::fileNames(folder);
    // Only a single script is read. With none, the result is "(scripts: 0)", which holds no
    // program path, so a search for one fails and the failure message shows the count.
    return names.size() == 1 ? KestTest::readText(folder / names.front()) : "(scripts: " + std::to_string(names.size()) + ")";
}

} // namespace

TEST(HubStart, TheFileManagerEntriesFollowTheSettingFromTheStart) {
    // The interface language is shared by the whole process, so it is kept here and put back after
    // the last case.
    const std::string language = L10n::language();
    L10n::setLanguage("en");
    const std::string title = L10n::t("services.title");
    // The closing quote marks the end of the path. With the program in /x, the search is for
    // /x/Kestrand', which a script naming /x/KestrandOld' would not match.
    const std::string ours = KestCore::Paths::executableFolder().string() + "/Kestrand'";
    struct Case {
        const char* name;
        bool on;
        bool installedBefore; // by a program at another path
        bool installedAfter;
    } cases[] = {
        {"a fresh home with the entry on", true, false, true},
        {"entries naming a program that moved", true, true, true},
        {"the entry off", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so entries left by one case cannot count for the next. It is
        // declared before the hub and so outlives it.
        KestTest::IsolatedHome home;
        if (c.installedBefore) {
            ActionFiles::install("/opt/old/Kestrand", title);
            ASSERT_TRUE(ActionFiles::installed());
        }
        // Nothing pumps events between this line and the check, so the entries must be written or
        // removed before start() returns.
        Hub hub([&](AppSettings& s) { s.servicesMenu = c.on; });
        EXPECT_EQ(ActionFiles::installed(), c.installedAfter);
        if (c.installedAfter) {
            // script() also needs exactly one file in the folder, so a new script added beside the
            // old one fails here as well.
            EXPECT_NE(script().find(ours), std::string::npos) << script();
            EXPECT_EQ(script().find("/opt/old/"), std::string::npos);
        }
    }
    L10n::setLanguage(language);
}

TEST(HubStart, FilesCollectedWhileCollectingIsOffShowOnTheHomePage) {
    KestTest::IsolatedHome home;
    Hub hub([](AppSettings& s) { s.collectMode = false; });
    KestTest::TempFolder made;
    made.write("a.txt", "a");
    // Built from the hub's own objects and declared after the hub, so the page is destroyed first.
    HomeView page(*hub.settings, hub.hub->collect(),
                  *hub.monitor, hub.hub->history(), hub.hub->homeActions());
    page.resize(480, 640);
    page.show();
    hub.hub->services().perform("collect", {made / "a.txt"});
    QApplication::processEvents();
    // The stored setting was off, so a checked switch shows that the collect action turned
    // collecting on and did more than add the file.
    EXPECT_TRUE(page.collectSwitch()->isChecked());
    ASSERT_EQ(page.rows().size(), 1u);
    // isVisibleTo asks whether the row would show along with the page, so the answer does not
    // depend on what the screen has drawn.
    EXPECT_TRUE(page.rows().front()->isVisibleTo(&page));
    EXPECT_TRUE(page.collectList()->isVisibleTo(&page));
}

TEST(HubStart, ShowInTheFileManagerWithNothingToShowItSaysWhy) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder empty;
    // No file manager on the bus and no program for folders: nothing can show the file.
    struct Environment {
        // An empty optional stands for a variable that was not set, which is not the same as one
        // set to an empty string: the first is unset again, the second gets its empty value back.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        // Notes the present value before overwriting it. Use it once per name: values are put back
        // in the order they were saved, so the last one saved would win.
        void set(const char* name, const std::string& value) {
            const char* before = std::getenv(name);
            saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
        // Runs on an early ASSERT exit too. The object is declared before the hub, so the
        // variables come back only once the hub is gone.
        ~Environment() {
            for (const auto& [name, value] : saved)
                value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    } environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (empty / "no-bus").string());
    environment.set("XDG_DATA_DIRS", empty.path().string());
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    Hub hub([](AppSettings&) {});
    const fs::path file = empty.write("사진.png", "x");
    KestCore::DesktopOpen::revealInBackground({file});
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !hub.hub->toasts().items().empty(); }));
    const ToastItem& card = hub.hub->toasts().items().front();
    ASSERT_TRUE(card.outcome.is<ToastOutcome::Failed>());
    // The message names the folder that holds the file, not the file itself.
    EXPECT_EQ(card.outcome.as<ToastOutcome::Failed>()->message, L10n::t("common.revealFailed", empty.path().string()));
    EXPECT_EQ(card.source, L10n::t("common.reveal"));
}

TEST(HubStart, ALinkTheHomePageCannotFetchIsToldInOurWordsWithTheLibrarysInTheDetails) {
    KestTest::IsolatedHome home;
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    Hub hub([](AppSettings& s) {
        s.language = AppLanguage::ko;
        // The link below points at this machine, so local addresses are allowed here for the
        // request to get as far as connecting.
        s.allowLocalNetwork = true;
    });
    KestTest::InterfaceLanguage korean("ko");
    QMimeData data;
    data.setData("text/uri-list", "http://127.0.0.1:1/a.png\r\n");
    // Tells "no answer yet" from "answered with no files": the wait ends on the first answer, and
    // that answer must then be an empty list.
    std::optional<std::vector<fs::path>> got;
    hub.hub->homeActions().receive(data, [&](std::vector<fs::path> files) { got = std::move(files); });
    ASSERT_TRUE(KestTest::pumpUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->empty());
    ASSERT_FALSE(hub.hub->toasts().items().empty());
    const ToastItem& card = hub.hub->toasts().items().back();
    const std::string told = "내려받지 못했어요: 서버가 연결을 거절했어요.";
    EXPECT_EQ(card.outcome.as<ToastOutcome::Failed>()->message, told);
    // "자세한 내용 복사" gives our words, then what the library said.
    EXPECT_EQ(card.details.rfind(told + "\n", 0), 0u) << card.details;
    // The check above accounts for our words and the line break, which is told.size() + 1 bytes.
    // Anything longer means that text from the library follows.
    EXPECT_GT(card.details.size(), told.size() + 1);
}
