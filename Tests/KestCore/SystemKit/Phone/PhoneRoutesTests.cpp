// test-label: phone-http
// The phone's routes as a phone's browser meets them: phone-testd --routes (KEST_PHONE_TESTD)
// over loopback, with raw requests where the exact bytes matter and curl for the cookie jar.
#include "Support/PhoneDaemon.hpp"

#include <future>
#include <regex>

using namespace KestTest;
using KestCore::Json;

namespace {

using Answer = HTTPAnswer;
constexpr auto split = splitAnswer;

// Starts unpaired, so each test decides when to pair and passes the token along itself. post()
// adds the server's own Origin, which a POST needs; get() and ask() add none.
class Phone {
public:
    explicit Phone(std::vector<std::string> options = {}) : daemon(withRoutes(std::move(options))) {}

    std::string host() const { return "127.0.0.1:" + std::to_string(daemon.port()); }
    std::string origin() const { return "http://" + host(); }

    // One request; Host is ours unless `headers` brings its own lines.
    Answer ask(const std::string& method, const std::string& path, const std::string& headers = {},
               const std::string& body = {}, const char* from = "127.0.0.1") const {
        std::string text = method + " " + path + " HTTP/1.1\r\n";
        // A Host line in headers, even an empty one or two of them, replaces the default, which is
        // how a test sends a wrong Host. The search is case-sensitive: "host:" would end up next
        // to ours.
        if (headers.find("Host:") == std::string::npos) text += "Host: " + host() + "\r\n";
        text += headers;
        if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += "\r\n" + body;
        return split(request(daemon.port(), text, from));
    }
    Answer post(const std::string& path, const std::string& body, const std::string& cookie = {},
                const char* from = "127.0.0.1") const {
        std::string headers = "Origin: " + origin() + "\r\n";
        if (!cookie.empty()) headers += "Cookie: kd_s=" + cookie + "\r\n";
        return ask("POST", path, headers, body, from);
    }
    Answer get(const std::string& path, const std::string& cookie = {}) const {
        return ask("GET", path, cookie.empty() ? std::string() : "Cookie: kd_s=" + cookie + "\r\n");
    }
    // The PIN of now: a pairing renews it.
    std::string pin() {
        daemon.command("pin");
        // Reads until the answer to the command, a line with "pin" but no "event". What comes
        // before it is thrown away, so events printed earlier are gone for later checks: read them
        // before calling pin() or pair(). A null line ends the search with an empty PIN.
        for (Json line = daemon.next(); !line.is_null(); line = daemon.next())
            if (line.contains("pin") && !line.contains("event")) return line["pin"].get<std::string>();
        return {};
    }
    // The session token of a PIN pairing (empty when refused), with that user agent.
    std::string pair(const char* from = "127.0.0.1", const std::string& agent = {}) {
        std::string headers = "Origin: " + origin() + "\r\n";
        if (!agent.empty()) headers += "User-Agent: " + agent + "\r\n";
        // pin() fetches the current PIN while the arguments are built, so pairing works repeatedly
        // though each success renews it.
        const Answer answer = ask("POST", "/api/pair", headers, "pin=" + pin(), from);
        const std::string cookie = answer.header("Set-Cookie");
        if (!cookie.starts_with("kd_s=")) return {};
        return cookie.substr(5, cookie.find(';') - 5);
    }

