// test-label: phone-live
// The phone server as a program of its own (KEST_PHONE_TESTD), reached over loopback by raw
// sockets, curl and python3-websocket.
#include "Support/PhoneDaemon.hpp"

#include <fstream>
#include <sstream>

using namespace KestTest;
using KestCore::Json;

namespace {

// A small request with a known answer, sent again after the harder cases to show that the server
// still works.
const std::string hello = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Checks both ends of the answer: the status line at the front and the body at the back, so an
// answer cut short does not count.
bool served(const std::string& answer) { return answer.starts_with("HTTP/1.1 200 OK") && answer.ends_with("hello"); }

// Runs a python3 client with the port, PIN and secret as its arguments; its output.
CommandResult python(const PhoneDaemon& daemon, const std::string& script, const std::string& more = {}) {
    // The folder lives until the function returns. runShell has finished by then, so the script is
    // not removed while python still needs it.
    TempFolder folder;
    // The text put before each script defines pair, which pairs with the secret and returns the
    // cookie and the device's id, and control, which posts one command line to the daemon while
    // the script runs. A script can therefore cause an event and then read its effect on an open
    // socket.
    const auto file = folder.write("client.py", "import sys, json, socket, urllib.request\n"
                                                "port, pin, secret = int(sys.argv[1]), sys.argv[2], sys.argv[3]\n"
                                                "def pair():\n"
                                                "    r = urllib.request.urlopen(urllib.request.Request(\n"
                                                "        'http://127.0.0.1:%d/api/pair' % port,\n"
                                                "        data=json.dumps({'secret': secret}).encode()))\n"
                                                "    cookie = r.headers['Set-Cookie'].split(';')[0]\n"
                                                "    return cookie, json.loads(r.read())['id']\n"
                                                "def control(line):\n"
                                                "    urllib.request.urlopen(urllib.request.Request(\n"
                                                "        'http://127.0.0.1:%d/control' % port, data=line.encode()))\n" +
                                                    script);
    // Errors are merged into the output, so a python traceback fails the comparison and appears in
    // the test's message.
    return runShell("/usr/bin/python3 " + quoted(file) + " " + std::to_string(daemon.port()) + " " + daemon.pin() +
                    " " + daemon.secret() + " " + more + " 2>&1");
}

} // namespace

TEST(PhoneLive, ListensOnItsOneAddressOnly) {
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    EXPECT_EQ(daemon.first(), (Json{{"event", "started"}, {"host", "127.0.0.1"}, {"port", daemon.port()}}));
    KEST_REQUIRE_PROGRAM("ss");
    // The flags ask for listening TCP sockets, numeric, without a header line, so the number of
    // rows is the number of sockets on the port.
    const auto listening = runShell("ss -ltnH 'sport = :" + std::to_string(daemon.port()) + "'");
    ASSERT_EQ(listening.status, 0);
    const auto rows = lines(listening.out);
    // A second row would be a second listener on the port, for example one for IPv6.
    ASSERT_EQ(rows.size(), 1u) << listening.out;
    EXPECT_NE(rows[0].find("127.0.0.1:" + std::to_string(daemon.port())), std::string::npos) << rows[0];
    // The third argument is the address connected to. A server listening on every address would
    // accept this one too, so the refusal shows the binding from outside.
    EXPECT_EQ(connectLoopback(daemon.port(), "127.0.0.1", "127.0.0.2"), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_TRUE(served(request(daemon.port(), hello)));
}

TEST(PhoneLive, HoldsFortyEightStrangersAndTheOldestMakesRoomForANewOne) {
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    // Sixteen per address, the most one peer may hold.
    std::vector<int> idle;
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 16; ++i) idle.push_back(connectLoopback(daemon.port(), from));
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // The 49th is taken in and served; the oldest of the 48 reads the end, with no answer.
    const int extra = connectLoopback(daemon.port(), "127.0.0.4");
    // The read returns only when the server closes the connection. The newcomer has sent nothing
    // yet, so room is made when it connects and not when it asks for something.
    EXPECT_EQ(readToEnd(idle.front()), "");
    ::close(idle.front());
    // Its descriptor is closed and the number may be given out again, so it must not stay in the
    // list used below.
    idle.erase(idle.begin());
    sendAll(extra, hello);
    EXPECT_TRUE(served(readToEnd(extra)));
    ::close(extra);
    // Every other one is still there and served.
    for (int fd : idle) {
        // These 47 have been silent since they connected. An answer to each shows that just one
        // was dropped for the newcomer.
        sendAll(fd, hello);
        EXPECT_TRUE(served(readToEnd(fd)));
        ::close(fd);
    }
}

