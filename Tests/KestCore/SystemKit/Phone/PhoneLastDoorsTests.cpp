// test-label: last-doors
// What a hostile neighbour tries on the phone link from other loopback addresses: every
// place taken by strangers, PIN guesses from many addresses, malformed socket frames, HEAD,
// uploads deeper than the folder's ZIP reaches. Against phone-testd (KEST_PHONE_TESTD).
#include "KestCore/SystemKit/Phone/PairingManager.hpp"
#include "KestCore/SystemKit/Phone/WebSocket.hpp"
#include "Support/PhoneDaemon.hpp"

#include <algorithm>
#include <fstream>

using namespace KestTest;
using KestCore::Json;
namespace WS = KestCore::WebSocket;

namespace {

// Host and Origin are both built from this text, port included, so the two headers of a request
// agree.
std::string host(const PhoneDaemon& daemon) { return "127.0.0.1:" + std::to_string(daemon.port()); }

// A request of the phone's own page, from `from`, with the session cookie when given.
std::string phoneRequest(const PhoneDaemon& daemon, const std::string& method, const std::string& target,
                         const std::string& token = {}, const std::string& body = {}) {
    // Origin goes out with GET as well as POST, and the empty line that ends the head is added
    // only at the return, after the optional headers.
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host(daemon) + "\r\nOrigin: http://" +
                       host(daemon) + "\r\n";
    if (!token.empty()) text += "Cookie: kd_s=" + token + "\r\n";
    // A POST states its length even when the body is empty, as 0, so the server knows where the
    // request ends. For other methods no length is written, so a body should be passed with POST
    // only.
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string cookieOf(const HTTPAnswer& answer) {
    const std::string cookie = answer.header("Set-Cookie");
    // For "kd_s=abc; Path=/" the semicolon is at 8, so three characters are taken from position 5:
    // "abc". Without a semicolon the count is huge and substr stops at the end of the text.
    // Another cookie name gives an empty string, which the callers test for.
    return cookie.starts_with("kd_s=") ? cookie.substr(5, cookie.find(';') - 5) : std::string();
}

} // namespace

TEST(PhoneLastDoors, StrangersHoldingEveryPlaceDoNotKeepAPairedPhoneOut) {
    struct Case {
        const char* what;
        std::string held; // what each of the 48 strangers sends, and then nothing more
    };
    // The @ stands for the host and port, which are known only once the daemon of the case is
    // running.
    const Case cases[] = {
        {"half-sent heads", "GET / HTTP/1.1\r\nHost: 127"},
        // A head whose body never comes holds its place as long.
        {"bodies that never come", "POST /api/pair HTTP/1.1\r\nHost: @\r\nOrigin: http://@\r\nContent-Length: 900\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new daemon for each case, so the places and pairings of one do not carry over to the
        // next.
        PhoneDaemon daemon({"--routes"});
        ASSERT_TRUE(daemon.running());
        std::string held = c.held;
        // The search starts from the front again after each replacement. It ends because the
        // inserted text holds only digits, dots and a colon, never another @.
        for (std::size_t at = held.find('@'); at != std::string::npos; at = held.find('@'))
            held.replace(at, 1, host(daemon));
        std::vector<int> strangers;
        // Sixteen is as many as one address may hold, so it takes three addresses to fill the 48
        // places.
        for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
            for (int i = 0; i < 16; ++i) {
                strangers.push_back(connectLoopback(daemon.port(), from));
                ASSERT_GE(strangers.back(), 0);
                ASSERT_TRUE(sendAll(strangers.back(), held));
            }
        daemon.sync();

        // A phone on a fourth address pairs, and then lists its files.
        const HTTPAnswer paired =
            splitAnswer(request(daemon.port(), phoneRequest(daemon, "POST", "/api/pair", {}, "pin=" + daemon.pin()),
                                "127.0.0.4"));
        EXPECT_EQ(paired.status, 200) << paired.head;
        // The token from the pairing answer is the phone's only credential in the steps below.
        // Without it the listing and the socket would test nothing, so the case ends here if it is
        // empty.
        const std::string token = cookieOf(paired);
        ASSERT_FALSE(token.empty());
        const HTTPAnswer listed =
            splitAnswer(request(daemon.port(), phoneRequest(daemon, "GET", "/api/files?path=", token), "127.0.0.4"));
        EXPECT_EQ(listed.status, 200) << listed.head;
        // An empty path asks for the top of the shared folder. The default "?" makes an answer
        // without the field fail instead of passing as empty.
        EXPECT_EQ(listed.json().value("path", "?"), "");

        // Its socket is one of the paired devices' own places: 48 more strangers do not push it out.
        const int socket = connectLoopback(daemon.port(), "127.0.0.4");
        sendAll(socket, "GET /ws HTTP/1.1\r\nHost: " + host(daemon) + "\r\nOrigin: http://" + host(daemon) +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: kd_s=" + token + "\r\n\r\n");
        const std::string opened = "HTTP/1.1 101";
        std::string first(opened.size(), '\0');
        // MSG_WAITALL waits for the full 12 bytes even if they arrive in pieces. The rest of the
        // head stays unread and is taken by readToEnd below, where only the ending matters.
        ASSERT_EQ(::recv(socket, first.data(), first.size(), MSG_WAITALL), static_cast<ssize_t>(first.size()));
        EXPECT_EQ(first, opened);
        // These are addresses not used so far, so the limit of sixteen per address does not turn
        // them away before they compete for places.
        for (const char* from : {"127.0.0.6", "127.0.0.7", "127.0.0.8"})
            for (int i = 0; i < 16; ++i) {
                strangers.push_back(connectLoopback(daemon.port(), from));
                sendAll(strangers.back(), held);
            }
        daemon.sync();
        // A client's frames must be masked. The close makes the server answer and end the
        // connection, which lets readToEnd return.
        sendAll(socket, WS::encode(WS::Opcode::close, "", WS::Mask{1, 2, 3, 4}));
        // An empty close from the server is the two bytes 88 00. The length is given because a
        // plain literal would stop at the zero byte and compare only 88.
        EXPECT_TRUE(readToEnd(socket).ends_with(std::string("\x88\x00", 2))) << "the socket was still open";
        ::close(socket);
        // The strangers stay open until here, so their places were taken during the whole
        // exchange.
        for (int fd : strangers) ::close(fd);
    }
}

TEST(PhoneLastDoors, WrongPINsFromManyAddressesEndThePINAndPauseTheGuessing) {
    PhoneDaemon daemon({"--routes"});
    ASSERT_TRUE(daemon.running());
    const std::string pin = daemon.pin();
    // The guess is fixed before the loop and differs from the PIN shown at the start, so none of
    // the first guesses can pair by chance.
    const std::string wrong = pin == "000000" ? "000001" : "000000";
    int compared = 0, paused = 0;
    // A hundred addresses, each well inside its own five tries.
    for (int i = 0; i < 100; ++i) {
        const std::string from = "127.0.1." + std::to_string(i + 1);
        const HTTPAnswer answer =
            splitAnswer(request(daemon.port(), phoneRequest(daemon, "POST", "/api/pair", {}, "pin=" + wrong), from.c_str()));
        // 403 means the PIN was compared and found wrong, 429 that the guess was turned away by
        // the pause. Another status is reported as a failure with its text.
        if (answer.status == 403) ++compared;
        else if (answer.status == 429) ++paused;
        else ADD_FAILURE() << answer.head << answer.body;
    }
    // Built only to read the default limit, so the test follows that value if it changes.
    const KestCore::PairingManager defaults(KestCore::PhoneClock::now());
    // An upper bound and not an exact count, because the guess that reaches the limit is itself
    // answered with the pause.
    EXPECT_LE(compared, defaults.maxPINFailures) << "guesses compared across all addresses";
    EXPECT_EQ(compared + paused, 100);
    const std::vector<Json> said = daemon.sync();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const Json& line) { return line.value("event", "") == "pinReplaced"; }))
        << "the connect window hears of the new PIN";
    // The PIN shown before is no longer the one in force.
    daemon.command("pin");
    const Json now = daemon.next();
    // The old PIN is also the default, so an answer without the field fails the check.
    EXPECT_NE(now.value("pin", pin), pin);
}

