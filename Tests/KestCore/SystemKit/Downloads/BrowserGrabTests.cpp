// test-label: downloads
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;
using GrabError = BrowserGrab::GrabError;

namespace {

// Names the tests pretend to resolve; numeric hosts resolve to themselves.
BrowserGrab::Resolve fakeResolver(std::map<std::string, std::vector<std::string>> names) {
    return [names = std::move(names)](const std::string& host) {
        const auto found = names.find(host);
        return found != names.end() ? found->second : BrowserGrab::systemResolve(host);
    };
}

// The stub's second loopback address plays a public server.
bool localButTheStub(std::string_view host) { return host != "127.0.0.2" && NetworkAddress::isPrivateHost(host); }

std::optional<GrabError> refusal(const BrowserGrab& grab, const std::string& url) {
    try {
        grab.check(url);
    } catch (const GrabError& error) {
        return error;
    }
    return std::nullopt;
}

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(BrowserGrab, ChecksSchemeCredentialsAndTheLocalNetwork) {
    BrowserGrab grab;
    grab.resolve = fakeResolver({{"public.example", {"93.184.216.34"}},
                                 {"rebound.example", {"93.184.216.34", "10.0.0.7"}},
                                 {"mapped.example", {"::ffff:192.168.0.9"}},
                                 {"nowhere.example", {}}});
    using Kind = GrabError::Kind;
    struct Case {
        const char* url;
        std::optional<Kind> refused;
        const char* host = nullptr; // the host the refusal names, when it is checked
    };
    const Case cases[] = {
        {"https://public.example/a.png", std::nullopt},
        {"HTTP://PUBLIC.EXAMPLE/a.png", std::nullopt},
        {"https://nowhere.example/", std::nullopt},
        {"http://8.8.8.8/x", std::nullopt},
        {"http://192.168.1.5/x", Kind::blockedLocal, "192.168.1.5"},
        {"http://10.0.0.1/", Kind::blockedLocal, "10.0.0.1"},
        {"http://172.20.1.1/", Kind::blockedLocal, "172.20.1.1"},
        {"http://169.254.169.254/latest", Kind::blockedLocal, "169.254.169.254"},
        {"http://100.64.1.1/", Kind::blockedLocal, "100.64.1.1"},
        {"http://198.18.0.1/", Kind::blockedLocal, "198.18.0.1"},
        {"http://0.0.0.0/", Kind::blockedLocal},
        {"http://239.1.1.1/", Kind::blockedLocal},
        {"http://127.0.0.1:8080/", Kind::blockedLocal},
        {"http://2130706433/", Kind::blockedLocal},  // 127.0.0.1 as one number
        {"http://0x7f000001/", Kind::blockedLocal},  // and in hexadecimal
        {"http://0x0A000001/", Kind::blockedLocal},  // 10.0.0.1
        {"http://[::1]/", Kind::blockedLocal, "::1"},
        {"http://[fe80::1%25eth0]/", Kind::blockedLocal},
        {"http://[fd00::5]:81/", Kind::blockedLocal, "fd00::5"},
        {"http://[::ffff:10.1.2.3]/", Kind::blockedLocal},
        {"https://printer.local/", Kind::blockedLocal, "printer.local"},
        {"https://nas.lan./", Kind::blockedLocal},
        {"https://localhost/", Kind::blockedLocal, "localhost"},
        {"https://mymac/", Kind::blockedLocal, "mymac"},
        {"https://rebound.example/a", Kind::blockedLocal, "rebound.example"},
        {"https://mapped.example/a", Kind::blockedLocal, "mapped.example"},
        {"ftp://public.example/file", Kind::badScheme},
        {"file:///etc/passwd", Kind::badScheme},
        {"javascript:alert(1)", Kind::badScheme},
        {"https://user:secret@public.example/", Kind::badScheme},
        {"https://user@public.example/", Kind::badScheme},
        {"https://:secret@public.example/", Kind::badScheme},
        {"not a link", Kind::badScheme},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto error = refusal(grab, c.url);
        ASSERT_EQ(error.has_value(), c.refused.has_value()) << (error ? error->message() : "accepted");
        if (!error) continue;
        EXPECT_EQ(error->kind(), *c.refused);
        if (c.host) {
            EXPECT_EQ(error->argument(), c.host);
        }
    }

    // Allowed in the settings: the local network, but never another scheme or credentials.
    grab.allowLocalNetwork = true;
    EXPECT_FALSE(refusal(grab, "http://192.168.1.5/x"));
    EXPECT_FALSE(refusal(grab, "https://printer.local/"));
    EXPECT_EQ(refusal(grab, "ftp://192.168.1.5/x")->kind(), Kind::badScheme);
    EXPECT_EQ(refusal(grab, "http://me:pw@192.168.1.5/x")->kind(), Kind::badScheme);
}

TEST(BrowserGrab, RefusalsReadInEveryLanguage) {
    struct Case {
        const char* language;
        std::string blocked, failed, tooLarge;
    };
    const Case cases[] = {
        {"ko", "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: 192.168.1.5", "내려받지 못했어요: HTTP 404",
         "파일이 너무 커요 (최대 524.3 MB)."},
        {"en", "Local network addresses must be allowed in Settings first: 192.168.1.5", "Download failed: HTTP 404",
         "The file is too large (max 524.3 MB)."},
        {"ja", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        KestTest::InterfaceLanguage language(c.language);
        const std::string tooLarge = GrabError::tooLarge().message();
        EXPECT_NE(tooLarge.find("524.3 MB"), std::string::npos) << tooLarge;
        if (c.blocked.empty()) continue;
        EXPECT_EQ(GrabError::blockedLocal("192.168.1.5").message(), c.blocked);
        EXPECT_EQ(GrabError::failed("HTTP 404").message(), c.failed);
        EXPECT_EQ(tooLarge, c.tooLarge);
    }
}

namespace {

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("python3");
        if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
        grab.folder = folder.path() / "Downloads" / "Kestrand";
        grab.isLocal = localButTheStub;
        grab.proxy.mode = ProxyMode::none;
        grab.resolve = fakeResolver({{"public.example", {"93.184.216.34"}}, {"far.example", {"93.184.216.34"}}});
    }
    // The stub's address that counts as public.
    std::string at(const std::string& path) const { return stub.url("127.0.0.2", path); }
    // Every file in the folder, hidden ones too.
    std::vector<std::string> left() const { return KestTest::fileNames(grab.folder); }
    std::string failure(const std::string& url) {
        try {
            const fs::path made = grab.download(url);
            return "downloaded " + made.filename().string();
        } catch (const UserError& error) {
            return error.message();
        }
    }

    KestTest::TempFolder folder;
    KestTest::DownloadStub stub{{"127.0.0.2", "127.0.0.1"}};
    BrowserGrab grab;
};

} // namespace

