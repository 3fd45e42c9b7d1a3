// test-label: downloads-x11
// Links dragged from another program onto a drop zone that hands its drop to the
// browser-download intake, on a virtual display (Tests/QtSupport/x11-session.sh):
// xdnd-source plays the browser, xdotool the user. Screenshots go to
// build/test-artefacts/downloads/.
#include "Kestrand/Integration/BrowserGrab.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/SystemKit/Downloads/HttpClient.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/DownloadStub.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Kestrand;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void run(const std::string& command) { KestTest::runShell(command); }

// The home window's drop zone, as far as a drop goes: what it is given goes to
// the intake, and the outcome shows as text.
class DropZone final : public QWidget {
public:
    explicit DropZone(BrowserGrab grab) : grab_(std::move(grab)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(400, 300, 520, 200);
        setAcceptDrops(true);
        setStyleSheet("background: #eef");
        auto* layout = new QVBoxLayout(this);
        label_ = new QLabel("drop here", this);
        label_->setWordWrap(true);
        layout->addWidget(label_);
    }
    std::optional<BrowserGrab::Files> files;
    std::optional<std::string> failure;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        grab_.receive(*event->mimeData(), [this](BrowserGrab::Files got, std::optional<std::string> why) {
            files = std::move(got);
            failure = std::move(why);
            label_->setText(QString::fromStdString(failure ? *failure : files->empty() ? "" : files->front().string()));
        });
    }

private:
    BrowserGrab grab_;
    QLabel* label_ = nullptr;
};

// xdnd-source dragging one link, and what it has printed so far.
struct LinkSource {
    KestTest::Background program;
    std::string printed;
    explicit LinkSource(const std::string& link) : program({KEST_XDND_SOURCE, "--link", link}, {}, {}, true) {
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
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
    KestCore::HttpClient::trustOnlyForTests(keys / "ca.pem");
    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));

    struct Case {
        const char* name;
        const char* language;
        std::string link;
        bool allowLocal;
        std::string file;    // made in the folder, when set
        std::string failure; // else the card's text
    };
    const Case cases[] = {
        {"https", "ko", stub.url("127.0.0.1", "/photo.jpg", "https"), true, "photo.jpg", ""},
        {"local-ko", "ko", "http://192.168.1.5/x", false, "",
         "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: 192.168.1.5"},
        {"local-en", "en", "http://192.168.1.5/x", false, "",
         "Local network addresses must be allowed in Settings first: 192.168.1.5"},
        {"local-ja", "ja", "http://192.168.1.5/x", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::InterfaceLanguage language(c.language);
        BrowserGrab grab;
        grab.folder = home / "Downloads" / "Kestrand";
        grab.allowLocalNetwork = c.allowLocal;
        grab.proxy.mode = KestCore::ProxyMode::none;
        LinkSource source(c.link);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
        DropZone zone(grab);
        zone.show();
        ASSERT_TRUE(KestTest::pumpUntil([&] { return zone.isVisible(); }));
        run("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
        // In the background: this process answers the drag's messages meanwhile.
        run("(xdotool mousemove 640 400; sleep 0.3; xdotool mousemove 643 400; sleep 0.3; xdotool mouseup 1) "
            ">/dev/null 2>&1 &");
        ASSERT_TRUE(KestTest::pumpUntil([&] { return zone.files.has_value(); }, 60s)) << source.printed;
        if (!c.file.empty()) {
            EXPECT_FALSE(zone.failure) << *zone.failure;
            ASSERT_EQ(zone.files->size(), 1u);
            EXPECT_EQ(zone.files->front(), grab.folder / c.file);
            EXPECT_EQ(KestTest::readText(grab.folder / c.file), "body of /photo.jpg");
        } else {
            ASSERT_TRUE(zone.failure);
            EXPECT_TRUE(zone.files->empty());
            if (!c.failure.empty()) EXPECT_EQ(*zone.failure, c.failure);
            else EXPECT_NE(zone.failure->find("192.168.1.5"), std::string::npos) << *zone.failure;
        }
        QApplication::processEvents();
        run("import -window root '" + KestTest::artefact("downloads", std::string(c.name) + ".png").string() + "'");
        EXPECT_TRUE(KestTest::pumpUntil([&] { return source.said("drag copy") || source.said("drag none"); }, 10s));
    }
    KestCore::MainQueue::install(nullptr);
    KestCore::HttpClient::trustOnlyForTests({});
}
