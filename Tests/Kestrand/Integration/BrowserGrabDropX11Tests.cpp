// test-label: downloads-x11
// Links dragged from another program onto a drop zone that hands its drop to the
// system hub, on a virtual display (Tests/QtSupport/x11-session.sh): xdnd-source
// plays the browser, xdotool the user. Screenshots go to build/test-artefacts/downloads/.
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/DownloadStub.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Kestrand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Drags a link from a separate X11 program onto a real Qt window and follows it through the system
// hub to a downloaded file or a failed card. LinkSource runs the dragging program and collects its
// output, DropZone hands the drop to the hub and keeps the answer, and Hub builds the hub with its
// settings, history and gesture monitor. The source must say it is ready before the pointer
// presses on it, and the event loop must keep running until the answer arrives. The main queue and
// the trusted certificate are set for the whole process and reset at the end.
void run(const std::string& command) { KestTest::runShell(command); }

// The home window's drop zone, as far as a drop goes: what it is given goes to
// the hub; the outcome is a file, or a failed card.
class DropZone final : public QWidget {
public:
    explicit DropZone(SystemHub& hub) : hub_(hub) {
        // Bypassing the window manager keeps the window where setGeometry puts it, and the pointer
        // coordinates in the test rely on that.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        // Covers x 400 to 919 and y 300 to 499, so the release at 643,400 falls inside.
        setGeometry(400, 300, 520, 200);
        setAcceptDrops(true);
        setStyleSheet("background: #eef");
    }
    // Unset until the hub answers. A failed drop sets an empty list, so waiting must test
    // has_value() and not the size.
    std::optional<SystemHub::Files> files;

protected:
    // Qt delivers no drop to a widget that has not accepted the drag's entry.
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        // The mime data belongs to the drag, so it is handed over within this handler. The
        // callback captures this, so the zone has to outlive the hub's answer.
        hub_.receiveDrop(*event->mimeData(), [this](SystemHub::Files got) { files = std::move(got); });
    }

private:
    SystemHub& hub_;
};

// Refuses to install, so the monitor gets no input from this tap while xdotool moves the pointer.
class QuietTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

// A hub over the stored settings and no desktop of its own.
struct Hub {
    // Members are built in this order and destroyed in reverse: the folder exists before the paths
    // inside it are used, and the hub goes before the settings, history and monitor it was given.
    KestTest::TempFolder temp;
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    std::shared_ptr<KestCore::AccessibilityPermission> permission =
        std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; });
    KestCore::GestureMonitor monitor{clock, permission, std::make_unique<QuietTap>(), KestCore::GestureMonitor::Probe{}};
    KestCore::HistoryStore history{temp / "history.json", 200, KestCore::FileOps([](const fs::path&) {})};
    std::shared_ptr<KestCore::SettingsStore> settings;
    // A pointer, because the hub can be made only after the constructor body has written and
    // opened the settings.
    std::unique_ptr<SystemHub> hub;

    explicit Hub(const KestCore::AppSettings& stored) {
        // Saved before the store opens the same path, so the hub starts from settings that have
        // been through the file.
        KestCore::AppSettingsFile::save(stored, temp / "settings.json");
        settings = std::make_shared<KestCore::SettingsStore>(temp / "settings.json",
                                                             [] { return KestCore::Json::object(); });
        hub = std::make_unique<SystemHub>(settings, history, monitor, SystemHooks{}, HubDesktop{});
    }
    // The failure texts of the cards shown.
    std::vector<std::string> failures() const {
        std::vector<std::string> texts;
        // Cards with another outcome are skipped. A failed card without a message still adds an
        // empty string, so the size is the number of failed cards.
        for (const auto& item : hub->toasts().items())
            if (const auto* failed = item.outcome.as<KestCore::ToastOutcome::Failed>()) texts.push_back(failed->message.value_or(""));
        return texts;
    }
};