TEST(PhoneLive, OnePeerHoldsSixteenConnections) {
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) held.push_back(connectLoopback(daemon.port(), "127.0.0.5"));
    const int seventeenth = connectLoopback(daemon.port(), "127.0.0.5");
    // At the limit for one address the newcomer is closed. That differs from the limit for all
    // strangers, where the oldest has to go.
    EXPECT_EQ(readToEnd(seventeenth), "");
    ::close(seventeenth);
    // Another address is not held back.
    EXPECT_TRUE(served(request(daemon.port(), hello, "127.0.0.6")));
    // The sixteen are held until here. Closed earlier, they would free places and the seventeenth
    // would no longer be one too many.
    for (int fd : held) ::close(fd);
}

TEST(PhoneLive, HeadsAndBodiesInPieces) {
    // Both limits are cut to one second, so the silent connection ends quickly.
    PhoneDaemon daemon({"--head-timeout", "1", "--body-idle", "1"});
    ASSERT_TRUE(daemon.running());
    // Nothing sent: closed at the head timeout, with no answer.
    const int silent = connectLoopback(daemon.port());
    EXPECT_EQ(readToEnd(silent), "");
    ::close(silent);

    // A head dripped one byte per packet, over more than 50 packets.
    const std::string dripped = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: 0123456789\r\n\r\n";
    // Guards the sample itself, should it be shortened. It has 63 bytes, and with 2 ms after each
    // one the head takes at least 126 ms, well inside the one-second limit.
    ASSERT_GT(dripped.size(), 50u);
    const int drip = connectLoopback(daemon.port());
    for (char c : dripped) {
        ASSERT_TRUE(sendAll(drip, std::string(1, c)));
        // Lets each byte leave as its own packet.
        ::usleep(2000);
    }
    EXPECT_TRUE(served(readToEnd(drip)));
    ::close(drip);

    struct Case {
        const char* what;
        std::string first, later;
    };
    // The same five bytes reach /echo in different cuts. In the last row eight bytes follow a
    // length of 5, and only the first five may come back.
    const Case bodies[] = {
        {"with the head", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nabcde", ""},
        {"partly with the head", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nab", "cde"},
        {"after the head", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\n", "abcde"},
        {"more than announced", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nabcdefgh", ""},
    };
    for (const auto& c : bodies) {
        SCOPED_TRACE(c.what);
        const int fd = connectLoopback(daemon.port());
        sendAll(fd, c.first);
        // The second send is left out when there is nothing more, so those rows leave the server
        // with what came in the first.
        if (!c.later.empty()) sendAll(fd, c.later);
        const std::string answer = readToEnd(fd);
        ::close(fd);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
        // The blank line is part of the comparison, so the body must be exactly abcde and not
        // merely end with it.
        EXPECT_TRUE(answer.ends_with("\r\n\r\nabcde")) << answer;
    }
    // A refused head gets its status and reason.
    const std::string refused = request(daemon.port(), "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 501 Not Implemented\r\n")) << refused;
    EXPECT_TRUE(refused.ends_with("\r\n\r\nNot Implemented"));
}

TEST(PhoneLive, ABodyThatNeverComesDoesNotHoldTheLink) {
    PhoneDaemon daemon({"--body-idle", "1"});
    ASSERT_TRUE(daemon.running());
    // Forty-eight pairings announce a body and send none.
    std::vector<int> stalled;
    // Sixteen from each of three addresses fills the 48 places for strangers without passing the
    // limit for one address.
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 16; ++i) {
            stalled.push_back(connectLoopback(daemon.port(), from));
            sendAll(stalled.back(), "POST /api/pair HTTP/1.1\r\nHost: h\r\nContent-Length: 1024\r\n\r\n");
        }
    for (int fd : stalled) {
        // Each read waits until the server gives up on the missing 1,024 bytes. The connection
        // then ends with no status line.
        EXPECT_EQ(readToEnd(fd), "");
        ::close(fd);
    }
    // A new request is answered, so the places have been given back.
    EXPECT_TRUE(served(request(daemon.port(), hello)));
}

TEST(PhoneLive, RunningOutOfDescriptorsDoesNotEndTheSession) {
    KEST_REQUIRE_PROGRAM("prlimit");
    // The second list is put in front of the daemon's command. 24:24 sets the soft and the hard
    // limit alike, so the process cannot raise its own limit.
    PhoneDaemon daemon({}, {"prlimit", "--nofile=24:24"});
    ASSERT_TRUE(daemon.running());
    // More connections than the server has descriptors for; the rest wait to be accepted.
    std::vector<int> many;
    // Twelve from each of three addresses makes 36 connections against 24 descriptors, and stays
    // below the sixteen allowed to one address. The limit met here is therefore the descriptors.
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 12; ++i) many.push_back(connectLoopback(daemon.port(), from));
    // The connections succeed even where the server cannot accept yet, because the kernel
    // completes them and keeps them in the listen queue.
    ASSERT_EQ(std::count(many.begin(), many.end(), -1), 0);
    // Each is served once others have gone.
    for (int fd : many) {
        // Served in the order they connected. Each answer ends one connection and frees a
        // descriptor for one that is waiting.
        sendAll(fd, hello);
        EXPECT_TRUE(served(readToEnd(fd)));
        ::close(fd);
    }
    EXPECT_TRUE(served(request(daemon.port(), hello)));
    // Running short must not be reported as a failure of the listener either.
    for (const Json& line : daemon.sync()) EXPECT_NE(line.value("event", ""), "failed") << line.dump();
}

TEST(PhoneLive, StopForgetsPairingsAndMessages) {
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const std::string token = pairByPIN(daemon.port(), daemon.pin());
    ASSERT_FALSE(token.empty());
    // Takes the event of the pairing out of the way, so that the next lines read are those of the
    // stop.
    EXPECT_EQ(daemon.event("devicesChanged")["devices"].size(), 1u);
    // Leaves a message in the history, so the empty history at the end means something.
    daemon.command("text before the stop");
    daemon.command("stop");
    // The order is checked too: next takes the lines one by one, and the emptied device list must
    // come before the word that the server has stopped.
    EXPECT_EQ(daemon.next(), (Json{{"event", "devicesChanged"}, {"devices", Json::array()}}));
    EXPECT_EQ(daemon.next(), (Json{{"event", "stopped"}}));
    daemon.command("pin");
    const Json after = daemon.next();
    // daemon.secret() still gives the secret from the first start, so the two can be compared
    // here.
    EXPECT_NE(after["secret"], daemon.secret());
    // Nothing listens now.
    EXPECT_EQ(connectLoopback(daemon.port()), -1);

    daemon.command("start");
    const Json restarted = daemon.event("started");
    ASSERT_TRUE(restarted.is_object());
    // The port is taken from the new event, since the second start need not get the same one.
    const int port = restarted["port"].get<int>();
    // The token was good before the stop. A 401 now shows that the pairing did not survive it.
    const std::string refused = request(port, "GET /ws HTTP/1.1\r\nHost: h\r\nCookie: kd_s=" + token + "\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 ")) << refused;
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    // The python helper would pass the secret of the first start, so this client is run directly
    // with the new port and secret. The script stands in single quotes for the shell and must
    // therefore use only double quotes itself.
    const auto run = runShell("/usr/bin/python3 -c '" R"(
import json, sys, urllib.request, websocket
port = int(sys.argv[1])
r = urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%d/api/pair" % port,
    data=json.dumps({"secret": sys.argv[2]}).encode()))
ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=r.headers["Set-Cookie"].split(";")[0])
print(ws.recv())
)" "' " + std::to_string(port) + " " + after["secret"].get<std::string>() + " 2>&1");
    // The text sent before the stop would be among the items if it had been kept. The line break
    // is the one print adds.
    EXPECT_EQ(run.out, "{\"items\":[],\"type\":\"history\"}\n");
}

