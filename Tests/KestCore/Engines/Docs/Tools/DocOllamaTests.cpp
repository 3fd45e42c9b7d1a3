// test-label: translate
#include "KestCore/Engines/Docs/Tools/DocOllama.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Fronts/LoopbackHttp.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/OllamaStub.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace KestCore;
using KestTest::errorMessage;
using KestTest::OllamaStub;

namespace {

using Clock = std::chrono::steady_clock;

// Fixes what a link would otherwise learn from the machine: whether the program is installed and
// who owns the listening socket. An empty owner list does not stop a chat, as the listener test
// below shows, so tests built on this link reach the stub whatever user runs them.
DocOllama::Link linkTo(int port, bool installed = true) {
    DocOllama::Link link = DocOllama::Link::onPort(port);
    link.installed = [installed] { return installed; };
    link.listenerOwners = [](int) { return std::vector<unsigned>{}; };
    return link;
}

// A port that nothing listens on: bound, never listened, then let go.
int closedPort() {
    // The zeroed address leaves the port at 0, so bind lets the kernel choose a free one and
    // getsockname reads the choice back. After the close nothing listens there, and a connection
    // is refused at once instead of timing out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // The kernel gives the port in network byte order, while the link takes a plain number.
    return ntohs(address.sin_port);
}

std::string modelMissing(const std::string& name) {
    return "Ollama에 '" + name + "' 모델이 없어요. 터미널에서 ollama pull " + name + " 을 실행하세요.";
}

} // namespace

TEST(DocOllama, ListenerOwnersComeFromTheSocketTables) {
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 1 1\n"
        "   1: 00000000:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000   998        0 2 1\n"
        "   2: 0100007F:2CAA 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1002        0 3 1\n"
        "   3: 0101A8C0:2CAA 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003        0 4 1\n"
        "   4: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1004        0 5 1\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 00000000000000000000000000000000:2CAA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1005        0 6 1\n"
        "   1: 0000000000000000FFFF00000100007F:2CAA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1006        0 7 1\n"
        "   2: 00000000000000000000000001000000:2CAA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
        "00:00000000 00000000  1007        0 8 1\n";
    // Loopback and wildcard listeners count; a connected socket, another
    // address, another port and ::1 (unreachable from 127.0.0.1) do not.
    EXPECT_EQ(LoopbackHttp::listenerOwners(11434, tcp, tcp6), (std::vector<unsigned>{1001, 998, 1005, 1006}));
    // Empty tables and lines that do not parse give no owners instead of an error.
    EXPECT_TRUE(LoopbackHttp::listenerOwners(11434, "", "").empty());
    EXPECT_TRUE(LoopbackHttp::listenerOwners(11434, "garbage\n0: zz:zz\n", "").empty());

    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    // This overload takes only the port and looks at the running system. The stub was started by
    // this test, so its one listener belongs to the current user.
    const auto mine = LoopbackHttp::listenerOwners(stub.port());
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0], static_cast<unsigned>(getuid()));
}