// xdnd-source dragging one link, and what it has printed so far.
struct LinkSource {
    KestTest::Background program;
    std::string printed;
    explicit LinkSource(const std::string& link) : program({KEST_XDND_SOURCE, "--link", link}, {}, {}, true) {
        // Without O_NONBLOCK the read in said() would stall the event loop whenever the program is
        // silent.
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
    // Takes in whatever is waiting, then searches everything printed so far. A line arriving as
    // "rea" and "dy\n" is found on the later call, and a line once found stays found.
    bool said(const std::string& line) {
        char buffer[256];
        for (ssize_t n; program.out >= 0 && (n = ::read(program.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, std::size_t(n));
        return printed.find(line + "\n") != std::string::npos;
    }
};

} // namespace

TEST(BrowserGrabDropX11, ALinkDroppedFromABrowserBecomesAFileOrACardText) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("openssl");
    KestTest::TempFolder keys, home;
    ASSERT_TRUE(KestTest::makeTestCertificates(keys.path()));
    KestTest::DownloadStub stub({"127.0.0.1"}, keys / "server.pem", keys / "server.key");
    if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
    // Lets the client accept the stub's certificate, which is signed by the test's own authority.
    KestCore::HttpClient::trustOnlyForTests(keys / "ca.pem");
    // A queue on the application's event loop, so completions run while pumpUntil is pumping.
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));

    struct Case {
        const char* name;
        KestCore::AppLanguage language;
        std::string link;
        bool allowLocal;
        std::string file;    // made in the folder, when set
        std::string failure; // else the card's text
    };
    using KestCore::AppLanguage;
    const Case cases[] = {
        {"https", AppLanguage::ko, stub.url("127.0.0.1", "/photo.jpg", "https"), true, "photo.jpg", ""},
        {"local-ko", AppLanguage::ko, "http://192.168.1.5/x", false, "",
         "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: 192.168.1.5"},
        {"local-en", AppLanguage::en, "http://192.168.1.5/x", false, "",
         "Local network addresses must be allowed in Settings first: 192.168.1.5"},
        {"local-ja", AppLanguage::ja, "http://192.168.1.5/x", false, "", "192.168.1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::InterfaceLanguage kept("ko");
        KestCore::AppSettings stored;
        stored.language = c.language;
        stored.browserFolder = (home / "Downloads" / "Kestrand").string();
        stored.allowLocalNetwork = c.allowLocal;
        stored.proxy.mode = KestCore::ProxyMode::none;
        Hub rig(stored);
        const fs::path folder = rig.settings->settings().browserFolderURL();
        LinkSource source(c.link);
        // The press below needs the source's window to be up.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        DropZone zone(*rig.hub);
        zone.show();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return zone.isVisible(); }));
        // Runs to its end before the next step: the button stays down and the short moves turn the
        // press into a drag.
        run("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
        // In the background: this process answers the drag's messages meanwhile.
        run("(xdotool mousemove 640 400; sleep 0.3; xdotool mousemove 643 400; sleep 0.3; xdotool mouseup 1) "
            ">/dev/null 2>&1 &");
        // Pumping serves both the drag's messages and the download's completion.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return zone.files.has_value(); }, 60s)) << source.printed;
        if (!c.file.empty()) {
            EXPECT_TRUE(rig.failures().empty()) << rig.failures().front();
            ASSERT_EQ(zone.files->size(), 1u);
            EXPECT_EQ(zone.files->front(), folder / c.file);
            // The stub's body for that path, so the content came over https and was not just a
            // name made in the folder.
            EXPECT_EQ(KestTest::readText(folder / c.file), "body of /photo.jpg");
        } else {
            EXPECT_TRUE(zone.files->empty());
            ASSERT_EQ(rig.failures().size(), 1u);
            const std::string shown = rig.failures().front();
            if (c.language == AppLanguage::ja) EXPECT_NE(shown.find(c.failure), std::string::npos) << shown;
            else EXPECT_EQ(shown, c.failure);
            // The card on screen.
            KestTest::pumpUntil([&] { return false; }, 1s);
        }
        run("import -window root '" + KestTest::artefact("downloads", std::string(c.name) + ".png").string() + "'");
        // Either result ends the drag; waiting for it lets the source finish before its process is
        // torn down.
        EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy") || source.said("drag none"); }, 10s));
    }
    // Both settings outlive the test unless undone: the queue and the test authority would
    // otherwise reach whatever runs next in this process.
    KestCore::MainQueue::install(nullptr);
    KestCore::HttpClient::trustOnlyForTests({});
}