TEST(PhoneLive, SocketsGetTheNewestHistoryFirstAndAnswerPings) {
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    // One text more than the history holds. The numbering starts at 0, so text 0 falls out, and
    // the 200 that remain run from 1 to 200.
    daemon.command("texts 201 16");
    daemon.sync();
    const auto run = python(daemon, R"(
import websocket
cookie, device = pair()
ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=cookie)
first = json.loads(ws.recv())
items = first["items"]
print(first["type"], len(items), items[0]["text"][:3], items[-1]["text"][:4], items[0]["from"], items[0]["type"])
ws.ping(b"abc")
op, frame = ws.recv_data_frame(True)
print("pong", op, frame.data.decode())
ws.send("ignored by the server")
control("text after")
print(json.loads(ws.recv())["text"])
control("folder /tmp")
print(ws.recv())
ws.close()
)");
    // Opcode 10 is a pong and carries the ping's own bytes back. The next message after the
    // client's text is "after", so that text had no answer. A change of folder tells the page only
    // that the files changed.
    EXPECT_EQ(run.out, "history 200 1:x 200: mac text\npong 10 abc\nafter\n{\"type\":\"files\"}\n");
}

TEST(PhoneLive, BrokenFramesEndTheSocketWithAProtocolError) {
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    struct Case {
        const char* what;
        const char* bytes; // a python bytes literal
    };
    // The first frame lacks the mask bit that a client must set. In the second, ff is the mask bit
    // with length 127, which means that an eight-byte length follows. In the third, c1 is a text
    // frame's 81 with a reserved bit added.
    const Case cases[] = {
        {"unmasked text", R"(b"\x81\x05hello")"},
        // Only the header of a frame of 65,537 bytes: refused before any payload.
        {"too long", R"(b"\x82\xff" + (65537).to_bytes(8, "big"))"},
        {"reserved bit", R"(b"\xc1\x80\x00\x00\x00\x00")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes go straight to the socket under the library, which would otherwise build a
        // correct frame. The history is received first, so what is read afterwards is only the
        // server's reaction.
        const auto run = python(daemon, std::string(R"(
import websocket
cookie, device = pair()
ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=cookie)
ws.recv()
ws.sock.sendall()") + c.bytes + R"()
rest = b""
while True:
    got = ws.sock.recv(65536)
    if not got: break
    rest += got
print(rest.hex())
)");
        // A close frame with a two-byte payload, 03 ea, which is code 1002. Nothing may follow it
        // before the connection ends.
        EXPECT_EQ(run.out, "880203ea\n");
    }
}

TEST(PhoneLive, RevokingADeviceEndsItsSocketWithoutACloseFrame) {
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    PhoneDaemon daemon;
    ASSERT_TRUE(daemon.running());
    // Two devices pair and both sockets take their history first. One is then revoked, and a text
    // sent afterwards must still reach the other.
    const auto run = python(daemon, R"(
import websocket
cookie, device = pair()
other, _ = pair()
ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=cookie)
stays = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=other)
ws.recv(); stays.recv()
control("revoke " + device)
try:
    op, frame = ws.recv_data_frame(True)
    print("frame", op)
except websocket.WebSocketConnectionClosedException:
    print("ended")
control("text still here")
print(json.loads(stays.recv())["text"])
)");
    // A close frame would have printed "frame 8". The library raises its exception when the
    // connection simply ends.
    EXPECT_EQ(run.out, "ended\nstill here\n");
    // The first event belongs to the first pairing. The next two must show two devices after the
    // second pairing and one after the revocation.
    const Json changed = daemon.event("devicesChanged");
    ASSERT_TRUE(changed.is_object());
    EXPECT_EQ(daemon.event("devicesChanged")["devices"].size(), 2u);
    EXPECT_EQ(daemon.event("devicesChanged")["devices"].size(), 1u);
}

