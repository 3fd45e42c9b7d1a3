/*
 * Turns bytes from a phone into WebSocket frames, judges whether one connection's frames form
 * legal messages, and encodes frames to send. decode() reads a buffer the caller keeps: after
 * NeedMore it is called again with more bytes added, after Decoded with the consumed bytes
 * removed. The frames then go to Messages::take() in order of arrival, because its members carry a
 * fragmented message from one call to the next.
 */
#include "KestCore/SystemKit/Phone/WebSocket.hpp"

#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore::WebSocket {

// Listing the values keeps the cast to named enumerators, which Messages::take() relies on, as its
// switch has no default.
std::optional<Opcode> opcode(std::uint8_t raw) {
    switch (raw) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10: return static_cast<Opcode>(raw);
    default: return std::nullopt;
    }
}

bool isControl(Opcode opcode) { return static_cast<std::uint8_t>(opcode) >= 8; }

// The GUID follows the trimmed key with nothing between. The client computes the same value and
// fails the handshake if they differ.
std::optional<std::string> acceptKey(std::string_view key) {
    const auto digest = Digest::sha1(Unicode::trimSpaces(key) + std::string(keyGUID));
    if (!digest) return std::nullopt;
    return Base64::encode(*digest);
}

DecodeResult decode(std::string_view buffer, std::uint64_t limit) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
    if (buffer.size() < 2) return NeedMore{};
    const std::uint8_t first = byte(0), second = byte(1);
    if (first & 0x70) return ProtocolError{};
    const auto code = opcode(first & 0x0F);
    if (!code) return ProtocolError{};
    if (!(second & 0x80)) return ProtocolError{};

    std::uint64_t length = second & 0x7F;
    std::size_t header = 2;
    if (length == 126 || length == 127) {
        header = length == 126 ? 4 : 10;
        if (buffer.size() < header) return NeedMore{};
        length = 0;
        // The length is big-endian: 01 00 after a 126 gives 256. The eight bytes after a 127 fill
        // the 64 bits exactly.
        for (std::size_t i = 2; i < header; ++i) length = length << 8 | byte(i);
    }
    // Before any payload has to be held.
    if (length > limit) return ProtocolError{};
    // Must come before the subtraction below, which is unsigned and would wrap on a buffer shorter
    // than header and key.
    if (buffer.size() < header + 4) return NeedMore{};
    // length ≤ limit, and what the buffer already holds bounds the sum.
    if (buffer.size() - header - 4 < length) return NeedMore{};

    const bool fin = first & 0x80;
    if (isControl(*code) && (!fin || length > 125)) return ProtocolError{};
    const std::string_view key = buffer.substr(header, 4);
    std::string payload(buffer.substr(header + 4, static_cast<std::size_t>(length)));
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
    return Decoded{Frame{fin, *code, std::move(payload)}, header + 4 + static_cast<std::size_t>(length)};
}

std::string encode(Opcode opcode, std::string_view payload, const std::optional<Mask>& mask) {
    std::string out;
    out.reserve(payload.size() + 14);
    out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t masked = mask ? 0x80 : 0;
    const std::uint64_t length = payload.size();
    if (length <= 125) {
        out.push_back(static_cast<char>(masked | length));
    } else {
        // 300 bytes give 126, 01, 2C after the first byte (unmasked); 65536 is the first length
        // that needs 127 and eight bytes.
        const int bytes = length <= 0xFFFF ? 2 : 8;
        out.push_back(static_cast<char>(masked | (bytes == 2 ? 126 : 127)));
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(length >> (8 * i)));
    }
    if (!mask) {
        out.append(payload);
        return out;
    }
    out.append(reinterpret_cast<const char*>(mask->data()), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ (*mask)[i % 4]));
    return out;
}

namespace {

// Zero marks a byte that cannot start a sequence: the continuations 80–BF, C0 and C1 (overlong
// forms only), and F5 upwards (past U+10FFFF).
std::size_t sequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Checks `text` as UTF-8 that may go on in a later fragment: a sequence cut
// by the end is kept in `cut` when some ending would make it whole. False
// for anything ill-formed.
bool checkUTF8(std::string_view text, std::string& cut) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequenceLength(static_cast<std::uint8_t>(text[at]));
        if (length == 0) return false;
        if (at + length > text.size()) {
            // E2 82 at the end is kept, since E2 82 80 is valid. A lone E0 passes only with the BF
            // filling and a lone ED only with 80, so both are tried. ED A0, half a surrogate,
            // passes with neither and is refused at once.
            const std::string_view start = text.substr(at);
            // The lowest and the highest continuation together cover every
            // second byte that a lead allows.
            for (const char fill : {'\x80', '\xBF'})
                if (Unicode::isValidUTF8(std::string(start) + std::string(length - start.size(), fill))) {
                    cut = std::string(start);
                    return true;
                }
            return false;
        }
        if (length > 1 && !Unicode::isValidUTF8(text.substr(at, length))) return false;
        at += length;
    }
    cut.clear();
    return true;
}

} // namespace

// 1005, 1006 and 1015 are left out because they describe outcomes seen locally and must not travel
// in a frame.
bool isSendableCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::string closePayload(std::uint16_t code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Control frames return before the members are touched, so a ping between two fragments leaves the
// message intact. A fail does not reset the state; the connection is over.
Answer Messages::take(const Frame& frame) {
    const auto fail = [](std::uint16_t code) { return Answer{Answer::Kind::fail, code}; };
    switch (frame.opcode) {
    case Opcode::ping: return Answer{Answer::Kind::pong};
    case Opcode::pong: return Answer{};
    case Opcode::close: {
        const std::string& payload = frame.payload;
        if (payload.empty()) return Answer{Answer::Kind::close};
        if (payload.size() == 1) return fail(protocolErrorCode);
        const auto code = static_cast<std::uint16_t>(static_cast<std::uint8_t>(payload[0]) << 8 |
                                                     static_cast<std::uint8_t>(payload[1]));
        if (!isSendableCloseCode(code)) return fail(protocolErrorCode);
        if (!Unicode::isValidUTF8(std::string_view(payload).substr(2))) return fail(invalidDataCode);
        return Answer{Answer::Kind::close};
    }
    case Opcode::continuation:
        if (!open_) return fail(protocolErrorCode);
        break;
    case Opcode::text:
    case Opcode::binary:
        if (open_) return fail(protocolErrorCode);
        open_ = true;
        text_ = frame.opcode == Opcode::text;
        cut_.clear();
        break;
    }
    // Bytes kept from the last fragment go in front of this one. The sum is a temporary, so
    // checkUTF8() can overwrite cut_ while reading it.
    if (text_ && !checkUTF8(cut_ + frame.payload, cut_)) return fail(invalidDataCode);
    if (frame.fin) {
        open_ = false;
        // A sequence may be cut between fragments but not at the message's end.
        if (text_ && !cut_.empty()) return fail(invalidDataCode);
        text_ = false;
    }
    return Answer{};
}

} // namespace KestCore::WebSocket