    PhoneDaemon daemon;

private:
    static std::vector<std::string> withRoutes(std::vector<std::string> options) {
        options.insert(options.begin(), "--routes");
        return options;
    }
};

std::vector<std::string> nonces(const std::string& text) {
    std::vector<std::string> out;
    // Matches both spellings: 'nonce-abc' in a policy and nonce="abc" in an element each yield
    // abc. The closing quote isn't in the character class and ends the match.
    static const std::regex nonce("nonce[-=]\"?([A-Za-z0-9_-]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), nonce), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

} // namespace

TEST(PhoneRoutes, EachPageHasANonceOfItsOwnInItsElementsAndItsPolicy) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    KEST_REQUIRE_PROGRAM("curl");
    std::set<std::string> seen;
    for (int i = 0; i < 2; ++i) {
        const auto got = runShell("curl -si " + phone.origin() + "/");
        ASSERT_EQ(got.status, 0);
        const Answer page = split(got.out);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
        const auto inHeader = nonces(page.header("Content-Security-Policy"));
        const auto inBody = nonces(page.body);
        // The policy names it twice, for scripts and for styles, and the page carries it on two
        // elements; all four must be the same value.
        ASSERT_EQ(inHeader.size(), 2u) << page.head;
        ASSERT_EQ(inBody.size(), 2u);
        EXPECT_EQ(inHeader[0].size(), 22u);
        for (const auto& nonce : {inHeader[1], inBody[0], inBody[1]}) EXPECT_EQ(nonce, inHeader[0]);
        EXPECT_EQ(page.header("Content-Security-Policy"),
                  "default-src 'none'; script-src 'nonce-" + inHeader[0] + "'; style-src 'nonce-" + inHeader[0] +
                      "'; img-src 'self' data:; media-src 'self'; connect-src 'self' ws://" + phone.host() +
                      "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
        seen.insert(inHeader[0]);
    }
    // Two loads, two values: a nonce made once at the start would leave one element in the set.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(PhoneRoutes, RequestsNotMeantForThisServerAreTurnedAwayBeforeAnyRoute) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const std::string port = std::to_string(phone.daemon.port());
    const std::string ours = "Origin: " + phone.origin() + "\r\n";
    // A wrong Host gives 421, a wrong Origin 403, a missing session 401. The socket without an
    // Origin is unpaired as well and gets 403, so the origin is judged first. A GET may lack an
    // Origin but not bring a foreign one; a POST needs exactly one, so even ours sent twice is
    // refused.
    struct Case {
        const char* what;
        std::string method, path, headers;
        int status;
        std::string body;
    } cases[] = {
        {"another host", "GET", "/", "Host: evil.example:" + port + "\r\n", 421, "Misdirected"},
        {"another port", "GET", "/", "Host: 127.0.0.1:1\r\n", 421, "Misdirected"},
        {"no port", "GET", "/", "Host: 127.0.0.1\r\n", 421, "Misdirected"},
        {"no host", "GET", "/", "Host:\r\n", 421, "Misdirected"},
        {"two hosts", "GET", "/", "Host: 127.0.0.1:" + port + "\r\nHost: 127.0.0.1:" + port + "\r\n", 421,
         "Misdirected"},
        {"a post without origin", "POST", "/api/pair", "", 403, "Forbidden origin"},
        {"a form post from no-referrer", "POST", "/api/pair", "Origin: null\r\n", 403, "Forbidden origin"},
        {"a foreign origin", "GET", "/", "Origin: http://evil.example\r\n", 403, "Forbidden origin"},
        {"two origins", "POST", "/api/pair", ours + ours, 403, "Forbidden origin"},
        {"a socket without origin", "GET", "/ws",
         "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", 403,
         "Forbidden origin"},
        // Its length, not its body.
        {"a head unpaired", "HEAD", "/", "", 401, ""},
        {"the files unpaired", "GET", "/api/files?path=", "", 401, R"({"error":"unpaired"})"},
        {"a text unpaired", "POST", "/api/text", ours, 401, R"({"error":"unpaired"})"},
        {"a socket unpaired", "GET", "/ws",
         ours + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", 401,
         R"({"error":"unpaired"})"},
        {"the icon", "GET", "/favicon.ico", "", 204, ""},
    };
    for (const auto& c : cases) {
        const Answer answer = phone.ask(c.method, c.path, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head;
        EXPECT_EQ(answer.body, c.body) << c.what;
        if (c.status == 421 || c.status == 403) {
            EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << c.what;
        }
    }
    // /api/me is open to an unpaired browser: it says so instead of answering 401, and gives the
    // PIN's length.
    const Answer me = phone.get("/api/me");
    EXPECT_EQ(me.json(), (Json{{"paired", false}, {"name", ""}, {"pinLength", 6}}));
}

TEST(PhoneRoutes, APinPairingSetsTheSessionCookieTheBrowserKeeps) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    KEST_REQUIRE_PROGRAM("curl");
    TempFolder folder;
    const std::string jar = quoted(folder.path() / "J");
    // -d makes this a POST, -c saves the cookie to the jar, and the later calls send it back with
    // -b.
    const auto paired = runShell("curl -si -H 'Origin: " + phone.origin() + "' -d pin=" + phone.daemon.pin() + " -c " +
                                 jar + " " + phone.origin() + "/api/pair");
    const Answer answer = split(paired.out);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    // regex_match has to cover the whole header, so an added or missing attribute fails too. The
    // token has 43 characters; 43200 seconds are 12 hours.
    EXPECT_TRUE(std::regex_match(answer.header("Set-Cookie"),
                                 std::regex("kd_s=[A-Za-z0-9_-]{43}; Path=/; HttpOnly; SameSite=Strict; Max-Age=43200")))
        << answer.header("Set-Cookie");
    const Json devices = phone.daemon.event("devicesChanged");
    ASSERT_EQ(devices["devices"].size(), 1u);
    EXPECT_EQ(devices["devices"][0]["name"], "Browser");
    const auto me = runShell("curl -s -b " + jar + " " + phone.origin() + "/api/me");
    EXPECT_EQ(KestCore::JsonText::parse(me.out), (Json{{"paired", true}, {"name", "Browser"}, {"pinLength", 6}}));
    // A path that only names /api/me once resolved is no route.
    const auto dotted = runShell("curl -s -o /dev/null -w '%{http_code}' --path-as-is -b " + jar + " " +
                                 phone.origin() + "/api/../api/me");
    EXPECT_EQ(dotted.out, "404");
    // With a session a HEAD for the page is an unknown route and gets 404; without one the same
    // request gets 401.
    EXPECT_EQ(split(runShell("curl -sI -b " + jar + " " + phone.origin() + "/").out).status, 404);
    EXPECT_EQ(split(runShell("curl -si -b " + jar + " " + phone.origin() + "/api/files/").out).body, "Not found");
}

TEST(PhoneRoutes, DevicesAreNamedFromTheirUserAgent) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    // Some agents name several systems, which fixes the word that wins: iPad over Macintosh,
    // Android over Windows. The match is case-sensitive, so the last one, all in lower case, falls
    // back to "Browser".
    struct Case {
        const char* agent;
        const char* name;
    } cases[] = {
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Mobile/15E148", "iPhone"},
        {"Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X; Macintosh)", "iPad"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8; Windows)", "Android"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "Mac"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"},
        {"mozilla/5.0 (iphone; android; windows)", "Browser"},
    };
    for (const auto& c : cases) {
        const std::string token = phone.pair("127.0.0.1", c.agent);
        ASSERT_FALSE(token.empty()) << c.agent;
        EXPECT_EQ(phone.get("/api/me", token).json()["name"], c.name) << c.agent;
        // Logging out frees the place again. The list holds five devices and there are six cases,
        // so without this the last pairing would be refused.
        EXPECT_EQ(phone.post("/api/logout", "", token).status, 200);
    }
}

