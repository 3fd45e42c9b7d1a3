// test-label: user-mends
// A link that cannot be fetched is told in our words for its kind of failure, in each
// language; the library's own words stay in the error's detail.
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "Support/DownloadStub.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using GrabError = BrowserGrab::GrabError;

// Downloads from five addresses that each fail in a different way, once per interface language,
// and compares the message of the thrown GrabError with the exact sentence expected. One
// BrowserGrab serves all the downloads; its hooks for local hosts, name lookup and request tuning
// steer each address to its own kind of failure, and a local python3 stub plays the server. Only
// the interface language changes between the three downloads of a case, so a wrong sentence points
// to the text and not to the setup.
TEST(DownloadFailureText, EachKindOfFailureHasOurOwnWords) {
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::DownloadStub stub{{"127.0.0.2"}};
    if (!stub.running()) GTEST_SKIP() << "the python3 download stub did not start";
    KestTest::TempFolder folder;
    BrowserGrab grab;
    grab.folder = folder.path() / "Downloads";
    // A proxy would stand between the grab and these addresses, and could answer for the refused
    // connection or the unknown name itself.
    grab.proxy.mode = ProxyMode::none;
    // The stub's loopback address plays a public server, and so does a name nobody knows.
    grab.isLocal = [](std::string_view host) { return host != "127.0.0.2" && NetworkAddress::isPrivateHost(host); };
    // The .invalid ending is reserved and never resolves, yet this gives it a public address. The
    // first case still expects the address-not-found sentence, so that failure has to arise after
    // this hook has answered.
    grab.resolve = [](const std::string& host) {
        return host == "nohost.invalid" ? std::vector<std::string>{"93.184.216.34"} : BrowserGrab::systemResolve(host);
    };
    // The stalled case waits for this limit once in each language, so a short one keeps the test
    // quick.
    grab.tuneRequest = [](HttpClient::Request& request) { request.idleTimeout = Seconds(1); };
    const std::string port = std::to_string(stub.port());
    struct Case {
        const char* name;
        std::string url;
        std::string ko, en, ja;
    } cases[] = {
        {"no such host", "http://nohost.invalid/a.png", "내려받지 못했어요: 서버 주소를 찾을 수 없어요.",
         "Download failed: The server's address could not be found.", "ダウンロードできませんでした: サーバーのアドレスが見つかりません。"},
        {"refused", "http://127.0.0.2:1/a.png", "내려받지 못했어요: 서버가 연결을 거절했어요.",
         "Download failed: The server refused the connection.", "ダウンロードできませんでした: サーバーが接続を拒否しました。"},
        {"TLS", "https://127.0.0.2:" + port + "/named", "내려받지 못했어요: 서버와 안전하게 연결하지 못했어요.",
         "Download failed: A secure connection to the server could not be made.",
         "ダウンロードできませんでした: サーバーと安全に接続できませんでした。"},
        {"HTTP status", stub.url("127.0.0.2", "/status/404"), "내려받지 못했어요: 서버가 HTTP 404(으)로 답했어요.",
         "Download failed: The server answered with HTTP 404.", "ダウンロードできませんでした: サーバーが HTTP 404 を返しました。"},
        {"timed out", stub.url("127.0.0.2", "/stall"), "내려받지 못했어요: 서버가 제때 답하지 않았어요.",
         "Download failed: The server did not answer in time.", "ダウンロードできませんでした: サーバーが時間内に応答しませんでした。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [language, expected] : {std::pair{"ko", c.ko}, {"en", c.en}, {"ja", c.ja}}) {
            // Lives for one pass of the loop, so the download and the checks on its error run
            // under the same language.
            KestTest::InterfaceLanguage shown(language);
            // Stays empty when the download does not throw, so an unexpected success stops at the
            // ASSERT below.
            std::optional<GrabError> failure;
            try {
                grab.download(c.url);
            } catch (const GrabError& error) {
                failure = error;
            }
            ASSERT_TRUE(failure) << language;
            EXPECT_EQ(failure->kind(), GrabError::Kind::failed);
            EXPECT_EQ(failure->message(), expected) << failure->argument();
            EXPECT_FALSE(failure->argument().empty());
            // A 404 is a complete answer and not an error of the transfer, so here the detail need
            // only be non-empty and may equal the message.
            if (std::string(c.name) == "HTTP status") continue;
            // The details keep what the library said.
            EXPECT_NE(failure->argument(), failure->message());
        }
    }
}
