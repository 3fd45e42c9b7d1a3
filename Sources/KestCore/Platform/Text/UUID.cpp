/*
 * Makes random ids from the kernel's random source and checks their written form. makeUUID()
 * shapes 16 random bytes, freshTag() shortens what its source returns, and isUUID() tests the
 * layout without looking at version or variant.
 */
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <sys/random.h>

namespace KestCore {

std::vector<unsigned char> randomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    std::size_t done = 0;
    while (done < count) {
        // Fewer bytes than asked may arrive, so each round asks for the rest, behind those already
        // written.
        ssize_t n = getrandom(bytes.data() + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("random source unavailable");
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::string makeUUID() {
    auto bytes = randomBytes(16);
    // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xFF
    // turns into 0x4F and 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        Numbers::appendHexByte(text, bytes[i]);
    }
    return text;
}

std::string freshTag(std::size_t length, const std::function<std::string()>& source) {
    std::string tag = source().substr(0, length);
    for (char& c : tag)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tag;
}

bool isUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (Numbers::hexValue(c) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace KestCore