TEST(PhoneRoutes, WrongPinsCountDownThenLockTheAddressOut) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    // Chosen to differ from the real PIN, which could by chance be the first choice.
    const std::string wrong = phone.daemon.pin() == "000000" ? "111111" : "000000";
    // Four wrong attempts leave 4, 3, 2 and 1; the fifth doesn't report 0 remaining but brings the
    // lock itself, with 429.
    for (int remaining = 4; remaining >= 1; --remaining) {
        const Answer answer = phone.post("/api/pair", "pin=" + wrong);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.json(), (Json{{"error", "pin"}, {"remaining", remaining}}));
    }
    const Answer locked = phone.post("/api/pair", "pin=" + wrong);
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.json()["error"], "locked");
    // The lock lasts 60 seconds; 59 is let through in case one ticks by before the answer is made.
    EXPECT_GE(locked.json()["seconds"].get<int>(), 59);
    EXPECT_LE(locked.json()["seconds"].get<int>(), 60);
    // Even the right PIN waits out the lock; another address does not.
    EXPECT_EQ(phone.post("/api/pair", "pin=" + phone.pin()).status, 429);
    // An empty body is a wrong PIN, not a crash or a pairing.
    EXPECT_EQ(phone.post("/api/pair", "", {}, "127.0.0.2").json(), (Json{{"error", "pin"}, {"remaining", 4}}));
    EXPECT_FALSE(phone.pair("127.0.0.2").empty());
}

