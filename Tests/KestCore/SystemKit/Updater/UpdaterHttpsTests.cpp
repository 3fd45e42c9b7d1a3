// test-label: updater
#include "KestCore/SystemKit/Updater/Updater.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/AppVersion.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
using Kind = Updater::Phase::Kind;

namespace {

// Runs the updater's real HTTPS transport against a local TLS stub and checks the phase that each
// answer leads to. A test builds an Updater on an address the stub serves, starts a check, then
// calls settle(), which waits for the answer on the manual queue and runs it on the test's thread.
// Until then the answer stays pending, so the checking phase can be read without a race. The
// stub's address carries the reply it should give, which is why bodies are percent-encoded into
// the query.
std::string percentEncoded(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            Numbers::appendHexByte(out, c);
        }
    }
    return out;
}

std::string manifest(const std::string& version) {
    return JsonText::write(Json{{"version", version},
                                {"build", 90},
                                {"url", "https://example.org/k-9.0.zip"},
                                {"sha256", "ab"},
                                {"size", 10},
                                {"minimumSystem", "2.17"},
                                {"releasedAt", "2026-12-27"},
                                {"notes", {"빨라졌어요"}}});
}

// The updater against a TLS stub that only the test's own CA vouches for.
class UpdaterHttps : public ::testing::Test {
protected:
    // The order matters: the stub needs the certificate files, and the client can accept the stub
    // only once the CA is set. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("openssl");
        KEST_REQUIRE_PROGRAM("python3");
        ASSERT_TRUE(KestTest::makeTestCertificates(keys.path()));
        stub = std::make_unique<KestTest::DownloadStub>(std::vector<std::string>{"127.0.0.1"}, keys / "server.pem",
                                                        keys / "server.key");
        ASSERT_TRUE(stub->running());
        HttpClient::trustOnlyForTests(keys / "ca.pem");
    }
    // The trust setting lives outside the fixture, so without this the test CA would carry over to
    // later tests in the same process.
    void TearDown() override { HttpClient::trustOnlyForTests({}); }

    std::string echo(const std::string& body, int status = 200, const char* scheme = "https") const {
        return stub->url("127.0.0.1", "/echo?status=" + std::to_string(status) + "&body=" + percentEncoded(body),
                         scheme);
    }

    std::unique_ptr<Updater> updater(const std::string& manifestURL, std::optional<std::string> autoInstall = {}) {
        Updater::Setup setup;
        setup.clock = std::make_shared<ManualClock>();
        setup.wallNow = [] { return 2e9; };
        setup.defaults = home / "defaults.json";
        setup.manifestURL = manifestURL;
        setup.configured = true;
        setup.autoInstall = [autoInstall] { return autoInstall; };
        // Wraps the real transport just to count requests, so a test can prove that none was sent.
        // The lambdas capture the fixture, so the updater must not outlive it.
        setup.transport = [this, https = Updater::httpsTransport(queue)](const Updater::Request& request,
                                                                         std::function<void(Updater::Answer)> done) {
            ++sent;
            https(request, std::move(done));
        };
        // Counts and leaves the phase alone, so after an automatic install the phase still reads
        // available.
        setup.install = [this](Updater&, const DesktopRelease&) { ++installs; };
        setup.showWindow = [this] { ++shown; };
        return std::make_unique<Updater>(std::move(setup));
    }
    // Waits for the one answer and delivers it on this thread.
    void settle() {
        // On a timeout this ASSERT leaves only the helper; the calling test goes on with the phase
        // unchanged.
        ASSERT_TRUE(queue->waitForPending(1, Seconds{60}));
        queue->runPending();
    }

    TempFolder keys, home;
    std::unique_ptr<KestTest::DownloadStub> stub;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    int shown = 0, installs = 0, sent = 0;
};

