#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::NetworkAddress {

// True when the host name or address text names this machine or the local
// network: "localhost" and the local suffixes (".localhost", ".local",
// ".lan", ".internal", ".home.arpa"), IPv4 literals in the loopback, private,
// shared, link-local, benchmark and unspecified ranges or from 224.0.0.0 up,
// the IPv6 loopback, unspecified, link-local and unique-local literals and
// IPv4-mapped private ones, and any name without a full stop. Case, one pair
// of brackets, a final full stop and an IPv6 zone are ignored. No failure.
bool isPrivateHost(std::string_view host);

// An IPv4 address read from text, most significant byte first: four parts of
// one to three decimal digits each below 256, or else the whole text as one
// decimal number (an optional "+" first) or "0x" and a hexadecimal number
// that fit 32 bits. No octal, no two- or three-part forms.
std::optional<std::uint32_t> ipv4(std::string_view text);

// True for the unspecified, private, loopback, shared, link-local and
// benchmark ranges and everything from 224.0.0.0 up.
bool isPrivate(std::uint32_t address);

// True for the loopback, unspecified, link-local and unique-local IPv6
// literals and IPv4-mapped private ones; read from the text as written
// (lower case, zone allowed), never parsed into its 128 bits.
bool isPrivateIPv6(std::string_view text);

// An address of this machine worth offering to a phone on the same network.
struct Interface {
    std::string name;
    std::string address; // dotted IPv4, as the system writes it numerically
    friend bool operator==(const Interface&, const Interface&) = default;
};

// One entry of the system's interface address list.
struct InterfaceAddress {
    std::string name;
    unsigned flags = 0;              // IFF_* bits
    std::optional<std::string> ipv4; // numeric text; none for other families
};

// The system's list (getifaddrs, numeric getnameinfo); empty when it cannot be read.
std::vector<InterfaceAddress> systemAddresses();
// The interface of the IPv4 default route in a /proc/net/route table: the
// lowest metric among destination 0 with UP and GATEWAY set.
std::optional<std::string> defaultRouteInterface(std::string_view routeTable);

// Up and running, not loopback, IPv4, private but neither 127/8 nor
// 169.254/16, named like wired, wireless, bonded or bridged hardware ("en",
// "eth", "wl", "bond", "bridge", "br" and a digit; docker, virbr, veth and
// tun are not). The default route's interface first, the rest in name order.
std::vector<Interface> lanInterfaces(const std::vector<InterfaceAddress>& addresses, std::string_view routeTable);
// The same over this machine's lists.
std::vector<Interface> lanInterfaces();

} // namespace KestCore::NetworkAddress
