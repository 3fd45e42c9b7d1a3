#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The server's side of WebSocket frames: the handshake's accept key, frames
// from a phone decoded one at a time, frames to it encoded, and the message
// rules one connection's frames must keep (`Messages`).
namespace KestCore::WebSocket {

enum class Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Nothing for the reserved values 3–7 and 11–255.
std::optional<Opcode> opcode(std::uint8_t raw);
bool isControl(Opcode opcode);

struct Frame {
    bool fin = true;
    Opcode opcode = Opcode::text;
    std::string payload; // unmasked
    bool operator==(const Frame&) const = default;
};

// One whole frame at the start of the buffer, `consumed` bytes long.
struct Decoded {
    Frame frame;
    std::size_t consumed = 0;
    bool operator==(const Decoded&) const = default;
};
struct NeedMore {
    bool operator==(const NeedMore&) const = default;
};
// The connection is to be failed.
struct ProtocolError {
    bool operator==(const ProtocolError&) const = default;
};
using DecodeResult = std::variant<Decoded, NeedMore, ProtocolError>;

inline constexpr std::string_view keyGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The Sec-WebSocket-Accept answer to a Sec-WebSocket-Key (trimmed of spaces
// and tabs); none when no SHA-1 can be had (libcrypto missing).
std::optional<std::string> acceptKey(std::string_view key);

// The frame at the start of `buffer`. Frames must be masked, with no reserved
// bit, a known opcode and a payload of at most `limit` bytes (refused from
// the header alone); control frames must be final and at most 125 bytes.
// Fragments are returned as they come.
DecodeResult decode(std::string_view buffer, std::uint64_t limit);

// What the server does with one decoded frame.
struct Answer {
    enum class Kind { drop, pong, close, fail };
    Kind kind = Kind::drop;
    // fail: 1002 (protocol error) or 1007 (data that is not what its type says)
    std::uint16_t code = 0;
    bool operator==(const Answer&) const = default;
};

inline constexpr std::uint16_t protocolErrorCode = 1002;
inline constexpr std::uint16_t invalidDataCode = 1007;

// The rules of RFC 6455 above single frames, for one connection: a
// continuation only inside a fragmented message and no new data message
// inside one; text, and a close's reason, in UTF-8 (checked across
// fragments, while the data itself is dropped); a close carries nothing, or
// a code an endpoint may send.
class Messages {
public:
    Answer take(const Frame& frame);

private:
    bool open_ = false; // a fragmented data message is under way
    bool text_ = false; // and it is text
    std::string cut_;   // the start of a UTF-8 sequence the last fragment ended in
};

// A code a peer may put in a close frame (1000–1003, 1007–1014, 3000–4999).
bool isSendableCloseCode(std::uint16_t code);
// The two bytes of a close frame's code.
std::string closePayload(std::uint16_t code);

using Mask = std::array<unsigned char, 4>;
// One final frame in the shortest length form, masked when a mask is given.
std::string encode(Opcode opcode, std::string_view payload, const std::optional<Mask>& mask = std::nullopt);

} // namespace KestCore::WebSocket