TEST_F(Downloads, AnswersBecomeFilesNamedAsTheServerOrTheLinkSays) {
    struct Case {
        std::string path;
        std::string name, body;
    };
    const Case cases[] = {
        {"/named", "report final.pdf", "named body"},
        {"/files/photo.jpg", "photo.jpg", "body of /files/photo.jpg"},
        {"/files/%EC%82%AC%EC%A7%84.png", "사진.png", "body of /files/%EC%82%AC%EC%A7%84.png"},
        {"/disposition?v=attachment%3B%20filename*%3DUTF-8''%25EC%2582%25AC.txt%3B%20filename%3D%22plain.txt%22",
         "사.txt", "body"},
        // A suggested name cannot leave the folder or hide itself.
        {"/disposition?v=attachment%3B%20filename%3D%22..%2F..%2F.evil.sh%22", "evil.sh", "body"},
        {"/", "127.0.0.2", "body of /"},
        // Followed: a redirect within the stub.
        {"/redirect?to=/named", "report final (2).pdf", "named body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::path made;
        ASSERT_NO_THROW(made = grab.download(at(c.path)));
        EXPECT_EQ(made.parent_path(), grab.folder);
        EXPECT_EQ(made.filename().string(), c.name);
        EXPECT_EQ(KestTest::readText(made), c.body);
    }
    const auto asked = stub.asked("/named");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front()["agent"], "Kestrand");
    // Nothing hidden stays behind.
    for (const std::string& name : left()) EXPECT_NE(name.front(), '.') << name;
}

TEST_F(Downloads, TakenNamesAreNeverReplaced) {
    fs::create_directories(grab.folder);
    std::ofstream(grab.folder / "report final.pdf") << "mine";
    const fs::path first = grab.download(at("/named"));
    const fs::path second = grab.download(at("/named"));
    EXPECT_EQ(first.filename(), "report final (2).pdf");
    EXPECT_EQ(second.filename(), "report final (3).pdf");
    EXPECT_EQ(KestTest::readText(grab.folder / "report final.pdf"), "mine");
}

