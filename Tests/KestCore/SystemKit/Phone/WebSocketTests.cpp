// test-label: phone-proto
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"
#include "KestCore/SystemKit/Phone/WebSocket.hpp"
#include "Support/TestSupport.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace WS = KestCore::WebSocket;

namespace {

// Takes ints because a value such as 0x81 in a list of char would be a narrowing error where char
// is signed. Zero bytes are kept, which a string literal would cut off.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A masked client frame with the length written in the form asked for.
std::string clientFrame(int first, std::string_view payload, int lengthBytes = 0, WS::Mask mask = {1, 2, 3, 4}) {
    // first is the whole opening byte, final bit and opcode together, so a test can also build
    // frames that are not allowed.
    std::string out(1, static_cast<char>(first));
    const std::uint64_t n = payload.size();
    // Zero picks the shortest form: 125 bytes fit the single byte, 126 take the 16-bit form and
    // 65536 the 64-bit form. Asking for a longer form than needed is allowed, but a forced single
    // byte holds at most 125.
    if (lengthBytes == 0) lengthBytes = n <= 125 ? 1 : n <= 0xFFFF ? 2 : 8;
    if (lengthBytes == 1) out.push_back(static_cast<char>(0x80 | n));
    else {
        // 0x80 is the mask bit; 126 and 127 are no lengths here but say that 2 or 8 length bytes
        // follow.
        out.push_back(static_cast<char>(0x80 | (lengthBytes == 2 ? 126 : 127)));
        // Highest byte first: 300 is written as 0x01, 0x2C.
        for (int i = lengthBytes - 1; i >= 0; --i) out.push_back(static_cast<char>(n >> (8 * i)));
    }
    out.append(reinterpret_cast<const char*>(mask.data()), 4);
    // XOR with the same mask undoes itself, so the decoder gets the payload back with this same
    // step.
    for (std::size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return out;
}

// Gives nullopt both for an unfinished frame and for a broken one, so a caller that must tell them
// apart asks needsMore first, as serve does.
std::optional<WS::Decoded> frameOf(const WS::DecodeResult& result) {
    if (const auto* decoded = std::get_if<WS::Decoded>(&result)) return *decoded;
    return std::nullopt;
}
bool needsMore(const WS::DecodeResult& result) { return std::holds_alternative<WS::NeedMore>(result); }
bool fails(const WS::DecodeResult& result) { return std::holds_alternative<WS::ProtocolError>(result); }

} // namespace

TEST(WebSocket, AcceptKeyIsTheHandshakeAnswer) {
    EXPECT_EQ(WS::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // Spaces and tabs around the key do not enter the digest.
    EXPECT_EQ(WS::acceptKey(" \tdGhlIHNhbXBsZSBub25jZQ==\t "), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

    KEST_REQUIRE_PROGRAM("openssl");
    KEST_REQUIRE_PROGRAM("base64");
    const char* keys[] = {"dGhlIHNhbXBsZSBub25jZQ==", "55kmYvHnwSor9z+1dqnXbA==", "J65/f6SApLK7ihXmJ9hpsw==", "", "x",
                          "not base64 at all ~!"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // The answer is the Base64 of the SHA-1 of the key followed by keyGUID, worked out here by
        // other programs. printf '%s' adds no line break, which would change the digest. The empty
        // key and the one that is not Base64 get an answer too, so acceptKey does not judge the
        // key's form.
        const std::string command = "printf '%s' " + KestTest::quoted(std::string(key) + std::string(WS::keyGUID)) +
                                    " | openssl dgst -sha1 -binary | base64";
        const auto expected = KestTest::runShell(command);
        ASSERT_EQ(expected.status, 0);
        // base64 ends its output with a line break, hence the added one. A missing answer becomes
        // an empty string and fails the comparison.
        EXPECT_EQ(WS::acceptKey(key).value_or("") + "\n", expected.out);
    }
    // The raw digest itself, beside the SHA-256 one.
    EXPECT_EQ(Base64::encode(Digest::sha1("abc").value_or("")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

TEST(WebSocket, DecodesTheSampleFramesAndRefusesBrokenOnes) {
    // 0x85 is the mask bit plus length 5, the next four bytes are the mask, and 0x7f ^ 0x37 = 0x48
    // is the "H". In all 2 + 4 + 5 = 11 bytes.
    const std::string hello = bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    const auto frame = frameOf(WS::decode(hello, 65536));
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (WS::Decoded{WS::Frame{true, WS::Opcode::text, "Hello"}, 11}));

    struct Case {
        const char* what;
        std::string buffer;
        std::uint64_t limit;
        enum { frame, more, error } outcome;
    };
    std::string unmasked = hello;
    // Clears the mask bit and keeps the length of 5: a frame from a client has to be masked.
    unmasked[1] = static_cast<char>(0x05);
    std::string reserved = hello;
    // 0xC1 is 0x81 with the reserved bit 0x40 set.
    reserved[0] = static_cast<char>(0xC1);
    std::string opcode3 = hello;
    opcode3[0] = static_cast<char>(0x83);
    // The limit is on the payload and may be reached: 300 passes, 301 fails. It is checked on the
    // announced length, so four bytes of header are enough to refuse and no payload has to be
    // buffered first. Control frames have to be final and carry at most 125 bytes. In the row of
    // all ones, adding the header size to the length would wrap round, so the length has to be
    // compared on its own.
    const Case cases[] = {
        {"one byte", bytes({0x81}), 65536, Case::more},
        {"header only", bytes({0x81, 0x85}), 65536, Case::more},
        {"mask cut", hello.substr(0, 5), 65536, Case::more},
        {"payload cut", hello.substr(0, 10), 65536, Case::more},
        {"unmasked", unmasked, 65536, Case::error},
        {"reserved bit", reserved, 65536, Case::error},
        {"opcode 3", opcode3, 65536, Case::error},
        {"opcode 11", clientFrame(0x8B, ""), 65536, Case::error},
        {"at the limit", clientFrame(0x82, std::string(300, 'x')), 300, Case::frame},
        {"past the limit", clientFrame(0x82, std::string(301, 'x')), 300, Case::error},
        {"past the limit, header only", clientFrame(0x82, std::string(301, 'x')).substr(0, 4), 300, Case::error},
        {"16-bit length cut", bytes({0x82, 0xFE, 0x01}), 65536, Case::more},
        {"64-bit length cut", bytes({0x82, 0xFF, 0, 0, 0, 0, 0, 0, 0}), 65536, Case::more},
        // Top bit set: a huge unsigned length, refused from the 10-byte prefix.
        {"64-bit top bit", bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 5}), 65536, Case::error},
        {"64-bit all ones", bytes({0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         std::numeric_limits<std::uint64_t>::max() - 1, Case::error},
        {"small length in the 16-bit form", clientFrame(0x81, "hi", 2), 65536, Case::frame},
        {"small length in the 64-bit form", clientFrame(0x81, "hi", 8), 65536, Case::frame},
        {"ping not final", clientFrame(0x09, "p"), 65536, Case::error},
        {"close of 126 bytes", clientFrame(0x88, std::string(126, 'c')), 65536, Case::error},
        {"ping of 125 bytes", clientFrame(0x89, std::string(125, 'p')), 65536, Case::frame},
        {"pong", clientFrame(0x8A, ""), 65536, Case::frame},
        {"continuation, not final", clientFrame(0x00, "tail"), 65536, Case::frame},
        {"text, not final", clientFrame(0x01, "head"), 65536, Case::frame},
        {"empty limit, empty frame", clientFrame(0x82, ""), 0, Case::frame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WS::DecodeResult result = WS::decode(c.buffer, c.limit);
        switch (c.outcome) {
        // The braces are needed because got is initialised inside this case, and the later labels
        // may not jump past that.
        case Case::frame: {
            const auto got = frameOf(result);
            ASSERT_TRUE(got);
            // Each accepted row holds exactly one frame, so header, mask and payload together must
            // use up the buffer.
            EXPECT_EQ(got->consumed, c.buffer.size());
            // The cast to unsigned char keeps a byte above 0x7F from turning negative where char
            // is signed.
            EXPECT_EQ(static_cast<int>(got->frame.opcode), static_cast<unsigned char>(c.buffer[0]) & 0x0F);
            EXPECT_EQ(got->frame.fin, (static_cast<unsigned char>(c.buffer[0]) & 0x80) != 0);
            break;
        }
        case Case::more: EXPECT_TRUE(needsMore(result)); break;
        case Case::error: EXPECT_TRUE(fails(result)); break;
        }
    }
}

TEST(WebSocket, TwoFramesInOneBufferComeOneByOne) {
    // The two masks differ, so a decoder that kept the first one would garble the second payload.
    const std::string first = clientFrame(0x81, "first", 0, {9, 8, 7, 6});
    const std::string second = clientFrame(0x89, "ping!", 0, {0xFF, 0, 0xAA, 0x55});
    std::string buffer = first + second;
    const auto one = frameOf(WS::decode(buffer, 65536));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->frame.payload, "first");
    EXPECT_EQ(one->consumed, first.size());
    // Dropping the used bytes is the caller's task; the next frame then starts at index 0, where
    // decode reads.
    buffer.erase(0, one->consumed);
    const auto two = frameOf(WS::decode(buffer, 65536));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->frame, (WS::Frame{true, WS::Opcode::ping, "ping!"}));
}

TEST(WebSocket, EncodesEveryLengthForm) {
    struct Case {
        WS::Opcode opcode;
        std::size_t length;
        std::string header;
    };
    // The rows sit on both sides of each change of form: 125 and 126, 65535 and 65536. The second
    // byte lacks 0x80 because no mask is passed. For 126 it is the marker 0x7E, followed by the
    // length 0x007E.
    const Case cases[] = {
        {WS::Opcode::text, 0, bytes({0x81, 0x00})},
        {WS::Opcode::text, 125, bytes({0x81, 125})},
        {WS::Opcode::text, 126, bytes({0x81, 0x7E, 0x00, 0x7E})},
        {WS::Opcode::binary, 65535, bytes({0x82, 0x7E, 0xFF, 0xFF})},
        {WS::Opcode::text, 65536, bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0})},
        {WS::Opcode::close, 0, bytes({0x88, 0x00})},
        {WS::Opcode::pong, 3, bytes({0x8A, 0x03})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string payload(c.length, 'z');
        const std::string frame = WS::encode(c.opcode, payload);
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header);
        EXPECT_EQ(frame.size(), c.header.size() + c.length);
        EXPECT_EQ(frame.substr(c.header.size()), payload);
    }
    // A masked frame reads back through the decoder.
    const std::string masked = WS::encode(WS::Opcode::binary, std::string(70000, 'm'), WS::Mask{0x12, 0x34, 0x56, 0x78});
    // 0xFF is the mask bit plus the marker 127, since 70000 does not fit in 16 bits.
    EXPECT_EQ(static_cast<unsigned char>(masked[1]), 0xFFu);
    // Only the masked form can make this round trip, as decode refuses an unmasked frame.
    const auto back = frameOf(WS::decode(masked, 70000));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame.payload, std::string(70000, 'm'));
    EXPECT_TRUE(WS::opcode(3) == std::nullopt && WS::opcode(11) == std::nullopt && WS::opcode(10) == WS::Opcode::pong);
}

namespace {

// A one-connection WebSocket echo server on loopback made of the codec alone:
// the handshake through the head parser and acceptKey, text and binary
// echoed, pings answered, a close answered and the connection ended.
class EchoServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. If a
    // step fails, port_ stays 0 and no thread starts, which the test checks. The thread comes
    // last: port_ is set by then, and listen has already run, so a client may connect before
    // accept is reached.
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        // The thread has to end before the listener is closed, because serve may still be waiting
        // on that descriptor.
        join();
        ::close(listener_);
    }
    // Waits for the connection to end; a wait in accept ends when no client ever came.
    void join() {
        ::shutdown(listener_, SHUT_RDWR);
        // Not joinable when the thread never started or was joined before, so the test and the
        // destructor can both call this.
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }
    // There is no lock on log_. Read it only after join(), which makes sure that serve has
    // finished writing.
    const std::vector<std::string>& log() const { return log_; }

private:
    void serve() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string buffer;
        char chunk[65536];
        // Blocks until bytes come and adds them to the buffer. The end of the stream and a read
        // error both give false.
        auto readMore = [&] {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        };
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        auto send = [&](const std::string& bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); };
        HTTPParseResult result = HTTPNeedMore{};
        // The whole buffer is parsed again after each read. If the client leaves early, result is
        // still HTTPNeedMore, so head is null below and the 400 branch runs.
        while (std::holds_alternative<HTTPNeedMore>(result = HTTPParser::parse(buffer)))
            if (!readMore()) break;
        const auto* head = std::get_if<HTTPRequestHead>(&result);
        if (head && head->isWebSocketUpgrade() && head->header("sec-websocket-key")) {
            send(HTTPParser::responseHead(101, {{"Upgrade", "websocket"},
                                                {"Connection", "Upgrade"},
                                                {"Sec-WebSocket-Accept",
                                                 WS::acceptKey(*head->header("sec-websocket-key")).value_or("")}}));
            // Removes the head alone: a read may already have brought the first frames after it,
            // and they must stay for the loop below.
            buffer.erase(0, static_cast<std::size_t>(head->headLength));
            for (bool open = true; open;) {
                // The limit of 1048576 bytes leaves room for the largest message of the test,
                // 70000.
                const WS::DecodeResult decoded = WS::decode(buffer, 1 << 20);
                if (needsMore(decoded)) {
                    if (!readMore()) break;
                    continue;
                }
                const auto frame = frameOf(decoded);
                // needsMore is ruled out above, so no frame here means a protocol error.
                if (!frame) {
                    log_.push_back("protocol error");
                    break;
                }
                const WS::Frame f = frame->frame;
                buffer.erase(0, frame->consumed);
                // Logged as opcode and payload size before answering, so a text of 300 bytes reads
                // "1 300".
                log_.push_back(std::to_string(static_cast<int>(f.opcode)) + " " + std::to_string(f.payload.size()));
                switch (f.opcode) {
                case WS::Opcode::text:
                case WS::Opcode::binary: send(WS::encode(f.opcode, f.payload)); break;
                case WS::Opcode::ping: send(WS::encode(WS::Opcode::pong, f.payload)); break;
                case WS::Opcode::close:
                    // The first two bytes of a close payload are its status code, sent back
                    // without the reason text. An empty payload gives an empty answer.
                    send(WS::encode(WS::Opcode::close, f.payload.substr(0, 2)));
                    // The break below leaves only the switch; this flag is what ends the loop.
                    open = false;
                    break;
                // Continuation and pong frames are logged but get no answer.
                default: break;
                }
            }
        } else {
            send(HTTPParser::responseHead(400, {}, 0));
        }
        ::close(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::string> log_;
};

} // namespace