TEST(PhoneLastDoors, MalformedFramesCloseTheSocketWithTheRFCsCodes) {
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const std::string token = pairByPIN(daemon.port(), daemon.pin());
    ASSERT_FALSE(token.empty());
    const WS::Mask mask{0x37, 0xfa, 0x21, 0x3d};
    const auto frame = [&](WS::Opcode opcode, const std::string& payload, bool fin = true) {
        std::string bytes = WS::encode(opcode, payload, mask);
        // Clears the top bit of the first byte, the FIN flag: a text frame's 81 becomes 01. The
        // mask covers only the payload, so the header can be changed after encoding.
        if (!fin) bytes[0] = static_cast<char>(bytes[0] & 0x7F);
        return bytes;
    };
    // Byte by byte: 88 is a final close frame, 02 the payload length, then the code with its high
    // byte first. 03 ea is 3 × 256 + 234 = 1002 and 03 ef is 1007.
    const std::string protocolError = "\x88\x02\x03\xea", invalidData = "\x88\x02\x03\xef";
    const std::string emptyClose("\x88\x00", 2);
    // Ends the sound traffic, which gives the server no other cause to close. Without it the read
    // would wait for the time limit.
    const std::string normalClose = frame(WS::Opcode::close, WS::closePayload(1000));
    struct Case {
        const char* what;
        std::string sent;
        std::string endsWith;
    };
    // ea b0 are the first two bytes of a three-byte character. A following 80 completes it, even
    // with a ping in between, while "!" cannot. The answer is compared by its ending because the
    // handshake, and in the ping case a pong, come before the close frame.
    const Case cases[] = {
        {"a continuation with no message begun", frame(WS::Opcode::continuation, "x"), protocolError},
        {"a text frame inside a fragmented one",
         frame(WS::Opcode::text, "a", false) + frame(WS::Opcode::text, "b"), protocolError},
        {"a binary frame inside a fragmented text", frame(WS::Opcode::text, "a", false) + frame(WS::Opcode::binary, "b"),
         protocolError},
        {"text that is not UTF-8", frame(WS::Opcode::text, "a\xff"), invalidData},
        {"a character cut and never finished",
         frame(WS::Opcode::text, "\xea\xb0", false) + frame(WS::Opcode::continuation, "!"), invalidData},
        {"a close with code 999", frame(WS::Opcode::close, WS::closePayload(999)), protocolError},
        {"a close with code 1005, which no one may send", frame(WS::Opcode::close, WS::closePayload(1005)),
         protocolError},
        {"a close with one byte", frame(WS::Opcode::close, "\x03"), protocolError},
        {"a close whose reason is not UTF-8", frame(WS::Opcode::close, WS::closePayload(1000) + "\xc0"), invalidData},
        // Sound traffic is left alone.
        {"a character split between fragments, a ping between them",
         frame(WS::Opcode::text, "\xea\xb0", false) + frame(WS::Opcode::ping, "p") +
             frame(WS::Opcode::continuation, "\x80") + normalClose,
         emptyClose},
        {"a close with code 4000", frame(WS::Opcode::close, WS::closePayload(4000) + "bye"), emptyClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connectLoopback(daemon.port());
        // A socket left open (the fault) fails the case in seconds, not in the helper's minute.
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The handshake and the frames leave in one send, so the server must also keep and read
        // the bytes that arrive right behind the head.
        sendAll(fd, "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: kd_s=" +
                        token + "\r\n\r\n" + c.sent);
        const std::string answer = readToEnd(fd);
        ::close(fd);
        // This must stay an ASSERT and come first: the message below calls back(), which is
        // undefined on an empty string.
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 101")) << answer;
        EXPECT_TRUE(answer.ends_with(c.endsWith)) << answer.size() << " bytes, the last " << int(answer.back() & 0xFF);
    }
}

TEST(PhoneLastDoors, HeadAnswersCarryTheirLengthButNoBody) {
    PhoneDaemon daemon({"--routes"});
    ASSERT_TRUE(daemon.running());
    // The request has no cookie, hence the 401. The refusal page has a length of its own, which
    // HEAD must state without sending the page.
    const HTTPAnswer answer = splitAnswer(request(daemon.port(), "HEAD / HTTP/1.1\r\nHost: " + host(daemon) + "\r\n\r\n"));
    EXPECT_EQ(answer.status, 401);
    EXPECT_NE(answer.header("Content-Length"), "0");
    EXPECT_EQ(answer.body, "");
}

TEST(PhoneLastDoors, UploadsStayWhereTheFolderZIPReaches) {
    TempFolder zips;
    PhoneDaemon daemon({"--routes", "--zip-folder", (zips.path() / "z").string()});
    ASSERT_TRUE(daemon.running());
    const std::string token =
        cookieOf(splitAnswer(request(daemon.port(), phoneRequest(daemon, "POST", "/api/pair", {}, "pin=" + daemon.pin()))));
    ASSERT_FALSE(token.empty());
    // nested(3) is "d/d/d". One-letter names keep even 1000 levels at 1,999 characters, so it is
    // the depth that is tried and not the length of a path.
    const auto nested = [](int levels) {
        std::string path;
        for (int i = 0; i < levels; ++i) path += i ? "/d" : "d";
        return path;
    };
    struct Case {
        int levels;
        int status;
    };
    // 512 levels is the deepest folder accepted and 513 the first refused. The accepted upload
    // also leaves the file that the ZIP is searched for below.
    const Case cases[] = {{1000, 400}, {513, 400}, {512, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        const HTTPAnswer stored = splitAnswer(request(
            daemon.port(),
            phoneRequest(daemon, "POST", "/api/upload?name=deep.txt&path=" + nested(c.levels), token, "deep")));
        EXPECT_EQ(stored.status, c.status) << stored.body;
    }
    const fs::path share = daemon.folder() / "Shared";
    // One check covers both refused uploads, since a folder 1000 levels deep would have this one
    // among its parents.
    EXPECT_FALSE(fs::exists(share / nested(513))) << "no folder made for a refused upload";
    // The deepest file an upload may make is in the ZIP of the whole folder.
    const HTTPAnswer zipped = splitAnswer(request(daemon.port(), phoneRequest(daemon, "GET", "/api/download?path=", token)));
    ASSERT_EQ(zipped.status, 200) << zipped.body;
    // A ZIP stores file names uncompressed, so the whole path can be searched for in the raw bytes
    // of the answer.
    EXPECT_NE(zipped.body.find(nested(512) + "/deep.txt"), std::string::npos);

    // A folder made deeper on the computer: the ZIP fails instead of leaving its file out.
    fs::create_directories(share / nested(600));
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the download is asked for.
    std::ofstream(share / nested(600) / "lost.txt") << "here";
    const HTTPAnswer refused = splitAnswer(request(daemon.port(), phoneRequest(daemon, "GET", "/api/download?path=", token)));
    EXPECT_NE(refused.status, 200);
    // The refusal must be JSON that names an error, so a ZIP broken off halfway would not pass.
    EXPECT_TRUE(refused.json().contains("error")) << refused.body;
}