// Downloads at once into one folder behind a symlink: each gets a name of its own.
TEST_F(Downloads, DownloadsAtOnceNeverShareAName) {
    fs::create_directories(folder / "real");
    fs::create_directories(grab.folder.parent_path());
    fs::create_directory_symlink(folder / "real", grab.folder);
    std::vector<std::thread> transfers;
    std::vector<std::string> outcomes(6);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        transfers.emplace_back([&, i] { outcomes[i] = failure(at("/named")); });
    for (auto& t : transfers) t.join();
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome.rfind("downloaded report final", 0), 0u) << outcome;
    const auto names = KestTest::fileNames(folder / "real");
    EXPECT_EQ(names.size(), outcomes.size());
    for (const std::string& name : names) EXPECT_EQ(KestTest::readText(folder / "real" / name), "named body") << name;
}

// A disk that fills up midway (here a file-size limit) fails the download
// with our own words, not the file system's, and leaves nothing.
TEST_F(Downloads, AFullDiskLeavesNothing) {
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        grab.download(at("/bytes/3000000"));
        message = "downloaded";
    } catch (const FileError& error) {
        message = error.message();
    } catch (const std::exception& error) {
        message = std::string("other: ") + error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(message, L10n::t("browser.placeFailed"));
    EXPECT_TRUE(left().empty());
}

TEST_F(Downloads, RefusedAndFailedTransfersLeaveNothing) {
    struct Case {
        std::string url;
        std::string message;
    };
    const Case cases[] = {
        {at("/status/404"), "내려받지 못했어요: 서버가 HTTP 404(으)로 답했어요."},
        {at("/status/500"), "내려받지 못했어요: 서버가 HTTP 500(으)로 답했어요."},
        {at("/redirect?to=http://10.0.0.1/x"), "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: 10.0.0.1"},
        {at("/redirect?to=http://127.0.0.1:1/x"), "로컬 네트워크 주소는 설정에서 허용해야 내려받을 수 있어요: 127.0.0.1"},
        {at("/redirect?to=ftp://public.example/x"), "http·https 링크만 내려받을 수 있어요."},
        {at("/redirect?to=http://me:pw@public.example/x"), "http·https 링크만 내려받을 수 있어요."},
        // A password is never asked for, and none is sent.
        {at("/auth"), "내려받지 못했어요: 서버가 HTTP 401(으)로 답했어요."},
    };
    KestTest::InterfaceLanguage korean("ko");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(failure(c.url), c.message);
        EXPECT_TRUE(left().empty()) << left().front();
    }
    const auto challenged = stub.asked("/auth");
    ASSERT_EQ(challenged.size(), 1u);
    EXPECT_TRUE(challenged.front()["auth"].is_null());
}

TEST_F(Downloads, TooManyRedirectsFail) {
    // Eleven hops, each back to the stub.
    std::string url = at("/named");
    for (int i = 0; i < 11; ++i) url = at("/redirect?to=" + url);
    const std::string message = failure(url);
    EXPECT_EQ(message.rfind("내려받지 못했어요: ", 0), 0u) << message;
    EXPECT_TRUE(left().empty());
    EXPECT_TRUE(stub.asked("/named").empty());
}

// The name passed the check on a public address; the connection itself goes
// where the name points now, and is refused when that is local.
TEST_F(Downloads, ANameThatTurnsLocalAtConnectIsRefused) {
    const std::string port = std::to_string(stub.port());
    const std::string url = "http://public.example:" + port + "/named";
    grab.tuneRequest = [&](HttpClient::Request& request) { request.testPins = {"public.example:" + port + ":127.0.0.1"}; };
    EXPECT_EQ(failure(url), GrabError::blockedLocal("public.example").message());
    EXPECT_TRUE(stub.asked("/named").empty());
    EXPECT_TRUE(left().empty());

    // Where the name points to the public side, it downloads.
    grab.tuneRequest = [&](HttpClient::Request& request) { request.testPins = {"public.example:" + port + ":127.0.0.2"}; };
    EXPECT_EQ(failure(url), "downloaded report final.pdf");

    // Allowed in the settings, the local side answers too.
    grab.tuneRequest = [&](HttpClient::Request& request) { request.testPins = {"public.example:" + port + ":127.0.0.1"}; };
    grab.allowLocalNetwork = true;
    EXPECT_EQ(failure(url), "downloaded report final (2).pdf");
    ASSERT_EQ(stub.asked("/named").size(), 2u);
    EXPECT_EQ(stub.asked("/named").back()["local"], "127.0.0.1");
}