TEST(PhoneRoutes, BodiesOverTheirLimitAreRefusedFromTheDeclaredLengthAlone) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const std::string token = phone.pair();
    ASSERT_FALSE(token.empty());
    struct Case {
        const char* path;
        // Each is one byte over: 1024 + 1 for a PIN and 262144 + 1, or 256 KiB and a byte, for
        // texts. The next test shows that 262144 itself still passes.
        std::size_t length;
    } cases[] = {{"/api/pair", 1025}, {"/api/text", 262145}, {"/api/clipboard", 262145}};
    for (const auto& c : cases) {
        // The head alone: an answer that waited for the body would never come before the head timeout.
        const std::string head = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: " + phone.host() +
                                 "\r\nOrigin: " + phone.origin() + "\r\nCookie: kd_s=" + token +
                                 "\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n";
        // Sent with request() directly, since ask() takes the length from the body and couldn't
        // declare more than it sends.
        const Answer answer = split(request(phone.daemon.port(), head));
        EXPECT_EQ(answer.status, 413) << c.path;
        EXPECT_EQ(answer.body, "Too large") << c.path;
    }
}

TEST(PhoneRoutes, TextsReachTheComputerAndEveryPhoneClipboardTextsOnlyTheComputer) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const std::string token = phone.pair("127.0.0.1", "Mozilla/5.0 (Linux; Android 14)");
    ASSERT_FALSE(token.empty());
    std::string largest(262144, 'a');
    // Three letters are swapped for one three-byte character, so the text stays at 262144 bytes,
    // the most allowed, though it has just 262142 characters.
    largest.replace(0, 3, "\xED\x95\x9C"); // 한, whole bytes
    struct Case {
        const char* what;
        // In the table the literal "a\xFF" "b" is split, as \xFFb would be read as one hex escape.
        // FF never occurs in UTF-8; it arrives as U+FFFD, the bytes EF BF BD.
        std::string path, body;
        int status;
        std::string event, text; // the event the computer gets, if any
    } cases[] = {
        {"the largest text", "/api/text", largest, 200, "message", largest},
        {"spaces kept", "/api/text", "  two words \n", 200, "message", "  two words \n"},
        {"broken bytes replaced", "/api/text", "a\xFF" "b", 200, "message", "a\xEF\xBF\xBD" "b"},
        {"empty", "/api/text", "", 400, "", ""},
        {"a clipboard text", "/api/clipboard", "secret-ish", 200, "clipboard", "secret-ish"},
        {"an empty clipboard text", "/api/clipboard", "", 400, "", ""},
    };
    for (const auto& c : cases) {
        // The daemon prints the event before it answers, and a 256 KiB line fills its pipe:
        // the request runs beside the reading.
        auto asked = std::async(std::launch::async, [&] { return phone.post(c.path, c.body, token); });
        if (!c.event.empty()) {
            EXPECT_EQ(phone.daemon.event(c.event), (Json{{"event", c.event}, {"from", "Android"}, {"text", c.text}}))
                << c.what;
        }
        const Answer answer = asked.get();
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.status == 200 ? R"({"ok":true})" : "Empty") << c.what;
        // Nothing else reached the computer: no second event, no message for a clipboard text.
        for (const auto& line : phone.daemon.sync()) ADD_FAILURE() << c.what << ": " << line.dump();
    }
}

TEST(PhoneRoutes, ClipboardTextsAreRefusedWhenTheComputerTakesNone) {
    Phone phone({"--no-clipboard"});
    ASSERT_TRUE(phone.daemon.running());
    const std::string token = phone.pair();
    const Answer answer = phone.post("/api/clipboard", "hello", token);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.json(), (Json{{"error", "disabled"}}));
    // The option switches off the clipboard alone; plain texts from the same session still go
    // through.
    EXPECT_EQ(phone.post("/api/text", "hello", token).status, 200);
}

TEST(PhoneRoutes, TheLinkPairsWithItsSecretOnlyAndLandsOnThePage) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    // One character too many must not pair. The answer looks like that to a good link, with the
    // same 303 and Location, except for the missing cookie.
    const Answer wrong = phone.get("/p/" + phone.daemon.secret() + "x");
    EXPECT_EQ(wrong.status, 303);
    EXPECT_EQ(wrong.header("Location"), "/");
    EXPECT_EQ(wrong.header("Set-Cookie"), "");
    EXPECT_EQ(wrong.body, "");
    const Answer right = phone.get("/p/" + phone.daemon.secret());
    EXPECT_EQ(right.status, 303);
    EXPECT_EQ(right.header("Location"), "/");
    EXPECT_TRUE(right.head.find("Location: /\r\nSet-Cookie: kd_s=") != std::string::npos) << right.head;
    const std::string cookie = right.header("Set-Cookie");
    const std::string token = cookie.substr(5, cookie.find(';') - 5);
    EXPECT_EQ(phone.get("/api/me", token).json()["paired"], true);
    // A post to the link is no pairing.
    EXPECT_EQ(phone.post("/p/" + phone.daemon.secret(), "").status, 401);
}

