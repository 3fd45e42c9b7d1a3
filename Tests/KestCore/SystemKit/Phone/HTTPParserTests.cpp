// test-label: phone-proto
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"
#include "Support/TestSupport.hpp"

#include <limits>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

HTTPParseResult parsed(const std::string& text) { return HTTPParser::parse(text); }

// Both a parsed head and a request for more bytes give an empty optional, so comparing the result
// with a status fails for either.
std::optional<int> rejected(const HTTPParseResult& result) {
    if (const auto* r = std::get_if<HTTPReject>(&result)) return r->status;
    return std::nullopt;
}

// Records a failure without stopping the test and returns an empty head, so the caller's later
// checks still run. Status 0 in the message means the parser wanted more bytes and did not refuse.
// The head is returned by value because the pointer refers into the local result.
HTTPRequestHead headOf(const std::string& text) {
    const HTTPParseResult result = HTTPParser::parse(text);
    const auto* head = std::get_if<HTTPRequestHead>(&result);
    if (!head) {
        ADD_FAILURE() << "no head for " << text.substr(0, 80) << " (status " << rejected(result).value_or(0) << ")";
        return {};
    }
    return *head;
}

// A head of exactly `total` bytes, blank line included, padded in one header.
std::string headOfSize(std::size_t total) {
    // The fixed parts take 23 and 4 bytes, so a total of 16384 leaves 16357 for padding. A total
    // below 27 would wrap the unsigned subtraction.
    const std::string start = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(total - start.size() - end.size(), 'p') + end;
}

std::string fixture(const std::string& name) { return KestTest::readText(fs::path(KEST_FIXTURES) / "Phone" / name); }

} // namespace

