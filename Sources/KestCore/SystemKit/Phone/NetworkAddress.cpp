#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <array>
#include <string>

namespace KestCore::NetworkAddress {

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::optional<std::uint32_t> dotted(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || part.size() > 3) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255 || ++parts > 4) return std::nullopt;
        address = address << 8 | value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts != 4) return std::nullopt;
    return address;
}

std::optional<std::uint32_t> whole(std::string_view text) {
    int base = 10;
    if (startsWith(text, "0x") || startsWith(text, "0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct Range {
    std::uint32_t base;
    int bits;
};
constexpr std::uint32_t v4(unsigned a, unsigned b) { return a << 24 | b << 16; }
constexpr std::array<Range, 8> privateRanges{{
    {v4(0, 0), 8},
    {v4(10, 0), 8},
    {v4(127, 0), 8},
    {v4(100, 64), 10},
    {v4(169, 254), 16},
    {v4(172, 16), 12},
    {v4(192, 168), 16},
    {v4(198, 18), 15},
}};

bool privateV4(std::uint32_t address) {
    if (address >= v4(224, 0)) return true;
    for (const Range& r : privateRanges)
        if ((address >> (32 - r.bits)) == (r.base >> (32 - r.bits))) return true;
    return false;
}

} // namespace

std::optional<std::uint32_t> ipv4(std::string_view text) {
    if (const auto address = dotted(text)) return address;
    return whole(text);
}

bool isPrivateHost(std::string_view host) {
    std::string text = Unicode::lowercase(host);
    const std::size_t first = text.find_first_not_of("[]");
    if (first == std::string::npos) text.clear();
    else text = text.substr(first, text.find_last_not_of("[]") - first + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();

    if (text == "localhost") return true;
    for (std::string_view suffix : {".localhost", ".local", ".lan", ".internal", ".home.arpa"})
        if (endsWith(text, suffix)) return true;
    if (const auto address = ipv4(text)) return privateV4(*address);
    if (text.find(':') != std::string::npos) {
        std::string_view v6 = text;
        if (const std::size_t zone = v6.find('%'); zone != std::string_view::npos) v6 = v6.substr(0, zone);
        if (v6 == "::1" || v6 == "::") return true;
        for (std::string_view head : {"fe8", "fe9", "fea", "feb", "fc", "fd"})
            if (startsWith(v6, head)) return true;
        if (startsWith(v6, "::ffff:"))
            if (const auto mapped = ipv4(v6.substr(7))) return privateV4(*mapped);
        return false;
    }
    return text.find('.') == std::string::npos;
}

} // namespace KestCore::NetworkAddress