TEST(WebSocket, ARealClientTalksToTheCodec) {
    // Tries the import with the same interpreter that runs the script below, so another Python on
    // the PATH cannot mislead the check.
    if (KestTest::runShell("/usr/bin/python3 -c 'import websocket' 2>/dev/null").status != 0)
        GTEST_SKIP() << "needs python3-websocket (the Debian package) for /usr/bin/python3";
    TempFolder folder;
    const auto script = folder.write("client.py", R"(import sys, websocket
ws = websocket.create_connection("ws://127.0.0.1:%s/ws" % sys.argv[1], origin="http://127.0.0.1:%s" % sys.argv[1])
for text in ["h\u00e9llo", "x" * 300, "y" * 70000]:
    ws.send(text)
    print("text", len(ws.recv()) == len(text))
data = bytes(range(256)) * 4
ws.send_binary(data)
print("binary", ws.recv() == data)
ws.ping(b"abc")
op, frame = ws.recv_data_frame(True)
print("pong", op, frame.data.decode())
ws.close()
print("closed")
)");
    EchoServer server;
    ASSERT_NE(server.port(), 0);
    // 2>&1 puts Python's error text into run.out, so a failed run shows its traceback.
    const auto run = KestTest::runShell("/usr/bin/python3 " + KestTest::quoted(script) + " " +
                                        std::to_string(server.port()) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "text True\ntext True\ntext True\nbinary True\npong 10 abc\nclosed\n");
    // Frames of all three length forms came masked and were decoded whole.
    server.join();
    // "héllo" is 5 characters but 6 bytes in UTF-8, hence "1 6". The binary message is 256 × 4 =
    // 1024 bytes, the ping carries the 3 bytes of "abc", and the close carries just its 2-byte
    // status code.
    EXPECT_EQ(server.log(), (std::vector<std::string>{"1 6", "1 300", "1 70000", "2 1024", "9 3", "8 2"}));
}