TEST_F(Downloads, ACustomProxyCarriesTheLinkAndResolvesIt) {
    // A proxy on this machine's own loopback stays usable.
    grab.proxy = {ProxyMode::custom, "127.0.0.1", stub.port()};
    EXPECT_EQ(failure("http://far.example/named"), "downloaded report final.pdf");
    const auto asked = stub.asked("/named");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked.front()["proxied"].get<bool>());
    EXPECT_EQ(asked.front()["host"], "far.example");

    // Without a proxy the environment's is left out too.
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(stub.port())).c_str(), 1);
    grab.proxy = {ProxyMode::none, "", 8080};
    EXPECT_EQ(failure(at("/named")), "downloaded report final (2).pdf");
    ::unsetenv("http_proxy");
    ASSERT_EQ(stub.asked("/named").size(), 2u);
    EXPECT_FALSE(stub.asked("/named").back()["proxied"].get<bool>());
}

// While the body arrives it sits under a hidden name that only its owner reads.
// Without a desktop proxy resolver the system setting follows the environment.
TEST_F(Downloads, TheSystemSettingFallsBackToTheEnvironment) {
    for (const char* module : {"libgiognomeproxy.so", "libgiolibproxy.so"})
        if (fs::exists(fs::path("/usr/lib/x86_64-linux-gnu/gio/modules") / module))
            GTEST_SKIP() << "a desktop proxy resolver (" << module << ") answers instead of the environment";
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(stub.port())).c_str(), 1);
    grab.proxy = {ProxyMode::system, "", 8080};
    const std::string got = failure("http://far.example/named");
    ::unsetenv("http_proxy");
    EXPECT_EQ(got, "downloaded report final.pdf");
    const auto asked = stub.asked("/named");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked.front()["proxied"].get<bool>());
}

TEST_F(Downloads, AQuietServerTimesOut) {
    grab.tuneRequest = [](HttpClient::Request& request) { request.idleTimeout = Seconds(2); };
    std::string message;
    std::thread transfer([&] { message = failure(at("/stall")); });
    std::optional<fs::perms> arriving;
    for (int i = 0; i < 400 && !arriving; ++i) {
        for (const std::string& name : left())
            if (name.front() == '.') arriving = fs::status(grab.folder / name).permissions() & fs::perms::all;
        if (!arriving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    transfer.join();
    EXPECT_EQ(arriving, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(message.rfind("내려받지 못했어요: ", 0), 0u) << message;
    EXPECT_TRUE(left().empty());
    EXPECT_TRUE(stub.streamEnd("/stall").has_value());
}

// The cap holds while the body arrives: the transfer stops at the first byte
// over, the disk never holds more, and memory stays flat either way.
TEST_F(Downloads, BodiesStreamToDiskUnderTheCap) {
    const long before = peakResidentKiB();
    EXPECT_EQ(failure(at("/bytes/600000000")), GrabError::tooLarge().message());
    EXPECT_TRUE(left().empty());
    const auto end = stub.streamEnd("/bytes/600000000");
    ASSERT_TRUE(end.has_value());
    EXPECT_LT((*end)["sent"].get<std::int64_t>(), 600'000'000);

    fs::path made;
    ASSERT_NO_THROW(made = grab.download(at("/bytes/400000000")));
    EXPECT_EQ(fs::file_size(made), 400'000'000u);
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::remove(made);
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "KiB more at peak";

    // Exactly at the cap is accepted, one byte over is not.
    grab.maxBytes = 1000;
    EXPECT_EQ(failure(at("/bytes/1000")), "downloaded 1000");
    EXPECT_EQ(failure(at("/bytes/1001")), GrabError::tooLarge().message());
}

// TLS peers are verified: a server whose CA the client does not trust gives
// no file; trusted, the same server does.
TEST(BrowserGrabTLS, OnlyTrustedServersAnswer) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("openssl");
    KestTest::TempFolder keys, folder;
    ASSERT_TRUE(KestTest::makeTestCertificates(keys.path()));
    KestTest::DownloadStub stub({"127.0.0.2"}, keys / "server.pem", keys / "server.key");
    if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
    BrowserGrab grab;
    grab.folder = folder.path();
    grab.isLocal = localButTheStub;
    grab.proxy.mode = ProxyMode::none;
    const std::string url = stub.url("127.0.0.2", "/photo.jpg", "https");

    try {
        grab.download(url);
        ADD_FAILURE() << "an untrusted server answered";
    } catch (const GrabError& error) {
        EXPECT_EQ(error.kind(), GrabError::Kind::failed) << error.message();
    }
    EXPECT_TRUE(KestTest::fileNames(folder.path()).empty());

    HttpClient::trustOnlyForTests(keys / "ca.pem");
    fs::path made;
    EXPECT_NO_THROW(made = grab.download(url));
    HttpClient::trustOnlyForTests({});
    EXPECT_EQ(made.filename(), "photo.jpg");
}
