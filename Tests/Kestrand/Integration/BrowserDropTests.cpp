// test-label: browser-drop
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Integration/MenuDropIntake.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/TestSupport.hpp"

#include <QMimeData>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace Kestrand;
namespace fs = std::filesystem;
namespace Http = KestCore::HttpClient;

namespace {

// Builds drops as a browser or file manager would send them and checks what is submitted, asked
// and alerted. Recorder stands in for the user: its desk answers the question and keeps the
// alerts, and its submit keeps the files. The tests go from the direct intake to the queued one,
// then the cursor menu's, and last to real transfers from a local TLS server. Where work is put
// off, a ManualMainQueue holds it until runPending, and it must be uninstalled again before the
// next test.
QByteArray utf16(const QString& text) {
    // QByteArray copies the bytes, so the result outlives the string. The size is doubled because
    // QString counts 16-bit units, and the byte order is the machine's own.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A desk that answers the question as told and keeps what it was asked and shown.
struct Recorder {
    bool answer = true;
    std::vector<QString> asked;
    std::vector<QString> alerts;
    BrowserDrop::Files submitted;
    int submits = 0;

    // The callbacks hold a pointer to this Recorder, so it must outlive the desk and any queued
    // work that uses it. The answer is read when the question is asked, not when the desk is made.
    BrowserDrop::Desk desk(const fs::path& downloads) {
        BrowserDrop::Desk desk;
        desk.confirm = [this](const QString& host) {
            asked.push_back(host);
            return answer;
        };
        desk.alert = [this](const QString& text) { alerts.push_back(text); };
        desk.downloads = downloads;
        desk.isLocal = KestCore::NetworkAddress::isPrivateHost;
        return desk;
    }
    // Each call replaces the files of the one before; the counter is what shows a second call.
    BrowserDrop::Submit submit() {
        return [this](BrowserDrop::Files files) {
            submitted = std::move(files);
            ++submits;
        };
    }
};

// A path that can't be read gives -1, which no real mode equals, so a missing folder fails the
// comparison.
int modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The stub at 127.0.0.2 stands for a public server.
bool localButTheStub(std::string_view host) { return host != "127.0.0.2" && KestCore::NetworkAddress::isPrivateHost(host); }

} // namespace

TEST(BrowserDrop, DropsBecomeFilesPicturesOrAnOfferedLink) {
    // The 20 bytes are the 8-byte PNG signature and 12 bytes of text. They are no valid picture,
    // so an intake that decoded and saved them anew could not give back the same bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n not decoded", 20);
    struct Case {
        // Not just a label: a name containing "refused" makes the check below expect the
        // https-only error.
        const char* name;
        QByteArray uriList;
        QString mozURL;
        const char* imageType;
        bool answer;
        bool taken;
        std::vector<std::string> files; // submitted at once: a path, or a name inside a new import folder
        // Hosts the user is asked about, in order.
        std::vector<QString> asked;
    };
    // The rows fix an order of preference: local files, then PNG or TIFF data, then the first
    // https link. JPEG data is passed over, so that drop falls back to its link. In the first row
    // the web link is ignored and "%20" becomes a space. Rows that lead to a question answer no,
    // so no transfer starts.
    const Case cases[] = {
        {"files with other data", "file:///tmp/a%20b.png\r\nhttps://example.com/c.png\r\n", {}, "image/png", true, true,
         {"/tmp/a b.png"}, {}},
        {"png and its link", "https://example.com/pic.jpg\r\n", {}, "image/png", true, true, {"Image.png"}, {}},
        {"tiff stays tiff", {}, {}, "image/tiff", true, true, {"Image.tiff"}, {}},
        {"jpeg data and a link: the link", "https://example.com/pic.jpg\r\n", {}, "image/jpeg", false, false, {},
         {"example.com"}},
        {"http is refused", "http://example.com/pic.jpg\r\n", {}, nullptr, true, false, {}, {}},
        {"user info is refused", "https://me:pw@example.com/pic.jpg\r\n", {}, nullptr, true, false, {}, {}},
        {"two links: the first", "https://one.example/a.zip\r\nhttps://two.example/b.zip\r\n", {}, nullptr, false, false,
         {}, {"one.example"}},
        {"http then https", "http://one.example/a\r\nhttps://two.example/b\r\n", {}, nullptr, false, false, {},
         {"two.example"}},
        {"firefox's form", {}, QStringLiteral("https://moz.example/x.png\nTitle"), nullptr, false, false, {},
         {"moz.example"}},
        {"text only", {}, {}, nullptr, true, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder downloads;
        QMimeData data;
        if (!c.uriList.isEmpty()) data.setData("text/uri-list", c.uriList);
        if (!c.mozURL.isEmpty()) data.setData("text/x-moz-url", utf16(c.mozURL));
        if (c.imageType) data.setData(c.imageType, png);
        // Each drop carries text as well, as the "text only" row does alone, so text must neither
        // make a drop acceptable nor get in the way of the rest.
        data.setText(QStringLiteral("words"));
        Recorder recorder;
        recorder.answer = c.answer;
        // Stays false when receive throws, which is the result the two refused rows expect.
        bool taken = false;
        std::string refusal;
        try {
            taken = BrowserDrop::receive(data, recorder.submit(), recorder.desk(downloads.path()));
        } catch (const KestCore::UserError& error) {
            refusal = error.message();
        }
        EXPECT_EQ(taken, c.taken);
        // A link that may not be fetched here is answered, not passed over.
        EXPECT_EQ(refusal, std::string(c.name).find("refused") != std::string::npos
                               ? KestCore::L10n::t("browser.httpsOnly")
                               : std::string());
        EXPECT_EQ(recorder.asked, c.asked);
        EXPECT_TRUE(recorder.alerts.empty());
        const fs::path imports = downloads / "Kestrand Imports";
        // A leading slash marks a local path; anything else is the name of a file saved by the
        // intake. The size is tested first because files may be empty.
        if (c.files.size() == 1 && c.files[0].front() != '/') {
            ASSERT_EQ(recorder.submitted.size(), 1u);
            const fs::path file = recorder.submitted[0];
            EXPECT_EQ(file.filename(), c.files[0]);
            // Two levels up, since each drop gets a folder of its own: Kestrand Imports, the new
            // folder, then the file.
            EXPECT_EQ(file.parent_path().parent_path(), imports);
            EXPECT_EQ(modeOf(file.parent_path()), 0700);
            EXPECT_EQ(KestTest::readText(file), png.toStdString()) << "saved unconverted";
        } else {
            // Local files are submitted under their own paths and are not copied into the import
            // folder.
            EXPECT_EQ(recorder.submitted, BrowserDrop::Files(c.files.begin(), c.files.end()));
            // Declined or nothing usable: no import folder is made.
            EXPECT_FALSE(fs::exists(imports));
        }
    }
}

TEST(BrowserDrop, CandidatesNameWhatADropWouldYield) {
    struct Case {
        const char* name;
        QByteArray uriList;
        const char* imageType;
        // Nothing is saved at this stage, so data and links get a made-up path with just the name,
        // such as "/Image.png".
        BrowserDrop::Files candidates;
    };
    // A link yields a name only if it is the single https link and its last path part has an
    // extension: "report.pdf?x=1" loses its query and gives "/report.pdf". Two links yield nothing
    // here, although receive would offer the first. PNG data hides the link beside it, as it does
    // in a real drop.
    const Case cases[] = {
        {"files", "file:///tmp/a.pdf\r\nfile:///tmp/b.txt\r\n", "image/png", {"/tmp/a.pdf", "/tmp/b.txt"}},
        {"png data", "https://example.com/x.jpg\r\n", "image/png", {"/Image.png"}},
        {"tiff data", {}, "image/tiff", {"/Image.tiff"}},
        {"one https link with an extension", "https://example.com/dir/report.pdf?x=1\r\n", nullptr, {"/report.pdf"}},
        {"one https link without one", "https://example.com/dir/report\r\n", nullptr, {}},
        {"https link to a folder", "https://example.com/dir/\r\n", nullptr, {}},
        {"http link", "http://example.com/report.pdf\r\n", nullptr, {}},
        {"two links", "https://example.com/a.pdf\r\nhttps://example.com/b.pdf\r\n", nullptr, {}},
        {"jpeg data only", {}, "image/jpeg", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.uriList.isEmpty()) data.setData("text/uri-list", c.uriList);
        if (c.imageType) data.setData(c.imageType, "bytes");
        EXPECT_EQ(BrowserDrop::candidates(data), c.candidates);
    }
    // The order is part of the check. JPEG is not listed, in line with the rows where its data is
    // passed over.
    EXPECT_EQ(BrowserDrop::types(), (QStringList{"text/uri-list", "image/png", "image/tiff", "text/x-moz-url"}));
}

// A question or alert shown inside the drop handler would hold the drag source: the drop is
// taken or refused at once, and whatever asks or alerts runs later from the main queue.
TEST(BrowserDrop, QueuedDropsAskAndAlertOnlyAfterTheHandlerReturned) {
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // What running the queue should bring about, once the handler has returned.
    enum class Later { nothing, picture, declined, tooLarge };
    struct Case {
        const char* name;
        QByteArray uriList;
        const char* imageType;
        // A size of 8 stands for the signature above; any other size is filled with "x".
        qsizetype imageBytes;
        bool taken;
        // Also the number of submit calls expected before the queue runs: one if true, none if
        // false.
        bool filesAtOnce; // local files go to submit inside the handler
        Later later;
    };
    // Taken means the handler said yes, not that files will follow. The link to be declined and
    // the picture one byte over the limit are both taken, and both end without files. The http
    // link simply gives false here, whereas receive throws for it.
    const Case cases[] = {
        {"local files", "file:///tmp/a.png\r\n", nullptr, 0, true, true, Later::nothing},
        {"png data", "https://example.com/x.jpg\r\n", "image/png", 8, true, false, Later::picture},
        {"a link the user declines", "https://example.com/x.zip\r\n", "image/jpeg", 8, true, false, Later::declined},
        {"picture over the limit", {}, "image/png", qsizetype(BrowserDrop::maxImageBytes) + 1, true, false,
         Later::tooLarge},
        {"http link", "http://example.com/x.png\r\n", nullptr, 0, false, false, Later::nothing},
        {"empty png data", {}, "image/png", 0, false, false, Later::nothing},
        {"text only", {}, nullptr, 0, false, false, Later::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder downloads;
        auto queue = std::make_shared<KestCore::ManualMainQueue>();
        // From here on, work posted to the main queue waits until runPending, which makes "inside
        // the handler" and "later" two separate moments.
        KestCore::MainQueue::install(queue);
        Recorder recorder;
        recorder.answer = false;
        int declines = 0;
        bool handled = false;
        {
            // The source's data lives only as long as the handler.
            QMimeData data;
            if (!c.uriList.isEmpty()) data.setData("text/uri-list", c.uriList);
            if (c.imageType) data.setData(c.imageType, c.imageBytes == 8 ? png : QByteArray(c.imageBytes, 'x'));
            data.setText(QStringLiteral("words"));
            // The answer given while dragging must match the one given on the drop, or a target
            // would invite a drop it then turns down.
            EXPECT_EQ(BrowserDrop::offers(data), c.taken);
            handled = BrowserDrop::receiveQueued(data, recorder.submit(), recorder.desk(downloads.path()),
                                                 [&] { ++declines; });
        }
        EXPECT_EQ(handled, c.taken);
        // Checked before the queue runs: a question or alert recorded by now would have come from
        // inside the handler.
        EXPECT_TRUE(recorder.asked.empty());
        EXPECT_TRUE(recorder.alerts.empty());
        EXPECT_EQ(recorder.submits, c.filesAtOnce ? 1 : 0);
        // The drop's data is already destroyed, so the queued step must work from bytes and links
        // it copied earlier.
        queue->runPending();
        // Uninstalled before the checks below, because a failed ASSERT returns at once and would
        // leave this queue in place for later tests.
        KestCore::MainQueue::install(nullptr);
        switch (c.later) {
        case Later::nothing: EXPECT_EQ(declines, 0); break;
        case Later::picture:
            ASSERT_EQ(recorder.submits, 1);
            ASSERT_EQ(recorder.submitted.size(), 1u);
            EXPECT_EQ(recorder.submitted[0].filename(), "Image.png");
            EXPECT_EQ(KestTest::readText(recorder.submitted[0]), png.toStdString());
            EXPECT_EQ(declines, 0);
            break;
        // Saying no calls the decline callback exactly once and submits nothing, so the caller
        // learns how the drop it took has ended.
        case Later::declined:
            EXPECT_EQ(recorder.asked, std::vector<QString>{"example.com"});
            EXPECT_EQ(declines, 1);
            EXPECT_EQ(recorder.submits, 0);
            break;
        // The size is reported as an alert from the queue, not as an exception, and the decline
        // callback runs as well.
        case Later::tooLarge:
            EXPECT_EQ(recorder.alerts, std::vector<QString>{QString::fromStdString(KestCore::L10n::t("file.tooLarge"))});
            EXPECT_EQ(declines, 1);
            EXPECT_EQ(recorder.submits, 0);
            EXPECT_FALSE(fs::exists(downloads / "Kestrand Imports")) << "nothing made for a refused picture";
            break;
        }
    }
}

// The cursor menu's entries take what the drop targets take, through the same queued intake.
TEST(BrowserDrop, MenuDropsGoThroughTheBrowserIntake) {
    struct Case {
        const char* name;
        QByteArray uriList;
        const char* imageType;
        bool accepted;
        std::vector<std::string> atOnce;
        // Three states: an empty outer value means the queue never calls submit; an empty inner
        // value means submit is called with no files; otherwise it gets the named file.
        std::optional<std::optional<std::vector<std::string>>> later; // what submit got from the queue
    };
    // Has the inner type on purpose: placed in a row it fills the outer optional with an empty
    // inner one. A plain nullopt there would leave the outer one empty and mean "not called".
    const std::optional<std::vector<std::string>> nothing = std::nullopt;
    const Case cases[] = {
        {"files", "file:///tmp/a%20b.png\r\nfile:///tmp/c.jpg\r\n", nullptr, true, {"/tmp/a b.png", "/tmp/c.jpg"},
         std::nullopt},
        {"png from a browser", {}, "image/png", true, {}, std::optional<std::vector<std::string>>{{"Image.png"}}},
        {"declined link", "https://example.com/a.png\r\n", nullptr, true, {}, nothing},
        {"plain text", {}, nullptr, false, {}, std::nullopt},
        {"http link", "http://example.com/a.png\r\n", nullptr, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder downloads;
        auto queue = std::make_shared<KestCore::ManualMainQueue>();
        KestCore::MainQueue::install(queue);
        Recorder recorder;
        // Declines the one link in the table, so the test needs no server.
        recorder.answer = false;
        auto data = std::make_shared<QMimeData>();
        if (!c.uriList.isEmpty()) data->setData("text/uri-list", c.uriList);
        if (c.imageType) data->setData(c.imageType, "png bytes");
        data->setText(QStringLiteral("words"));
        EXPECT_EQ(MenuDropIntake::accepts(*data), c.accepted);
        // The receiver gets a function that makes a desk, not a desk. Recorder and folder are
        // captured by reference and stay alive until the queue has run.
        const auto receiver = MenuDropIntake::receiver([&] { return recorder.desk(downloads.path()); });
        std::vector<std::optional<MenuPanel::Files>> got;
        // The view passes its copy of the data; the paths it read are not needed.
        const KestCore::MenuKit::MenuDrop drop{{}, data};
        // Gives up the test's own share, so the data now lives through the drop alone.
        data.reset();
        EXPECT_EQ(receiver(drop, [&](std::optional<MenuPanel::Files> files) { got.push_back(std::move(files)); }),
                  c.accepted);
        // Local files arrive during the call itself, in one batch; for the other rows nothing may
        // have arrived yet.
        if (!c.atOnce.empty()) EXPECT_EQ(got, (std::vector<std::optional<MenuPanel::Files>>{c.atOnce}));
        else EXPECT_TRUE(got.empty());
        // Emptied so that the checks below count only what the queue delivers.
        got.clear();
        queue->runPending();
        KestCore::MainQueue::install(nullptr);
        if (!c.later) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        // A declined link still calls submit once, with no value, so the menu hears that nothing
        // will come.
        if (!*c.later) {
            EXPECT_FALSE(got[0]);
            EXPECT_EQ(recorder.asked, std::vector<QString>{"example.com"});
            continue;
        }
        ASSERT_TRUE(got[0]);
        ASSERT_EQ(got[0]->size(), 1u);
        EXPECT_EQ(fs::path(got[0]->front()).filename(), (**c.later)[0]);
        EXPECT_EQ(fs::path(got[0]->front()).parent_path().parent_path(), downloads / "Kestrand Imports");
    }
}

TEST(BrowserDrop, ImportFoldersAreNewAndPrivate) {
    KestTest::TempFolder downloads;
    Recorder recorder;
    // Neither of these two folders exists yet, so making an import folder must also make the
    // folders above it.
    const BrowserDrop::Desk desk = recorder.desk(downloads / "behind" / "Downloads");
    const fs::path first = BrowserDrop::folder(desk), second = BrowserDrop::folder(desk);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), downloads / "behind" / "Downloads" / "Kestrand Imports");
    // Both the new folder and the Kestrand Imports folder around it are open to the owner alone.
    EXPECT_EQ(modeOf(first), 0700);
    EXPECT_EQ(modeOf(first.parent_path()), 0700);

    // Picture data over the limit, and a download folder that cannot be made, throw.
    QMimeData huge;
    huge.setData("image/png", QByteArray(BrowserDrop::maxImageBytes + 1, 'x'));
    // The direct intake throws for a picture one byte too large; the queued one turns the same
    // case into an alert.
    EXPECT_THROW(BrowserDrop::receive(huge, recorder.submit(), desk), KestCore::FileError);
    // A regular file where the download folder should be: no folder can be made below it, whatever
    // rights the test runs with.
    std::ofstream(downloads / "file") << "x";
    QMimeData picture;
    picture.setData("image/png", "png bytes");
    EXPECT_THROW(BrowserDrop::receive(picture, recorder.submit(), recorder.desk(downloads / "file")), KestCore::FileError);
    EXPECT_EQ(recorder.submits, 0);
}

// The confirmed link's transfer against the loopback TLS stub.
class BrowserDropLink : public ::testing::Test {
protected:
    // The server shows server.pem and the client accepts ca.pem, both made afresh in the keys
    // folder. The stub listens on two loopback addresses, so that one can play a public host and
    // the other a local one.
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("python3");
        KEST_REQUIRE_PROGRAM("openssl");
        ASSERT_TRUE(KestTest::makeTestCertificates(keys.path()));
        stub = std::make_unique<KestTest::DownloadStub>(std::vector<std::string>{"127.0.0.2", "127.0.0.1"},
                                                        keys / "server.pem", keys / "server.key");
        if (!stub->running()) GTEST_SKIP() << "the python3 download stub did not start";
        Http::trustOnlyForTests(keys / "ca.pem");
    }
    // The accepted certificate is set for the whole process, so it is reset here for the tests
    // that follow.
    void TearDown() override { Http::trustOnlyForTests({}); }

    BrowserDrop::Desk desk() {
        BrowserDrop::Desk desk = recorder.desk(downloads.path());
        desk.isLocal = localButTheStub;
        desk.tuneRequest = [this](Http::Request& request) {
            request.proxy = KestCore::ProxyConfig{};
            request.testPins = pins;
        };
        return desk;
    }
    std::string at(const std::string& address, const std::string& path) const {
        return stub->url(address, path, "https");
    }

    // Members are destroyed in reverse order, so the stub goes before the folder that holds its
    // certificate and key.
    KestTest::TempFolder keys, downloads;
    std::unique_ptr<KestTest::DownloadStub> stub;
    Recorder recorder;
    std::vector<std::string> pins;
};

TEST_F(BrowserDropLink, ServedFilesArePlacedAndRefusalsLeaveNothing) {
    const std::string port = std::to_string(stub->port());
    const std::string badResponse = KestCore::L10n::t("browser.badResponse");
    // Drops the first five characters, "HTTP ", so "HTTP 404" puts "404" into the message.
    const auto failed = [](const std::string& status) {
        return KestCore::L10n::t("browser.failed", KestCore::L10n::t("browser.status", status.substr(5)));
    };
    struct Case {
        const char* name;
        std::string url;
        std::string placed; // else
        std::string failure;
    };
    // The disposition rows pass a percent-encoded header for the stub to send back. "%250A" is
    // decoded twice, first to "%0A" and then to a line feed, which is dropped: "ab.txt". Of 300
    // letters 190 remain, and the extension is kept. The redirect rows check each new address:
    // http or user info is a bad response, and a public link may not lead to a local host. A link
    // that began at a local host may, as the user confirmed such a host.
    const Case cases[] = {
        {"public", at("127.0.0.2", "/photo.jpg"), "photo.jpg", ""},
        {"suggested name", at("127.0.0.2", "/named"), "report final.pdf", ""},
        {"no name in the path: the host", at("127.0.0.2", "/"), "127.0.0.2", ""},
        // Named as the home window's drops name theirs: never hidden.
        {"hidden suggested name", at("127.0.0.2", "/disposition?v=attachment%3B%20filename%3D%22.bashrc%22"), "bashrc",
         ""},
        {"a line feed in the name", at("127.0.0.2", "/disposition?v=attachment%3B%20filename*%3DUTF-8%27%27a%250Ab.txt"),
         "ab.txt", ""},
        {"300 characters", at("127.0.0.2", "/disposition?v=attachment%3B%20filename%3D%22" + std::string(300, 'B') + ".txt%22"),
         std::string(190, 'B') + ".txt", ""},
        {"suggested path keeps its last part", at("127.0.0.2", "/disposition?v=attachment%3B%20filename%3D%22a%2Fb.txt%22"),
         "b.txt", ""},
        {"status", at("127.0.0.2", "/status/404"), "", failed("HTTP 404")},
        {"asks for a password", at("127.0.0.2", "/auth"), "", failed("HTTP 401")},
        {"redirect to https", at("127.0.0.2", "/redirect?to=" + at("127.0.0.2", "/moved.txt")), "moved.txt", ""},
        {"redirect to http", at("127.0.0.2", "/redirect?to=http://127.0.0.2:" + port + "/x.txt"), "", badResponse},
        {"redirect with user info", at("127.0.0.2", "/redirect?to=https://me@127.0.0.2:" + port + "/x.txt"), "",
         badResponse},
        {"public to 10.x", at("127.0.0.2", "/redirect?to=https://10.0.0.1/x.txt"), "",
         KestCore::L10n::t("browser.linkRefused", std::string("10.0.0.1"))},
        {"public to loopback", at("127.0.0.2", "/redirect?to=" + at("127.0.0.1", "/x.txt")), "",
         KestCore::L10n::t("browser.linkRefused", std::string("127.0.0.1"))},
        {"a confirmed LAN host", at("127.0.0.1", "/redirect?to=" + at("127.0.0.1", "/lan.txt")), "lan.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so whatever is found in it after a failure was left by this
        // transfer.
        const fs::path into = BrowserDrop::folder(desk());
        const BrowserDrop::LinkTransfer transfer(into, recorder.submit(), desk());
        try {
            // Called directly, so no question is asked and the result comes back as a path or an
            // exception on this thread.
            const fs::path placed = transfer.fetch(c.url);
            EXPECT_EQ(placed, into / c.placed);
            // Each row sets either a file name or a failure, so reaching this line in a failure
            // row is an error in itself.
            EXPECT_TRUE(c.failure.empty());
        } catch (const KestCore::UserError& error) {
            EXPECT_EQ(error.message(), c.failure);
            EXPECT_TRUE(c.placed.empty());
            EXPECT_TRUE(KestTest::fileNames(into).empty()) << "nothing left behind";
        }
    }
    // A public name that resolves into the local network at connect time.
    pins = {"public.example:" + port + ":127.0.0.1"};
    const fs::path into = BrowserDrop::folder(desk());
    try {
        BrowserDrop::LinkTransfer(into, recorder.submit(), desk())
            .fetch(at("127.0.0.2", "/redirect?to=https://public.example:" + port + "/x.txt"));
        ADD_FAILURE() << "the rebound name was fetched";
    } catch (const KestCore::UserError& error) {
        EXPECT_EQ(error.message(), KestCore::L10n::t("browser.linkRefused", std::string("public.example")));
    }
    // Checks the refused redirects above once more, from the server's side: those aimed at the
    // stub's own addresses never turned into a request for this path.
    EXPECT_TRUE(stub->asked("/x.txt").empty());
}

TEST_F(BrowserDropLink, ABodyPastTheLimitIsStoppedWithAnAlert) {
    // Through the drop itself: confirmed, begun, and the outcome posted to the main thread.
    auto queue = std::make_shared<KestCore::ManualMainQueue>();
    KestCore::MainQueue::install(queue);
    QMimeData data;
    // Asks for a body of 300,000,000 bytes, more than a link may bring in.
    data.setData("text/uri-list", QByteArray::fromStdString(at("127.0.0.2", "/bytes/300000000") + "\r\n"));
    // The question is answered yes inside this call, which returns true as soon as the transfer
    // has begun. Failure or success follows through the queue.
    ASSERT_TRUE(BrowserDrop::receive(data, recorder.submit(), desk()));
    // The transfer runs off this thread, so the test waits for its outcome to be posted and then
    // runs it here. The limit of 120 seconds keeps a stuck transfer from hanging the test.
    ASSERT_TRUE(queue->waitForPending(1, KestCore::Seconds(120)));
    queue->runPending();
    KestCore::MainQueue::install(nullptr);
    // The user is asked about the host alone, without the port.
    EXPECT_EQ(recorder.asked, std::vector<QString>{"127.0.0.2"});
    EXPECT_EQ(recorder.alerts, std::vector<QString>{QString::fromStdString(KestCore::L10n::t("file.tooLarge"))});
    EXPECT_EQ(recorder.submits, 0);
    const auto end = stub->streamEnd("/bytes/300000000");
    ASSERT_TRUE(end);
    // The server's own count of bytes sent shows that the client broke off early instead of
    // reading to the end and then refusing.
    EXPECT_LT((*end)["sent"].get<std::int64_t>(), 300'000'000) << "the transfer was cut off";
    const fs::path imports = downloads / "Kestrand Imports";
    // The import folder made for the transfer remains, but the partial file in it is gone.
    ASSERT_EQ(KestTest::fileNames(imports).size(), 1u);
    EXPECT_TRUE(KestTest::fileNames(imports / KestTest::fileNames(imports)[0]).empty()) << "no file left";

    // A failure after the menu's drop was taken hands the menu nothing, then alerts.
    queue = std::make_shared<KestCore::ManualMainQueue>();
    KestCore::MainQueue::install(queue);
    {
        auto dropped = std::make_shared<QMimeData>();
        dropped->setData("text/uri-list", QByteArray::fromStdString(at("127.0.0.2", "/status/404") + "\r\n"));
        // The alert of the first part is still recorded and would upset the exact comparison
        // below.
        recorder.alerts.clear();
        std::vector<std::optional<Kestrand::MenuPanel::Files>> got;
        const auto receiver = Kestrand::MenuDropIntake::receiver([this] { return desk(); });
        ASSERT_TRUE(receiver(KestCore::MenuKit::MenuDrop{{}, dropped},
                             [&](std::optional<Kestrand::MenuPanel::Files> files) { got.push_back(std::move(files)); }));
        // Two rounds are needed: this one asks the question and begins the transfer, and the next
        // delivers its outcome once that has been posted.
        queue->runPending(); // the question, then the transfer begins
        ASSERT_TRUE(queue->waitForPending(1, KestCore::Seconds(120)));
        queue->runPending();
        ASSERT_EQ(got.size(), 1u);
        // The menu gets one call with no value, just as for a declined link; the reason for the
        // failure goes to the alert.
        EXPECT_FALSE(got[0]);
        EXPECT_EQ(recorder.alerts, std::vector<QString>{QString::fromStdString(KestCore::L10n::t(
                                       "browser.failed", KestCore::L10n::t("browser.status", std::string("404"))))});
    }
    KestCore::MainQueue::install(nullptr);

    // A served one reaches submit.
    queue = std::make_shared<KestCore::ManualMainQueue>();
    KestCore::MainQueue::install(queue);
    // Replaces the link of the first part, as setData overwrites the entry for the same type.
    data.setData("text/uri-list", QByteArray::fromStdString(at("127.0.0.2", "/photo.jpg") + "\r\n"));
    ASSERT_TRUE(BrowserDrop::receive(data, recorder.submit(), desk()));
    ASSERT_TRUE(queue->waitForPending(1, KestCore::Seconds(120)));
    queue->runPending();
    KestCore::MainQueue::install(nullptr);
    ASSERT_EQ(recorder.submitted.size(), 1u);
    EXPECT_EQ(recorder.submitted[0].filename(), "photo.jpg");
    // The body names the path it was served for, so this shows that the submitted file holds the
    // answer to this request.
    EXPECT_EQ(KestTest::readText(recorder.submitted[0]), "body of /photo.jpg");
}
