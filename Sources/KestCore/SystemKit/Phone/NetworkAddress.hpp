#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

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
// decimal number or "0x" and a hexadecimal number that fit 32 bits.
std::optional<std::uint32_t> ipv4(std::string_view text);

} // namespace KestCore::NetworkAddress
