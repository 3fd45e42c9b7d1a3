// test-label: phone-server
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/LoopbackSockets.hpp"
#include "Support/TestSupport.hpp"

#include <future>

using namespace KestCore;
using namespace std::chrono_literals;
using KestTest::TempFolder;

namespace {

// A clock the test moves by hand; read on the server's thread.
struct FakeClock {
    // The count sits behind a shared pointer so that this struct and the function from source()
    // read the same value. It is atomic because the test thread advances it while the server's
    // thread may be reading.
    std::shared_ptr<std::atomic<PhoneTime::rep>> ticks =
        std::make_shared<std::atomic<PhoneTime::rep>>(PhoneTime(std::chrono::seconds(1'900'000'000)).time_since_epoch().count());
    PhoneTime now() const { return PhoneTime(PhoneTime::duration(ticks->load())); }
    void advance(PhoneClock::duration by) const { *ticks += by.count(); }
    // The returned function holds the shared pointer itself and not this struct, so it sees every
    // later advance() and stays usable if the struct is gone.
    std::function<PhoneTime()> source() const {
        return [t = ticks] { return PhoneTime(PhoneTime::duration(t->load())); };
    }
};

// The server is declared last and so destroyed first, while the queue, clock, event list and
// folder it was set up with still exist. Its event callback captures this, so a Rig has to stay
// where it was built.
struct Rig {
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    FakeClock clock;
    std::vector<PhoneEvent> events;
    std::unique_ptr<PhoneServer> server;

    // Tests that send no HTTP request can leave the router empty.
    explicit Rig(PhoneRouter router = {}) {
        PhoneServer::Setup setup;
        // Only the path is given here. The folder is not created by the rig, which lets the first
        // test see when the server does it.
        setup.sharedFolder = folder / "Shared";
        setup.main = main;
        setup.now = clock.source();
        setup.router = std::move(router);
        server = std::make_unique<PhoneServer>(setup);
        server->setOnEvent([this](const PhoneEvent& event) { events.push_back(event); });
    }
    // What the main queue got from everything queued so far.
    std::vector<PhoneEvent> drain() {
        // The order matters: sync() waits until the server's thread has worked through its queue,
        // so its events are waiting on the main queue when runPending() delivers them here. The
        // other way round, events still being produced would be missed.
        server->sync();
        main->runPending();
        // Taking the list and leaving an empty one makes each drain() return only what arrived
        // since the one before.
        return std::exchange(events, {});
    }
};

const NetworkAddress::Interface loopback{"lo", "127.0.0.1"};

} // namespace

TEST(PhoneServer, StartsOnlyWithAnInterfaceItCanBindTo) {
    Rig rig;
    rig.server->start(std::nullopt);
    // Without an interface the start is given up early enough that the shared folder is not
    // created either.
    EXPECT_EQ(rig.drain(), std::vector<PhoneEvent>{PhoneEvents::Failed{PhoneEvents::Failed::Why::noNetwork}});
    EXPECT_FALSE(std::filesystem::exists(rig.folder / "Shared"));

    // An address this machine does not have.
    rig.server->start(NetworkAddress::Interface{"eth9", "192.0.2.1"});
    const auto failed = rig.drain();
    ASSERT_EQ(failed.size(), 1u);
    const auto* failure = std::get_if<PhoneEvents::Failed>(&failed[0]);
    ASSERT_NE(failure, nullptr);
    // The message carries a detail that depends on the system, so only the first ten bytes of the
    // text in the current language are compared, taken from the same key with an empty detail.
    EXPECT_TRUE(failure->text().starts_with(L10n::t("phone.error", "").substr(0, 10))) << failure->text();

    rig.server->start(loopback);
    // A second start while running adds no event, which is why a single Started is expected below.
    rig.server->start(loopback);
    const auto started = rig.drain();
    ASSERT_EQ(started.size(), 1u);
    const auto* ready = std::get_if<PhoneEvents::Started>(&started[0]);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->host, "127.0.0.1");
    // The port is known only once the server has started, so the test takes it from the event and
    // compares the origin with it.
    EXPECT_GT(ready->port, 0);
    EXPECT_TRUE(std::filesystem::is_directory(rig.folder / "Shared"));
    std::optional<OriginPolicy> origin;
    // The origin is read on the server's thread. The sync() after it keeps this function from
    // going on before the lambda has written to the local.
    rig.server->post([&](PhoneServer& server) { origin = server.origin(); });
    rig.server->sync();
    EXPECT_EQ(origin, (OriginPolicy{"127.0.0.1", ready->port}));
}

TEST(PhoneServer, StopResetsEverythingEvenWhenNotRunning) {
    Rig rig;
    std::promise<std::string> before;
    // The third argument is the secret that goes with the PIN. It is kept here to show that stop()
    // replaces it.
    rig.server->currentPIN([&](std::string, int, std::string secret) { before.set_value(secret); });
    rig.drain();
    rig.server->stop();
    // The order is part of the expectation: the device list changes first, then the stop is
    // reported, although start() was never called.
    EXPECT_EQ(rig.drain(), (std::vector<PhoneEvent>{PhoneEvents::DevicesChanged{}, PhoneEvents::Stopped{}}));
    std::string after;
    rig.server->currentPIN([&](std::string, int, std::string secret) { after = secret; });
    rig.drain();
    // get() returns at once because the first drain() already let the callback run. A callback
    // that never came would hang the test here instead of failing it.
    EXPECT_NE(after, before.get_future().get());
}

TEST(PhoneServer, PinQueryRenewsAndRoundsUp) {
    Rig rig;
    struct Answer {
        std::string pin;
        int seconds;
    };
    // The callback writes into a local by reference, so drain() has to finish before the lambda
    // returns its answer.
    auto ask = [&] {
        Answer answer;
        rig.server->currentPIN([&](std::string pin, int seconds, std::string) { answer = {pin, seconds}; });
        rig.drain();
        return answer;
    };
    const Answer first = ask();
    EXPECT_EQ(first.seconds, 120);
    rig.clock.advance(500ms);
    EXPECT_EQ(ask().seconds, 120); // 119.5 rounds up
    // Now 119.5 of the 120 seconds are gone. The remaining 0.5 is reported as 1, and the PIN is
    // still the first one.
    rig.clock.advance(119s);
    const Answer last = ask();
    EXPECT_EQ(last.pin, first.pin);
    EXPECT_EQ(last.seconds, 1);
    // Exactly 120 seconds have passed. The PIN ends at that very moment, so the query gives a new
    // one with its full time and not the old one with 0 seconds.
    rig.clock.advance(500ms);
    const Answer renewed = ask();
    EXPECT_NE(renewed.pin, first.pin);
    EXPECT_EQ(renewed.seconds, 120);
}

TEST(PhoneServer, KeepsTheNewestMessages) {
    Rig rig;
    // Texts m0 to m200 and the clipboard entry make 202 records. With room for 200, the two
    // oldest, m0 and m1, drop out, so m2 is first, m200 is at index 198 and the clipboard is last
    // at 199. The server is never started, and the log is kept all the same.
    for (int i = 0; i < 201; ++i) rig.server->send("m" + std::to_string(i));
    rig.server->pushClipboard("clip");
    // The log is the server thread's; read it there.
    std::vector<Json> records;
    // The records are copied out on the server's thread, and after sync() the test works on its
    // own copy.
    rig.server->post([&](PhoneServer& server) { records.assign(server.messages().begin(), server.messages().end()); });
    rig.server->sync();
    // This has to stop the test on a wrong size, since index 198 is read below.
    ASSERT_EQ(records.size(), PhoneServer::maxMessages);
    EXPECT_EQ(records.front()["text"], "m2");
    EXPECT_EQ(records[198]["text"], "m200");
    // The time is in seconds as a double. It can be compared exactly because the clock has not
    // moved and the same conversion is used here.
    EXPECT_EQ(records.back(), (Json{{"type", "clipboard"}, {"from", "mac"}, {"text", "clip"},
                                    {"at", std::chrono::duration<double>(rig.clock.now().time_since_epoch()).count()}}));
}

TEST(PhoneServer, RoutesThatFailStillAnswer) {
    Rig rig([](PhoneServer&, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection) {
        if (head.path == "/throws") throw std::runtime_error("a route's fault");
        // Written out as it stands, this value would end its header line and begin a Set-Cookie
        // line. The whole answer is expected to become a 500 instead.
        if (head.path == "/split") return connection->respond(200, "ok", "text/plain", {{"X-Name", "a\r\nSet-Cookie: x=1"}});
        if (head.path == "/policy") return connection->respond(200, "ok", "text/html", {{"Content-Security-Policy", "default-src 'self'"}});
        connection->respond(200, "ok", "text/plain", {{"content-security-policy", "ignored as a name"}});
    });
    rig.server->start(loopback);
    const auto events = rig.drain();
    ASSERT_EQ(events.size(), 1u);
    const int port = std::get<PhoneEvents::Started>(events[0]).port;
    struct Case {
        const char* path;
        const char* start;
        int policies; // Content-Security-Policy lines, any case
        bool ownPolicy;
    };
    // A route that brings its own policy gets no second one. The lower-case name in the last case
    // does not count as that, so its line goes out beside the server's policy, which makes two.
    const Case cases[] = {
        {"/throws", "HTTP/1.1 500 Internal Server Error\r\n", 1, false},
        {"/split", "HTTP/1.1 500 Internal Server Error\r\n", 1, false},
        {"/policy", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Security-Policy: default-src 'self'\r\n", 1, true},
        // Only the exact name counts as the route's own policy.
        {"/other", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string answer =
            KestTest::request(port, std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(answer.starts_with(c.start)) << answer;
        EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
        int policies = 0;
        std::string lower = answer;
        // The cast to unsigned char matters because tolower is undefined for negative values other
        // than EOF.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        for (std::size_t at = lower.find("content-security-policy:"); at != std::string::npos;
             at = lower.find("content-security-policy:", at + 1))
            ++policies;
        EXPECT_EQ(policies, c.policies) << answer;
        // The word sandbox stands in the server's own policy and not in the route's, so its
        // absence shows that the route's policy was used alone.
        EXPECT_EQ(answer.find("sandbox") == std::string::npos, c.ownPolicy) << answer;
    }
    // The server goes on after a route threw.
    EXPECT_TRUE(KestTest::request(port, "GET /other HTTP/1.1\r\nHost: h\r\n\r\n").ends_with("ok"));
}