TEST(DocOllama, ModelListStatusAndChoiceFollowTheServer) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const auto link = linkTo(stub.port());
    struct Case {
        Json tags;
        std::optional<std::vector<std::string>> models;
        EngineStatus status;
        std::string pick; // the model, or the failure
    };
    const std::string hint = *InstallGuide::how("ollama");
    // In the first case the preferred model is listed second and still wins, and the names keep
    // their capitals. With only phi3 there, that one is taken. An empty list means a server
    // without models, while a reply of the wrong shape counts as no server at all: models gives
    // nullopt and the status says it is not running.
    const Case cases[] = {
        {Json::array({"Llama3:8b", "qwen2.5:7b"}), std::vector<std::string>{"Llama3:8b", "qwen2.5:7b"},
         EngineStatus::ready(), "qwen2.5:7b"},
        {Json::array({"phi3"}), std::vector<std::string>{"phi3"}, EngineStatus::ready(), "phi3"},
        {"empty",
         std::vector<std::string>{},
         {false, std::string(DocOllama::noModelStatusMessage), std::string("ollama")},
         TranslateRules::noModelMessage},
        {"array",
         std::nullopt,
         {false, std::string(DocOllama::notRunningMessage), std::string("ollama")},
         DocOllama::connectMessage},
    };
    for (const Case& c : cases) {
        stub.control({{"tags", c.tags}});
        // A status is remembered for a while, so each case gets its own link. An answer kept from
        // the case before would hide the new reply.
        const auto fresh = linkTo(stub.port());
        EXPECT_EQ(DocOllama::models(fresh), c.models) << c.tags.dump();
        EXPECT_EQ(DocOllama::status(fresh), c.status) << c.tags.dump();
        std::string picked;
        // The chosen model and the failure message go into the same variable, so one expectation
        // covers both outcomes.
        try {
            picked = DocOllama::pickModel(std::nullopt, fresh);
        } catch (const DocError& error) {
            picked = error.message();
        }
        EXPECT_EQ(picked, c.pick) << c.tags.dump();
    }
    // A preferred name is taken as it is, without asking.
    const std::size_t before = stub.asked("api/tags");
    // The stub does not list this model. The unchanged request count shows that the name was not
    // checked against the server.
    EXPECT_EQ(DocOllama::pickModel(std::string("mine:1b"), link), "mine:1b");
    EXPECT_EQ(stub.asked("api/tags"), before);
}

TEST(DocOllama, FailedStatusesBecomeMessages) {
    struct Case {
        long status;
        std::string body;
        std::optional<std::string> model;
        std::string message;
    };
    // A 404 means a missing model whatever its body says, and a generic word stands in when no
    // model is known. A 500 whose error text says the model was not found gets the same message.
    // Otherwise a text in the error field is appended, and a body that is not JSON, or an error
    // that is not text, such as 7, falls back to the advice to restart.
    const Case cases[] = {
        {404, "404 page not found", std::string("qwen2.5"), modelMissing("qwen2.5")},
        {404, "", std::nullopt, modelMissing("번역")},
        {500, R"({"error":"model runner crashed"})", std::string("m"),
         "Ollama가 요청을 처리하지 못했어요 (500). model runner crashed"},
        {500, "<html>oops</html>", std::string("m"),
         "Ollama가 요청을 처리하지 못했어요 (500). Ollama 앱을 다시 시작해 보세요."},
        {500, R"({"error":"model 'x' not found, try pulling it first"})", std::string("x"), modelMissing("x")},
        {503, R"({"error":7})", std::nullopt,
         "Ollama가 요청을 처리하지 못했어요 (503). Ollama 앱을 다시 시작해 보세요."},
    };
    for (const Case& c : cases) EXPECT_EQ(DocOllama::httpMessage(c.status, c.body, c.model), c.message) << c.body;

    // The same through the wire, with the model named in the chat body.
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const auto link = linkTo(stub.port());
    CancelToken cancel;
    stub.control({{"fixed", {{"status", 404}, {"body", "404 page not found"}}}});
    // The wire reply does not name a model, so the name in the message must come from the request.
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("gemma2:2b", "s", "u", cancel, link); }), modelMissing("gemma2:2b"));
    stub.control({{"fixed", {{"status", 500}, {"body", R"({"error":"out of memory"})"}}}});
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, link); }),
              "Ollama가 요청을 처리하지 못했어요 (500). out of memory");
    // A redirect is an answer of its own, never followed.
    stub.control({{"redirect", true}});
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, link); }),
              "Ollama가 요청을 처리하지 못했어요 (302). Ollama 앱을 다시 시작해 보세요.");
    // The model list treats the redirect as no usable answer, while chat reports its status 302.
    EXPECT_EQ(DocOllama::models(link), std::nullopt);
    // Counts requests to the address the redirect points at, for both the chat and the model list.
    EXPECT_EQ(stub.asked("elsewhere"), 0u);
}