TEST(PhoneLive, ASocketThatNeverReadsIsClosedAtTheCap) {
    // The cap is 4 MiB, a sixteenth of what is pushed below.
    PhoneDaemon daemon({"--max-output", "4194304"});
    ASSERT_TRUE(daemon.running());
    const std::string token = pairByPIN(daemon.port(), daemon.pin());
    ASSERT_FALSE(token.empty());
    const int fd = connectLoopback(daemon.port());
    // A small receive buffer keeps the client's kernel from taking in much of the data, so the
    // backlog grows inside the server and reaches the cap.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sendAll(fd, "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: kd_s=" + token + "\r\n\r\n");
    // 64 MiB of texts pushed to a socket that reads nothing meanwhile.
    daemon.command("texts 256 262144");
    daemon.sync();
    // Reading starts only now. It returns what was already under way and then the end, which shows
    // that the server closed the socket.
    const std::string got = readToEnd(fd);
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    // Half of the 64 MiB pushed. The bound is well above the cap because bytes already handed to
    // the kernel still arrive.
    EXPECT_LT(got.size(), std::size_t{32} << 20);
    EXPECT_TRUE(served(request(daemon.port(), hello)));
}

TEST(PhoneLive, TheTraceOfAPairingHoldsNoSecret) {
    KEST_REQUIRE_PYTHON_WEBSOCKET();
    TempFolder runtime;
    // The runtime folder is one of the test's own, so the trace read below can only come from this
    // daemon.
    PhoneDaemon daemon({"--trace"}, {}, {{"XDG_RUNTIME_DIR", runtime.path().string()}});
    ASSERT_TRUE(daemon.running());
    const std::string token = pairByPIN(daemon.port(), daemon.pin());
    ASSERT_FALSE(token.empty());
    // The PIN has already gone out in a body. Here the secret goes out in a body, in a query and
    // in a path, and the cookie in a header, so the trace has a chance to show them in each of
    // these places.
    const auto run = python(daemon, R"(
import websocket
cookie, device = pair()
print(urllib.request.urlopen("http://127.0.0.1:%d/hello?s=%s" % (port, secret)).read().decode())
try:
    urllib.request.urlopen("http://127.0.0.1:%d/p/%s" % (port, secret))
except urllib.error.HTTPError as e:
    print(e.code)
ws = websocket.create_connection("ws://127.0.0.1:%d/ws" % port, cookie=cookie)
ws.recv()
ws.close()
)");
    EXPECT_EQ(run.out, "hello\n404\n");
    daemon.sync();
    const std::string trace = readText(runtime.path() / ("Kestrand-interaction-" + std::to_string(daemon.pid()) + ".log"));
    // This comes first and ends the test if it fails: in an empty trace the searches below would
    // find nothing and prove nothing.
    ASSERT_NE(trace.find("phone head POST"), std::string::npos) << trace;
    for (const std::string& secret : {daemon.pin(), daemon.secret(), token}) EXPECT_EQ(trace.find(secret), std::string::npos);
    // Not even the cookie's name may appear, which would also give away a cookie header written
    // out with some other token.
    EXPECT_EQ(trace.find("kd_s"), std::string::npos);
}