TEST_F(UpdaterHttps, ANewerManifestIsOfferedWithItsVersionLine) {
    auto u = updater(echo(manifest("9.0")));
    u->checkNow();
    EXPECT_EQ(u->phase().kind, Kind::checking);
    settle();
    ASSERT_EQ(u->phase().kind, Kind::available);
    EXPECT_EQ(u->phase().release.notes, std::vector<std::string>{"빨라졌어요"});
    EXPECT_EQ(Updater::title(u->phase()), "새 버전이 나왔어요");
    EXPECT_EQ(Updater::versionLine(u->phase()), "Kestrand Desktop 9.0 · 지금 " + AppVersion::current());
    EXPECT_TRUE(UserDefaults::value(Updater::lastCheckKey, home / "defaults.json"));
    const auto asked = stub->asked("/echo");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value("agent", ""), "Kestrand-Desktop/" + AppVersion::current());
}

TEST_F(UpdaterHttps, TheSameVersionIsUpToDateForTheUserAndQuietOtherwise) {
    auto u = updater(echo(manifest(AppVersion::current())));
    u->checkNow();
    settle();
    EXPECT_EQ(u->phase().kind, Kind::upToDate);
    // One raise when the user asks and one when the result arrives.
    EXPECT_EQ(shown, 2);
    u->dismiss();
    u->check(false);
    settle();
    EXPECT_EQ(u->phase().kind, Kind::idle);
    EXPECT_EQ(shown, 2) << "no window for a quiet check";
}

TEST_F(UpdaterHttps, FailuresAndRefusedAddressesShowTheOneFailureText) {
    struct Case {
        const char* what;
        std::string url;
    };
    // A plain server that would answer an http request with a good manifest.
    const KestTest::DownloadStub plain({"127.0.0.1"});
    ASSERT_TRUE(plain.running());
    // A good, newer manifest: had either http address been followed, the check would end in
    // available instead of failing for some other reason.
    const std::string plainManifest = plain.url("127.0.0.1", "/echo?body=" + percentEncoded(manifest("9.0")));
    const std::string redirectToHttp =
        stub->url("127.0.0.1", "/redirect?to=" + percentEncoded(plainManifest), "https");
    const Case cases[] = {
        {"404", echo(manifest("9.0"), 404)},
        {"not JSON", echo("<html>hello</html>")},
        {"over 1 MiB", stub->url("127.0.0.1", "/bytes/2097152", "https")},
        {"http manifest", plainManifest},
        {"redirect to http", redirectToHttp},
    };
    // The cases share one defaults file, so a last check written by one would also fail those
    // after it. A refused address still answers through the queue, so settle() works for it too.
    for (const Case& c : cases) {
        auto u = updater(c.url);
        u->checkNow();
        settle();
        EXPECT_EQ(u->phase(), Updater::Phase::failure(std::string(Updater::failedText))) << c.what;
        EXPECT_FALSE(UserDefaults::value(Updater::lastCheckKey, home / "defaults.json")) << c.what;
    }
    EXPECT_TRUE(plain.asked("/echo").empty()) << "an http address was asked for";
    // Shows that the redirect case did reach the TLS stub and failed at the hop to http, not
    // before it.
    EXPECT_EQ(stub->asked("/redirect").size(), 1u);
}

TEST_F(UpdaterHttps, AutoInstallTakesOnlyTheTextOne) {
    // The first round stores a last check, yet the second still asks, because check() does not
    // wait until one is due. installs adds up over both rounds.
    for (const char* value : {"true", "1"}) {
        auto u = updater(echo(manifest("9.0")), value);
        u->check(false);
        settle();
        EXPECT_EQ(u->phase().kind, Kind::available);
    }
    EXPECT_EQ(installs, 1);
}

TEST_F(UpdaterHttps, ACheckWhileAReleaseDownloadsAsksNothingAndRaisesTheWindow) {
    auto u = updater(echo(manifest("9.0")));
    u->checkNow();
    settle();
    ASSERT_EQ(u->phase().kind, Kind::available);
    const auto downloading = Updater::Phase::with(Kind::downloading, u->phase().release);
    // Set by hand because the fixture's install step only counts.
    u->setPhase(downloading);
    const int before = shown;
    u->check(false);
    u->checkNow();
    EXPECT_EQ(u->phase(), downloading);
    // One raise for each call, the quiet one included.
    EXPECT_EQ(shown, before + 2);
    EXPECT_EQ(sent, 1) << "a check was sent";
}

} // namespace