TEST(DocOllama, ChatSendsOneFixedRequestAndReadsTheContent) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const auto link = linkTo(stub.port());
    CancelToken cancel;
    // By default the stub answers with the user text in capitals. The segment marker has no
    // letters and passes through unchanged.
    EXPECT_EQ(DocOllama::chat("qwen2.5:7b", "system text", "[[1]] hello", cancel, link), "[[1]] HELLO");
    const Json body = stub.log()["bodies"][0];
    EXPECT_EQ(body["model"], "qwen2.5:7b");
    EXPECT_EQ(body["stream"], false);
    // The type is checked apart from the value, because a floating 0.0 would compare equal to the
    // 0 expected below.
    ASSERT_TRUE(body["options"]["temperature"].is_number_integer()) << body.dump();
    EXPECT_EQ(body["options"]["temperature"], 0);
    // With a size of one, temperature is the only option sent, so an added option has to be added
    // here too.
    EXPECT_EQ(body["options"].size(), 1u);
    EXPECT_EQ(body["messages"], Json::array({Json{{"role", "system"}, {"content", "system text"}},
                                             Json{{"role", "user"}, {"content", "[[1]] hello"}}}));

    stub.control({{"chat", "nocontent"}});
    // A well-formed reply without the content field becomes a message for the user, while a body
    // that is not JSON at all reaches the caller as a JsonError.
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, link); }), DocOllama::badReplyMessage);
    stub.control({{"fixed", {{"status", 200}, {"body", "not json"}}}});
    EXPECT_THROW(DocOllama::chat("m", "s", "u", cancel, link), JsonError);
}

TEST(DocOllama, TransfersEndOnCancelAtTheCapAndIgnoreProxies) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const auto link = linkTo(stub.port());

    // Cancelled before: nothing is sent.
    {
        CancelToken cancel;
        cancel.cancel();
        EXPECT_THROW(DocOllama::chat("m", "s", "u", cancel, link), CancelledError);
        // The token is looked at before the request goes out, so the server never sees it.
        EXPECT_EQ(stub.asked("api/chat"), 0u);
    }
    // Cancelled while the server takes its time: back at once.
    {
        stub.control({{"delay", 5}});
        CancelToken cancel;
        Clock::time_point cancelledAt;
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The time is taken just before the cancel, so the measured span covers all of the
            // cancelling. The main thread reads it only after the join, which makes the plain
            // variable sound to share.
            cancelledAt = Clock::now();
            cancel.cancel();
        });
        EXPECT_THROW(DocOllama::chat("m", "s", "u", cancel, link), CancelledError);
        const auto ended = Clock::now();
        later.join();
        // The limit is far below the delay asked of the stub, so waiting for the reply to arrive
        // would fail here.
        EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(200));
    }
    // A reply that never ends stops at 64 MiB.
    {
        stub.control({{"endless", true}});
        CancelToken cancel;
        const auto started = Clock::now();
        EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, link); }), DocOllama::badReplyMessage);
        // A generous bound that only has to tell a capped transfer from one that reads on without
        // end.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
    }
    // Proxies named in the environment are not used.
    {
        stub.control({{"tags", Json::array({"qwen2.5"})}});
        // Both spellings are set, because client libraries differ in which of them they read.
        const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
        for (const char* name : names) ::setenv(name, "http://127.0.0.1:9", 1);
        const auto models = DocOllama::models(link);
        // The variables are removed before the expectation, so a failure does not leave them set
        // for later tests in this process.
        for (const char* name : names) ::unsetenv(name);
        EXPECT_EQ(models, (std::vector<std::string>{"qwen2.5"}));
    }
}

TEST(DocOllama, StatusIsCachedForFifteenSeconds) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    auto link = linkTo(stub.port());
    Clock::time_point now = Clock::now();
    // The link reads the test's own variable by reference, so adding to now moves its clock
    // without any sleeping.
    link.clock = [&now] { return now; };
    EXPECT_TRUE(DocOllama::status(link).available);
    stub.control({{"tags", "empty"}});
    now += std::chrono::seconds(10);
    // Ten seconds in, the old answer still stands although the server has lost its models, and the
    // request count stays at one.
    EXPECT_TRUE(DocOllama::status(link).available);
    EXPECT_EQ(stub.asked("api/tags"), 1u);
    // This makes 16 seconds since the first answer, one past the limit, so the next status asks
    // the server again.
    now += std::chrono::seconds(6);
    EXPECT_EQ(DocOllama::status(link).reason, std::string(DocOllama::noModelStatusMessage));
    EXPECT_EQ(stub.asked("api/tags"), 2u);
}