TEST(PhoneRoutes, ASixthDeviceFindsTheListFull) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(phone.pair().empty()) << i;
    // The PIN is right and freshly fetched, so the 409 comes from the full list alone; the link
    // with its good secret gives no cookie either.
    const Answer sixth = phone.post("/api/pair", "pin=" + phone.pin());
    EXPECT_EQ(sixth.status, 409);
    EXPECT_EQ(sixth.json(), (Json{{"error", "full"}}));
    EXPECT_EQ(phone.get("/p/" + phone.daemon.secret()).header("Set-Cookie"), "");
}

TEST(PhoneRoutes, LogoutEndsTheSessionAndClosesThatPhonesSockets) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    const std::string leaving = phone.pair(), staying = phone.pair();
    ASSERT_FALSE(leaving.empty());
    ASSERT_FALSE(staying.empty());
    TempFolder folder;
    // Two sockets, one per device; one text from the staying phone, then the leaving phone logs
    // out; the staying one must get a second text, the leaving one only an end.
    const auto script = folder.write("sockets.py", R"(import sys, json, urllib.request, websocket
port, leaving, staying = int(sys.argv[1]), sys.argv[2], sys.argv[3]
origin = 'http://127.0.0.1:%d' % port
def socket(token):
    ws = websocket.create_connection('ws://127.0.0.1:%d/ws' % port, origin=origin, cookie='kd_s=' + token, timeout=20)
    assert json.loads(ws.recv())['type'] == 'history'
    return ws
def post(path, token, body):
    r = urllib.request.Request(origin + path, data=body.encode(), headers={'Origin': origin, 'Cookie': 'kd_s=' + token})
    try:
        return urllib.request.urlopen(r).status
    except urllib.error.HTTPError as e:
        return e.code
a, b = socket(leaving), socket(staying)
print('first', post('/api/text', staying, 'one'))
print('a', json.loads(a.recv())['text'], 'b', json.loads(b.recv())['text'])
print('logout', post('/api/logout', leaving, ''))
print('after', post('/api/text', leaving, 'gone'))
print('second', post('/api/text', staying, 'two'))
print('b', json.loads(b.recv())['text'])
try:
    got = a.recv()
    print('a got', repr(got))
except Exception as e:
    print('a ended')
)");
    const auto out = runShell("/usr/bin/python3 " + quoted(script) + " " + std::to_string(phone.daemon.port()) + " " +
                              leaving + " " + staying + " 2>&1");
    // The first text reaches both phones, its sender included. After the logout the old token gets
    // 401, b still receives the second text, and "a ended" means that recv() raised instead of
    // returning something.
    EXPECT_EQ(out.out, "first 200\na one b one\nlogout 200\nafter 401\nsecond 200\nb two\na ended\n");
    std::vector<std::size_t> counts;
    for (const auto& line : phone.daemon.sync())
        if (line.value("event", "") == "devicesChanged") counts.push_back(line["devices"].size());
    // The list of one device from the first pairing is missing because pair() for the second phone
    // read it away while looking for its PIN. What remains is 2 after the second pairing and 1
    // after the logout.
    EXPECT_EQ(counts, (std::vector<std::size_t>{2, 1}));
    const Answer again = phone.post("/api/logout", "", leaving);
    EXPECT_EQ(again.status, 401);
}

TEST(PhoneRoutes, LogoutClearsTheCookie) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const std::string token = phone.pair();
    const Answer answer = phone.post("/api/logout", "", token);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    // Name and Path have to match those of the pairing cookie, or the browser would keep the old
    // one beside this; Max-Age=0 makes it drop the cookie at once.
    EXPECT_EQ(answer.header("Set-Cookie"), "kd_s=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    // The session is gone on the server too: the old token, sent again, counts for nothing.
    EXPECT_EQ(phone.get("/api/me", token).json()["paired"], false);
}
