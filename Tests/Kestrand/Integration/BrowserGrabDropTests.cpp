// test-label: downloads
#include "Kestrand/Integration/BrowserGrab.hpp"
#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/TestSupport.hpp"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// Drives browser drops through BrowserGrab without a display: the tests build the drop's QMimeData
// by hand and check which link is picked, or which files and failure text come back. receive()
// puts a manual main queue in place, starts the grab and runs the queued completion, so a test can
// treat the asynchronous call as a plain one. A python3 stub on the loopback address serves the
// links and records requests, which lets the tests also check that a link was not fetched.
QByteArray utf16(const QString& text) {
    // size() counts 16-bit units, so "ab" becomes 4 bytes. The units keep the machine's byte order
    // and no byte order mark is added.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// `called` tells a completion that brought no files and no failure from one that did not run at
// all.
struct Outcome {
    BrowserGrab::Files files;
    std::optional<std::string> failure;
    bool called = false;
};

// Receives the drop, playing the main thread until `done` has run.
Outcome receive(const BrowserGrab& grab, const QMimeData& data) {
    auto queue = std::make_shared<KestCore::ManualMainQueue>();
    // Installed before the grab starts, so that a completion posted to the main queue lands in
    // this one.
    KestCore::MainQueue::install(queue);
    Outcome outcome;
    grab.receive(data, [&](BrowserGrab::Files files, std::optional<BrowserGrab::Failure> failure) {
        outcome = {std::move(files), failure ? std::optional<std::string>(failure->message) : std::nullopt, true};
    });
    // A drop answered inside receive() needs no wait. Otherwise up to 120 seconds pass for one
    // queued item; on a timeout `called` stays false.
    if (!outcome.called && queue->waitForPending(1, KestCore::Seconds(120))) queue->runPending();
    KestCore::MainQueue::install(nullptr);
    return outcome;
}

} // namespace

TEST(BrowserGrabDrop, TakesTheFirstWebLinkOfTheDrop) {
    struct Case {
        const char* name;
        QByteArray uriList;
        QString mozURL;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"web link", "https://example.com/a.png\r\n", {}, "https://example.com/a.png"},
        {"files first", "file:///tmp/a.png\r\n# comment\r\nhttp://example.com/b\r\n", {}, "http://example.com/b"},
        {"only files", "file:///tmp/a.png\r\n", {}, std::nullopt},
        {"moz form", {}, "https://example.com/c.jpg\nA title", "https://example.com/c.jpg"},
        {"list before moz", "https://example.com/1\n", "https://example.com/2\nt", "https://example.com/1"},
        {"not a link", {}, "just words", std::nullopt},
        {"nothing", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // An empty field leaves its format out, so "nothing" is a drop with no formats at all.
        if (!c.uriList.isEmpty()) data.setData("text/uri-list", c.uriList);
        if (!c.mozURL.isEmpty()) data.setData("text/x-moz-url", utf16(c.mozURL));
        EXPECT_EQ(BrowserGrab::link(Pasteboard(data)), c.link);
    }
}

TEST(BrowserGrabDrop, FilesAreTakenAsTheyAreAndLinksDownloaded) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::DownloadStub stub({"127.0.0.1"});
    if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
    KestTest::TempFolder home;
    BrowserGrab grab;
    grab.folder = home / "Downloads" / "Kestrand";
    // The stub sits on a loopback address, which is refused without this, as the last part of the
    // test shows.
    grab.allowLocalNetwork = true;
    grab.proxy.mode = KestCore::ProxyMode::none;
    const std::string link = stub.url("127.0.0.1", "/photo.jpg");

    // Files and a link: the files, nothing fetched, nothing made.
    QMimeData both;
    // The listed path comes back with %20 decoded to a space. The test does not create that file.
    both.setData("text/uri-list", ("file:///tmp/a%20b.png\r\n" + link + "\r\n").c_str());
    const Outcome files = receive(grab, both);
    EXPECT_EQ(files.files, BrowserGrab::Files{"/tmp/a b.png"});
    EXPECT_TRUE(stub.asked("/photo.jpg").empty());
    EXPECT_FALSE(fs::exists(grab.folder));

    QMimeData web;
    web.setData("text/x-moz-url", utf16(QString::fromStdString(link) + "\nPhoto"));
    const Outcome fetched = receive(grab, web);
    ASSERT_TRUE(fetched.called);
    // The streamed text is evaluated only when the check fails, and then `failure` holds a value.
    EXPECT_FALSE(fetched.failure) << *fetched.failure;
    EXPECT_EQ(fetched.files, BrowserGrab::Files{grab.folder / "photo.jpg"});

    grab.allowLocalNetwork = false;
    const Outcome refused = receive(grab, web);
    EXPECT_TRUE(refused.files.empty());
    EXPECT_EQ(refused.failure, KestCore::BrowserGrab::GrabError::blockedLocal("127.0.0.1").message());
    // The one request is from the download before; the refused drop added none.
    EXPECT_EQ(stub.asked("/photo.jpg").size(), 1u);
}