TEST(DocOllama, NoServerSaysWhatToInstallOrStart) {
    const int port = closedPort();
    CancelToken cancel;
    // Both links point at the same dead port and differ only in whether the program counts as
    // installed, which decides between advice to start it and advice to install it.
    const auto installed = linkTo(port, true);
    EXPECT_EQ(DocOllama::status(installed).reason, std::string(DocOllama::notRunningMessage));
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, installed); }), DocOllama::connectMessage);
    EXPECT_EQ(errorMessage([&] { DocOllama::pickModel(std::nullopt, installed); }), DocOllama::connectMessage);

    const auto absent = linkTo(port, false);
    // The status and the thrown errors must carry the same text: the install message with the
    // guide's instructions added.
    const std::string decorated = InstallGuide::decorate(DocOllama::installMessage, "ollama");
    EXPECT_EQ(DocOllama::status(absent), EngineStatus::missing("ollama", DocOllama::installMessage));
    EXPECT_NE(DocOllama::status(absent).reason->find(*InstallGuide::how("ollama")), std::string::npos);
    EXPECT_EQ(errorMessage([&] { DocOllama::chat("m", "s", "u", cancel, absent); }), decorated);
    EXPECT_EQ(errorMessage([&] { DocOllama::pickModel(std::nullopt, absent); }), decorated);
}

TEST(DocOllama, AnotherPersonsListenerGetsNoText) {
    OllamaStub stub;
    KEST_REQUIRE_STUB(stub);
    const unsigned me = static_cast<unsigned>(getuid());
    // Picks an ordinary user's id that is surely not the current one. A user 1000 gets 1001. An id
    // outside the range, such as root's 0, gets 1000. The upper bound keeps me + 1 at 59999 or
    // below.
    const unsigned someoneElse = me >= 1000 && me < 59999 ? me + 1 : 1000;
    struct Case {
        std::vector<unsigned> owners;
        bool sent;
    };
    // Text goes out when the listener belongs to this user, to root, to a system account or to
    // nobody, and also when the owner is unknown. A single other ordinary user in the list is
    // enough to hold it back, even beside the current one.
    const Case cases[] = {
        {{me}, true},
        {{0}, true},
        {{998}, true},
        {{65534}, true},
        {{}, true},
        {{someoneElse}, false},
        {{me, someoneElse}, false},
    };
    for (const Case& c : cases) {
        auto link = linkTo(stub.port());
        link.listenerOwners = [owners = c.owners](int) { return owners; };
        CancelToken cancel;
        // The stub counts over all the cases, so each one compares with the count before it.
        const std::size_t before = stub.asked("api/chat");
        const std::string failure = errorMessage([&] { DocOllama::chat("m", "s", "[[1]] a", cancel, link); });
        // An empty message means that nothing was thrown, which is the expected outcome wherever
        // the text may be sent.
        EXPECT_EQ(failure, c.sent ? "" : DocOllama::foreignListenerMessage) << testing::PrintToString(c.owners);
        EXPECT_EQ(stub.asked("api/chat") - before, c.sent ? 1u : 0u);
    }
}

TEST(DocOllama, RealServerTranslatesWhenOneIsThere) {
    const auto link = DocOllama::Link::local();
    const auto models = DocOllama::models(link);
    // Covers both no answer, where models is nullopt, and a server that runs without models.
    // Without the first check the second would read an empty optional.
    if (!models || models->empty()) GTEST_SKIP() << "no Ollama server with a model answers on 127.0.0.1:11434";
    CancelToken cancel;
    const std::string reply =
        DocOllama::chat(DocOllama::pickModel(std::nullopt, link),
                        "Translate into English. Output only the translation.", "[[1]] 안녕하세요", cancel, link);
    // A real model's wording varies, so only the presence of a reply can be checked.
    EXPECT_FALSE(reply.empty());
}
