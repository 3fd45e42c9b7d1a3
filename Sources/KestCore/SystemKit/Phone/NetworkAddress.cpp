/*
 * Tells local hosts from public ones, and picks the addresses of this machine that a phone on the
 * same network could reach. Host text is normalised first, then tried as a known name, as IPv4, as
 * IPv6 and last as a bare name; IPv4 answers come down to one table of ranges. For the machine's
 * own addresses, the system's interface list is filtered by flags, name and range, then ordered
 * with the help of the kernel's route table. No state is kept between calls; the lanInterfaces
 * with arguments does the work, and the one without feeds it the live lists.
 */
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
        // An empty part catches "1..2.3", a leading or final dot and empty text. The limit of
        // three digits keeps value at 999 or less, so it cannot overflow.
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

// Reads the address as a single number, so "2130706433" and "0x7F000001" both give 127.0.0.1. A
// sign is accepted only before a decimal number.
std::optional<std::uint32_t> whole(std::string_view text) {
    int base = 10;
    if (startsWith(text, "0x") || startsWith(text, "0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (startsWith(text, "+")) {
        text.remove_prefix(1);
    }
    // Reached with nothing left when the text was empty or only a prefix, such as "0x" or "+".
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked after each digit, so the 64-bit value stays far from wrapping however long the
        // text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct Range {
    std::uint32_t base;
    int bits;
};
// Takes the first two parts only, which is enough for the ranges below, none of which is longer
// than 16 bits.
constexpr std::uint32_t v4(unsigned a, unsigned b) { return a << 24 | b << 16; }
// The bits of an entry must stay between 1 and 32, because isPrivate shifts by 32 minus that
// number and a shift by 32 is undefined.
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

bool hardwareName(std::string_view name) {
    for (std::string_view head : {"en", "eth", "wl", "bond", "bridge"})
        if (startsWith(name, head)) return true;
    // "br0" passes, while a name like "br-1a2b" does not, because the third character must be a
    // digit.
    return name.size() > 2 && startsWith(name, "br") && name[2] >= '0' && name[2] <= '9';
}

} // namespace

bool isPrivate(std::uint32_t address) {
    if (address >= v4(224, 0)) return true;
    for (const Range& r : privateRanges)
        if ((address >> (32 - r.bits)) == (r.base >> (32 - r.bits))) return true;
    return false;
}

bool isPrivateIPv6(std::string_view v6) {
    if (const std::size_t zone = v6.find('%'); zone != std::string_view::npos) v6 = v6.substr(0, zone);
    if (v6 == "::1" || v6 == "::") return true;
    // The four "fe" heads together cover fe80::/10, whose tenth bit falls inside the third hex
    // digit; "fc" and "fd" cover fc00::/7.
    for (std::string_view head : {"fe8", "fe9", "fea", "feb", "fc", "fd"})
        if (startsWith(v6, head)) return true;
    if (startsWith(v6, "::ffff:"))
        if (const auto mapped = ipv4(v6.substr(7))) return isPrivate(*mapped);
    return false;
}

std::vector<InterfaceAddress> systemAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries of other families, or with no address at all, are still listed with ipv4 unset,
        // and lanInterfaces drops them later.
        InterfaceAddress item;
        item.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        item.flags = entry->ifa_flags;
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            char host[NI_MAXHOST] = {};
            // The length fits because the family was just checked. NI_NUMERICHOST keeps this from
            // becoming a name lookup.
            if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
                item.ipv4 = std::string(host);
        }
        out.push_back(std::move(item));
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<std::string> defaultRouteInterface(std::string_view table) {
    std::optional<std::string> best;
    unsigned long bestMetric = 0;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric;
        // Rows with fewer than seven fields are skipped; the columns after the metric are not
        // needed.
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric)) continue;
        const unsigned long bits = std::strtoul(flags.c_str(), nullptr, 16);
        const unsigned long cost = std::strtoul(metric.c_str(), nullptr, 10);
        if (destination != "00000000" || (bits & 0x3u) != 0x3u) continue;
        // Strictly lower, so of two routes with the same metric the earlier row wins.
        if (!best || cost < bestMetric) {
            best = name;
            bestMetric = cost;
        }
    }
    return best;
}

std::vector<Interface> lanInterfaces(const std::vector<InterfaceAddress>& addresses, std::string_view routeTable) {
    std::vector<Interface> kept;
    for (const InterfaceAddress& entry : addresses) {
        // Up and running, not loopback: the same IFF_ bits as everywhere.
        if ((entry.flags & 0x49u) != 0x41u || !entry.ipv4 || !hardwareName(entry.name)) continue;
        // Loopback and 169.254 addresses count as private in isPrivate, so they have to be ruled
        // out separately here.
        const auto address = ipv4(*entry.ipv4);
        if (!address || !isPrivate(*address) || (*address >> 24) == 127 || (*address >> 16) == v4(169, 254) >> 16)
            continue;
        kept.push_back(Interface{entry.name, *entry.ipv4});
    }
    const std::optional<std::string> route = defaultRouteInterface(routeTable);
    // The sort is stable, so several addresses of one interface keep the order in which the system
    // listed them. Without a default route, names alone decide.
    std::stable_sort(kept.begin(), kept.end(), [&](const Interface& a, const Interface& b) {
        const bool aRoute = route && a.name == *route, bRoute = route && b.name == *route;
        if (aRoute != bRoute) return aRoute;
        return a.name < b.name;
    });
    return kept;
}

std::vector<Interface> lanInterfaces() {
    // If the table cannot be opened, the text stays empty, no default route is found and the list
    // is simply in name order.
    std::ifstream file("/proc/net/route");
    std::ostringstream table;
    table << file.rdbuf();
    return lanInterfaces(systemAddresses(), table.str());
}

std::optional<std::uint32_t> ipv4(std::string_view text) {
    // The two forms cannot be confused: dotted needs three dots and whole refuses any.
    if (const auto address = dotted(text)) return address;
    return whole(text);
}

bool isPrivateHost(std::string_view host) {
    // Lower case comes first, since the suffixes here and the heads in isPrivateIPv6 are compared
    // as lower-case text.
    std::string text = Unicode::lowercase(host);
    const std::size_t first = text.find_first_not_of("[]");
    if (first == std::string::npos) text.clear();
    else text = text.substr(first, text.find_last_not_of("[]") - first + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();

    if (text == "localhost") return true;
    for (std::string_view suffix : {".localhost", ".local", ".lan", ".internal", ".home.arpa"})
        if (endsWith(text, suffix)) return true;
    if (const auto address = ipv4(text)) return isPrivate(*address);
    if (text.find(':') != std::string::npos) return isPrivateIPv6(text);
    return text.find('.') == std::string::npos;
}

} // namespace KestCore::NetworkAddress