// A picture dragged from a web page comes as its data and its link: the data
// is saved, named after the link, with the type's extension; nothing is fetched.
TEST(BrowserGrabDrop, PictureDataIsSavedUnderTheLinksName) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::DownloadStub stub({"127.0.0.1"});
    if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
    KestTest::TempFolder home;
    KestTest::runShell("cd " + KestTest::quoted(home.path()) +
                       " && convert -size 3x2 xc:red red.png && convert -size 3x2 xc:blue blue.tiff");
    const std::string png = KestTest::readText(home / "red.png"), tiff = KestTest::readText(home / "blue.tiff");
    // The substr(1, 3) below would throw on an empty string, so a failed convert stops the test
    // here.
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(tiff.empty());
    const std::string link = stub.url("127.0.0.1", "/gallery/photo.jpg");

    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
        std::string link;
        std::string made;    // its name, or a prefix ending in "*"
        std::string failure; // else
    };
    // The order matters: the cases share one folder, and each saved photo.png pushes the next to
    // (2), then (3).
    const Case cases[] = {
        {"png with a jpeg link", "image/png", png, link, "photo.png", ""},
        {"again: a free name", "image/png", png, link, "photo (2).png", ""},
        {"tiff becomes png", "image/tiff", tiff, link, "photo (3).png", ""},
        {"no link", "image/jpeg", png, "", "Image *", ""},
        {"link without a name", "image/png", png, stub.url("127.0.0.1", "/"), "Image *", ""},
        {"too large", "image/png", std::string(2001, 'x'), link, "", KestCore::BrowserGrab::GrabError::tooLarge().message()},
    };
    BrowserGrab grab;
    grab.folder = home / "Downloads" / "Kestrand";
    // The oversized case has 2001 bytes, one more than this.
    grab.maxBytes = 2000;
    // With local addresses allowed, a fetch of the link would reach the stub and show in the log
    // checked at the end.
    grab.allowLocalNetwork = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(c.type, QByteArray::fromStdString(c.bytes));
        if (!c.link.empty()) data.setData("text/uri-list", (c.link + "\r\n").c_str());
        const Outcome outcome = receive(grab, data);
        ASSERT_TRUE(outcome.called);
        if (!c.failure.empty()) {
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_TRUE(outcome.files.empty());
            continue;
        }
        ASSERT_FALSE(outcome.failure) << *outcome.failure;
        ASSERT_EQ(outcome.files.size(), 1u);
        const std::string name = outcome.files.front().filename().string();
        // "Image *" is cut to "Image ", and rfind from position 0 can match only at the start, so
        // 0 means the name begins with it.
        if (c.made.back() == '*') EXPECT_EQ(name.rfind(c.made.substr(0, c.made.size() - 1), 0), 0u) << name;
        else EXPECT_EQ(name, c.made);
        EXPECT_EQ(outcome.files.front().parent_path(), grab.folder);
        const std::string saved = KestTest::readText(outcome.files.front());
        // A PNG has the letters PNG in bytes 1 to 3. The TIFF must have gained them; the other
        // cases must keep what they had.
        EXPECT_EQ(saved.substr(1, 3), c.type == std::string("image/tiff") ? "PNG" : c.bytes.substr(1, 3));
    }
    EXPECT_TRUE(stub.log().empty());
}