TEST(HTTPParser, SmallestHeadParses) {
    const HTTPRequestHead head = headOf("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.path, "/");
    EXPECT_TRUE(head.query.empty());
    EXPECT_TRUE(head.headers.empty());
    // 14 bytes of request line, 2 for its line end and 2 for the blank line.
    EXPECT_EQ(head.headLength, 18);
}

TEST(HTTPParser, HeadSizeIsBoundedWhateverFollows) {
    EXPECT_EQ(headOf(headOfSize(HTTPParser::maxHead)).headLength, 16384);
    // Body bytes after a head that fits do not count against it.
    EXPECT_EQ(headOf(headOfSize(HTTPParser::maxHead) + std::string(50000, 'b')).headLength, 16384);
    // The limit is inclusive: 16384 bytes pass and one more is refused with 431.
    EXPECT_EQ(rejected(parsed(headOfSize(HTTPParser::maxHead + 1))), 431);

    // These heads have no end yet. At 16383 bytes the parser still waits, since one more byte
    // could complete a head of allowed size; at 16384 without a blank line none can fit, so it
    // refuses. In the last check the blank line begins at offset 16381 and ends at 16385, one byte
    // too far.
    const std::string open = "GET / HTTP/1.1\r\nX-Pad: ";
    const std::string cut16383 = open + std::string(16383 - open.size(), 'p');
    EXPECT_TRUE(std::holds_alternative<HTTPNeedMore>(parsed(cut16383)));
    EXPECT_EQ(rejected(parsed(cut16383 + "p")), 431);
    EXPECT_EQ(rejected(parsed(cut16383 + "p" + std::string(100000, 'p'))), 431);
    // The blank line straddling the limit is outside it.
    EXPECT_EQ(rejected(parsed(open + std::string(16383 - open.size() - 2, 'p') + "\r\n\r\n")), 431);
}

TEST(HTTPParser, EarlierSearchesAreNotRepeatedWithTheSameResult) {
    // Fed one byte at a time, the blank line split over the calls.
    const std::string head = "GET /a HTTP/1.1\r\nHost: h:1\r\n\r\nbody";
    // The number of bytes earlier calls have already looked through. The parser cannot begin
    // exactly there: the four-byte end mark may have started up to three bytes before.
    std::size_t scanned = 0;
    std::optional<std::int64_t> length;
    // Stops at 30: 17 bytes for the request line, 11 for the Host line and 2 for the blank line.
    // At that call 29 bytes count as scanned and only the final line feed is new. The body bytes
    // are not offered at all.
    for (std::size_t n = 1; n <= head.size() && !length; ++n) {
        const HTTPParseResult result = HTTPParser::parse(std::string_view(head).substr(0, n), scanned);
        if (const auto* h = std::get_if<HTTPRequestHead>(&result)) length = h->headLength;
        else ASSERT_TRUE(std::holds_alternative<HTTPNeedMore>(result)) << n;
        scanned = n;
    }
    EXPECT_EQ(length, 30);
}

TEST(HTTPParser, RefusesMalformedRequestLinesAndHeaders) {
    struct Case {
        std::string head;
        int status;
    };
    // Exactly 4096 characters with the slash, the longest target accepted. The row that appends
    // one more letter must fail, and the check after the loop shows that this one passes.
    const std::string target4096 = "/" + std::string(4095, 'a');
    // Two bytes, one character each (U+00E9), so the limit counts characters.
    std::string wide4096 = "/";
    // Gives 4096 characters in 8191 bytes, so a limit counted in bytes would refuse it wrongly.
    for (int i = 0; i < 4095; ++i) wide4096 += "\xC3\xA9";
    // Each row breaks one rule in an otherwise complete head, so the answer cannot be a request
    // for more bytes. C3 28 is invalid UTF-8, because 28 is no continuation byte, and it is
    // refused both raw in a header and escaped in a path. 9223372036854775808 is one above the
    // largest signed 64-bit value. Repeated lengths are refused even when they agree.
    const Case cases[] = {
        {"get / HTTP/1.1\r\n\r\n", 400},
        {"PATCH / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET / http/1.1\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {" GET / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1 \r\n\r\n", 400},
        {"GET / HTTP/1.1 extra\r\n\r\n", 400},
        {"GET http://h/ HTTP/1.1\r\n\r\n", 400},
        {"OPTIONS * HTTP/1.1\r\n\r\n", 400},
        {"GET /a#b HTTP/1.1\r\n\r\n", 400},
        {"GET " + target4096 + "a HTTP/1.1\r\n\r\n", 400},
        {"GET " + wide4096 + "a HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n: value\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad\tName: v\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: \xC3\x28\r\n\r\n", 400},
        // Transfer-Encoding of any value, even beside a valid length.
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\ntransfer-encoding: identity\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: five\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", 400},
        {"GET /a%2 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%zz HTTP/1.1\r\n\r\n", 400},
        {"GET /%C3%28 HTTP/1.1\r\n\r\n", 400},
        {"GET /a%00b HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 60));
        EXPECT_EQ(rejected(parsed(c.head)), c.status);
    }
    // The accepted side of the length limit. The wide target also shows that raw non-ASCII
    // characters reach the path unchanged.
    EXPECT_EQ(headOf("GET " + target4096 + " HTTP/1.1\r\n\r\n").path.size(), 4096u);
    EXPECT_EQ(headOf("GET " + wide4096 + " HTTP/1.1\r\n\r\n").path, wide4096);
}

TEST(HTTPParser, ReadsPathsQueriesHeadersAndLengths) {
    // One head combines the lenient rules. A plus stays a plus in the path but means a space in
    // the query. The first x wins, and a part without a name is dropped. A broken escape in a
    // query value gives an empty value, while in the path it would refuse the request.
    const HTTPRequestHead head = headOf("POST /my%20files/a+b.txt?x=1&&=skip&x=2&flag&q=a+b%21&bad=%ZZ HTTP/1.0\r\n"
                                        "HOST:  phone.local:8080 \t\r\n"
                                        "X-Many: one\r\n"
                                        "x-many: two\r\n"
                                        "Content-Length: +0012\r\n"
                                        "\r\nbody bytes..");
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.version, "HTTP/1.0");
    EXPECT_EQ(head.path, "/my files/a+b.txt");
    EXPECT_EQ(head.query, (HTTPTextMap{{"x", "1"}, {"flag", ""}, {"q", "a b!"}, {"bad", ""}}));
    // Header names are stored in lower case and values lose the blanks around them. Repeated
    // headers are joined with a comma and a space in order of arrival.
    EXPECT_EQ(head.headers.at("host"), "phone.local:8080");
    EXPECT_EQ(head.headers.at("x-many"), "one, two");
    EXPECT_EQ(head.contentLength(), 12);
    // The expected length is counted from the raw text up to the blank line, so escapes count as
    // sent and the body is left out.
    EXPECT_EQ(head.headLength, static_cast<std::int64_t>(std::string_view(
        "POST /my%20files/a+b.txt?x=1&&=skip&x=2&flag&q=a+b%21&bad=%ZZ HTTP/1.0\r\nHOST:  phone.local:8080 \t\r\n"
        "X-Many: one\r\nx-many: two\r\nContent-Length: +0012\r\n\r\n").size()));
}

TEST(HTTPParser, QueryStringRules) {
    struct Case {
        const char* query;
        HTTPTextMap expected;
    };
    // Splitting comes before decoding, and only at the first equals sign, so "a=b=c" keeps "b=c".
    // In "k+e%79=v+%2B" the pluses become spaces, %79 becomes y and %2B stays a plus, so plus
    // signs must be replaced before escapes are decoded. A name that cannot be decoded drops its
    // pair; a value that cannot be decoded becomes empty.
    const Case cases[] = {
        {"", {}},
        {"a=1&a=2", {{"a", "1"}}},
        {"a", {{"a", ""}}},
        {"=v&&&b=", {{"b", ""}}},
        {"k+e%79=v+%2B", {{"k ey", "v +"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"%=1&x=%C3%28", {{"x", ""}}},
        {"name=%ED%95%9C", {{"name", "한"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(HTTPParser::parseQuery(c.query), c.expected);
    }
    // A question mark with nothing after it is accepted and counts as no query.
    EXPECT_TRUE(headOf("GET /x? HTTP/1.1\r\n\r\n").query.empty());
}

TEST(HTTPParser, ContentLengthReading) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> length;
    };
    // A sign is allowed if the result is not negative, so "-0" reads as 0. The largest signed
    // 64-bit value fits and the next one gives nothing, so overflow does not wrap.
    const Case cases[] = {
        {"0", 0}, {"+0012", 12}, {"-0", 0}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        HTTPRequestHead head;
        // Set directly on the head, without the parser, which would refuse several of these values
        // with 400 before `contentLength` could be asked.
        head.headers["content-length"] = c.value;
        EXPECT_EQ(head.contentLength(), c.length);
    }
    // An absent header gives the same empty result as an unreadable one. After a successful parse
    // it points to absence, because the parser refuses the unreadable values it is tested with.
    EXPECT_EQ(HTTPRequestHead{}.contentLength(), std::nullopt);
}

TEST(HTTPParser, CookiesAndUpgrades) {
    struct CookieCase {
        const char* header;
        HTTPTextMap expected;
    };
    // The first cookie of a name wins. Unlike in a query, an empty value drops the pair. Leading
    // equals signs are skipped, so "==a=b" gives a with value b, while "=novalue" has no separator
    // left and is dropped. Equals signs after the first separator belong to the value, as in
    // "x==".
    const CookieCase cookies[] = {
        {"kd_s=abc", {{"kd_s", "abc"}}},
        {"theme=dark; kd_s=abc; lang=ko", {{"theme", "dark"}, {"kd_s", "abc"}, {"lang", "ko"}}},
        {"kd_s=first; kd_s=second", {{"kd_s", "first"}}},
        {"=novalue; noequals; empty=; ;; ok=1", {{"ok", "1"}}},
        {"==a=b", {{"a", "b"}}},
        {"t=x==; u = spaced ", {{"t", "x=="}, {"u", "spaced"}}},
        {"blank= \t", {}},
    };
    for (const auto& c : cookies) {
        SCOPED_TRACE(c.header);
        HTTPRequestHead head;
        head.headers["cookie"] = c.header;
        EXPECT_EQ(head.cookies(), c.expected);
    }

    struct UpgradeCase {
        // A null pointer here or in the next field means the header is not sent at all, which
        // differs from sending it empty.
        const char* upgrade;
        const char* connection;
        bool upgrades;
    };
    // Both headers are needed. Connection is read as a comma-separated list whose entries are
    // trimmed of spaces and tabs and compared whole, ignoring case. That is why "upgradex" does
    // not count though it contains the word.
    const UpgradeCase upgrades[] = {
        {"websocket", "Upgrade", true},
        {"WebSocket", "keep-alive, UPGRADE", true},
        {"websocket", "keep-alive ,\tupgrade ", true},
        {"websocket", "upgradex", false},
        {"websocket", "keep-alive", false},
        {"h2c", "upgrade", false},
        {nullptr, "upgrade", false},
        {"websocket", nullptr, false},
    };
    for (const auto& c : upgrades) {
        SCOPED_TRACE(std::string(c.upgrade ? c.upgrade : "-") + " / " + (c.connection ? c.connection : "-"));
        HTTPRequestHead head;
        if (c.upgrade) head.headers["upgrade"] = c.upgrade;
        if (c.connection) head.headers["connection"] = c.connection;
        EXPECT_EQ(head.isWebSocketUpgrade(), c.upgrades);
    }
}

TEST(HTTPParser, ResponseHeadsCarryTheFixedHeaders) {
    // Compared as one whole text, so the order of the fixed headers and the closing blank line are
    // part of what is checked.
    EXPECT_EQ(HTTPParser::responseHead(204), "HTTP/1.1 204 No Content\r\n"
                                             "Cache-Control: no-store\r\n"
                                             "X-Content-Type-Options: nosniff\r\n"
                                             "X-Frame-Options: DENY\r\n"
                                             "Referrer-Policy: no-referrer\r\n"
                                             "Connection: close\r\n"
                                             "\r\n");
    // The caller's cache header takes the place of the fixed one although its case differs, and
    // keeps its own spelling. Headers from the caller come before the remaining fixed ones.
    EXPECT_EQ(HTTPParser::responseHead(418, {{"cache-CONTROL", "max-age=5"}, {"Content-Length", "99"}}, 3),
              "HTTP/1.1 418 Status\r\n"
              "cache-CONTROL: max-age=5\r\n"
              "Content-Length: 99\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "X-Frame-Options: DENY\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "Content-Length: 3\r\n"
              "Connection: close\r\n"
              "\r\n");
    // A Connection header from the caller suppresses the fixed "close", which would contradict the
    // switch to a WebSocket. The lower-case name in the last of these checks shows that case is
    // ignored there too.
    const std::string upgrade = HTTPParser::responseHead(101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
    EXPECT_EQ(upgrade.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(upgrade.starts_with("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"));
    EXPECT_EQ(HTTPParser::responseHead(200, {{"connection", "keep-alive"}}).find("close"), std::string::npos);

    // No outside text may split a head.
    const HTTPHeaders splitting[] = {
        {{"X-Name", "a\r\nSet-Cookie: kd_s=x"}},
        {{"X-Name", "a\nb"}},
        {{"X-Name", "a\rb"}},
        {{"X-Name", std::string("a\0b", 3)}},
        {{"X\r\nY", "v"}},
        {{std::string("X\0", 2), "v"}},
    };
    // A line break or NUL in a name or a value makes the call throw, so no head is produced from
    // such input. The NUL cases build their strings with an explicit length because a plain
    // literal would end at the NUL.
    for (const auto& headers : splitting) EXPECT_THROW(HTTPParser::responseHead(200, headers), std::invalid_argument);
}

TEST(HTTPParser, ReasonTable) {
    // The last three entries have no text of their own and fall back to "Status", so `reason`
    // accepts any of these numbers, even 0 and negative ones.
    const std::pair<int, const char*> table[] = {
        {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {204, "No Content"}, {302, "Found"},
        {303, "See Other"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {409, "Conflict"}, {413, "Payload Too Large"},
        {415, "Unsupported Media Type"}, {421, "Misdirected Request"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {503, "Service Unavailable"}, {507, "Insufficient Storage"}, {418, "Status"}, {0, "Status"}, {-1, "Status"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(HTTPParser::reason(status), text) << status;
}

TEST(OriginPolicy, HostAndOriginMustNameTheServer) {
    // The port is part of both texts, so a Host header with the right address but no port does not
    // match.
    const OriginPolicy policy{"192.168.1.20", 52100};
    EXPECT_EQ(policy.authority(), "192.168.1.20:52100");
    EXPECT_EQ(policy.origin(), "http://192.168.1.20:52100");
    struct Case {
        std::string method;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        bool upgrade;
        bool hostAllowed;
        bool originAllowed;
    };
    // The two checks are independent: a wrong host does not change the origin result. A missing
    // origin is accepted for a plain GET or HEAD but refused for a POST or an upgrade. An origin
    // that is sent must match even on a GET. Its scheme may differ in case, but a trailing slash,
    // "null", https or another port fails.
    const Case cases[] = {
        {"GET", "192.168.1.20:52100", std::nullopt, false, true, true},
        {"HEAD", "192.168.1.20:52100", std::nullopt, false, true, true},
        {"GET", "192.168.1.20", std::nullopt, false, false, true},
        {"GET", "mymac.local:52100", std::nullopt, false, false, true},
        {"GET", std::nullopt, std::nullopt, false, false, true},
        {"POST", "192.168.1.20:52100", std::nullopt, false, true, false},
        {"GET", "192.168.1.20:52100", std::nullopt, true, true, false},
        {"POST", "192.168.1.20:52100", "http://192.168.1.20:52100", false, true, true},
        {"GET", "192.168.1.20:52100", "HTTP://192.168.1.20:52100", true, true, true},
        {"POST", "192.168.1.20:52100", "http://192.168.1.20:52100/", false, true, false},
        {"POST", "192.168.1.20:52100", "null", false, true, false},
        {"GET", "192.168.1.20:52100", "https://192.168.1.20:52100", false, true, false},
        {"GET", "192.168.1.20:52100", "http://192.168.1.20:52101", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.host.value_or("-") + " " + c.origin.value_or("-"));
        HTTPRequestHead head;
        head.method = c.method;
        if (c.host) head.headers["host"] = *c.host;
        if (c.origin) head.headers["origin"] = *c.origin;
        // Both headers are set because `isWebSocketUpgrade` needs the pair; one alone would leave
        // this an ordinary GET, for which a missing origin is accepted.
        if (c.upgrade) {
            head.headers["upgrade"] = "websocket";
            head.headers["connection"] = "Upgrade";
        }
        EXPECT_EQ(policy.hostAllowed(head), c.hostAllowed);
        EXPECT_EQ(policy.originAllowed(head), c.originAllowed);
    }
    // The configured name has capitals and the header has none, so the comparison must ignore case
    // on the policy's side too.
    const OriginPolicy named{"MyMac.Local", 80};
    HTTPRequestHead head;
    head.headers["host"] = "mymac.local:80";
    EXPECT_TRUE(named.hostAllowed(head));
}

TEST(HTTPParser, RealClientsHeadsParse) {
    struct Case {
        const char* file;
        // Must be the port that the captured head names in its Host header, because the policy
        // below is built from it and has to accept the request.
        std::uint16_t port;
        const char* method;
        const char* path;
        HTTPTextMap query;
        bool upgrade;
        bool allowed;
    };
    const Case cases[] = {
        {"curl-get.head", 18931, "GET", "/api/files", {{"path", "Photos/2026"}, {"sort", "name"}}, false, true},
        {"curl-post.head", 18931, "POST", "/api/pair", {}, false, true},
        {"chromium-page.head", 18931, "GET", "/page", {}, false, true},
        {"chromium-websocket.head", 18931, "GET", "/ws", {}, true, true},
        {"python-websocket.head", 18932, "GET", "/ws", {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = fixture(c.file);
        // Stops the test at a missing or empty fixture, so it is not mistaken for a parser
        // failure.
        ASSERT_FALSE(bytes.empty());
        // The added bytes stand for data that arrives right behind the head. The length check
        // below then shows that the parser ends exactly where the fixture does.
        const HTTPRequestHead head = headOf(bytes + "after");
        EXPECT_EQ(head.method, c.method);
        EXPECT_EQ(head.path, c.path);
        EXPECT_EQ(head.query, c.query);
        EXPECT_EQ(head.headLength, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(head.isWebSocketUpgrade(), c.upgrade);
        const OriginPolicy policy{"127.0.0.1", c.port};
        EXPECT_EQ(policy.hostAllowed(head) && policy.originAllowed(head), c.allowed);
        // `header` returns a pointer that is null when the header is absent, so it is tested here
        // only for the clients that ask for an upgrade.
        if (c.upgrade) {
            EXPECT_NE(head.header("sec-websocket-key"), nullptr);
        }
    }
    EXPECT_EQ(headOf(fixture("curl-post.head")).contentLength(), 30);
    EXPECT_EQ(headOf(fixture("python-websocket.head")).cookies().at("kd_s"), "abc");
    // Chromium asks for a compression extension the server never grants.
    EXPECT_EQ(*headOf(fixture("chromium-websocket.head")).header("sec-websocket-extensions"),
              "permessage-deflate; client_max_window_bits");
}
