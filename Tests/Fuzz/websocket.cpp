// WebSocket frames from a phone: the decoder at the server's limit and at a small one, every
// decoded frame encoded again (masked) decodes to itself, and the message rules take every
// frame in turn, a failure ending the connection.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/SystemKit/Phone/WebSocket.hpp"

#include <cstdlib>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view buffer = Fuzz::text(data, size);
    for (const std::uint64_t limit : {std::uint64_t{65536}, std::uint64_t{125}}) {
        std::string_view rest = buffer;
        WebSocket::Messages messages;
        bool failed = false;
        for (;;) {
            const WebSocket::DecodeResult result = WebSocket::decode(rest, limit);
            const auto* decoded = std::get_if<WebSocket::Decoded>(&result);
            if (!decoded) break;
            const WebSocket::Frame& frame = decoded->frame;
            if (decoded->consumed > rest.size() || frame.payload.size() > limit) std::abort();
            if (!failed) {
                const WebSocket::Answer answer = messages.take(frame);
                if (answer.kind == WebSocket::Answer::Kind::fail &&
                    answer.code != WebSocket::protocolErrorCode && answer.code != WebSocket::invalidDataCode)
                    std::abort();
                failed = answer.kind == WebSocket::Answer::Kind::fail;
            }
            if (!frame.fin) {
                rest.remove_prefix(decoded->consumed);
                continue;
            }
            const std::string again = WebSocket::encode(frame.opcode, frame.payload, WebSocket::Mask{1, 2, 3, 4});
            const WebSocket::DecodeResult back = WebSocket::decode(again, limit);
            const auto* same = std::get_if<WebSocket::Decoded>(&back);
            if (!same || !(same->frame == frame) || same->consumed != again.size()) std::abort();
            rest.remove_prefix(decoded->consumed);
        }
    }
    return 0;
}
