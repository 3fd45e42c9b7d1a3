// test-label: phone-folder
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using namespace KestCore;
using NetworkAddress::Interface;
using NetworkAddress::InterfaceAddress;

// Checks which of a machine's addresses NetworkAddress offers for the local network and in what
// order. The first two tests pass in made-up interface lists and a made-up route table, so their
// results don't depend on the machine. The third asks the real system and holds the answer against
// the output of the ip program. The last covers unusual spellings of IPv4 addresses and hosts.
constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

// The same tab-separated columns as Linux's /proc/net/route. Rows in the tests must keep this
// order, since destination, flags and metric decide the outcome.
const char* routeHeading = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// With no rows the table is the heading alone, which stands for a machine without a default route.
std::string routes(const std::vector<std::string>& rows) {
    std::string table = routeHeading;
    for (const std::string& row : rows) table += row + "\n";
    return table;
}

TEST(LanInterfaces, KeepOnlyHardwareOnAPrivateNetwork) {
    // Each entry but the second breaks one condition. The bridge, container and tunnel names carry
    // private addresses and are up and running, so only their names can rule them out.
    const std::vector<InterfaceAddress> addresses = {
        {"lo", upRunning | IFF_LOOPBACK, "127.0.0.1"},
        {"wlp2s0", upRunning, "192.168.1.20"},
        {"wlp2s0", upRunning, std::nullopt}, // its IPv6 address
        {"docker0", upRunning, "172.17.0.1"},
        {"virbr0", upRunning, "192.168.122.1"},
        {"veth12ab", upRunning, "10.1.0.3"},
        {"tun0", upRunning, "10.8.0.2"},
        {"enp0s31f6", upRunning, "169.254.3.9"}, // self-assigned
        {"enp3s0", IFF_UP, "192.168.1.30"},      // cable out: up, not running
        {"eth1", upRunning, "203.0.113.7"},      // public
        {"wlan0", upRunning, std::nullopt},      // IPv6 only
    };
    // The entry of wlp2s0 without an IPv4 address must neither add a second result nor hide the
    // first.
    EXPECT_EQ(NetworkAddress::lanInterfaces(addresses, routes({})),
              (std::vector<Interface>{{"wlp2s0", "192.168.1.20"}}));
}

TEST(LanInterfaces, TheDefaultRouteComesFirstThenNameOrder) {
    const std::vector<InterfaceAddress> addresses = {
        {"wlp2s0", upRunning, "192.168.1.20"}, {"eth0", upRunning, "10.0.0.5"},     {"br0", upRunning, "192.168.2.1"},
        {"bond0", upRunning, "100.64.0.9"},    {"brave", upRunning, "192.168.9.1"}, // "br" but no digit
    };
    // Addresses in the rows are hex in little-endian byte order: 0101A8C0 is 192.168.1.1. Flags
    // 0003 mean up and via a gateway, while 0002 lacks the up bit. Only the default route's
    // interface moves to the front; the others stay sorted by name.
    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> order;
    } cases[] = {
        {{}, {"bond0", "br0", "eth0", "wlp2s0"}},
        {{"wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0"}, {"wlp2s0", "bond0", "br0", "eth0"}},
        // Two default routes: the lower metric wins.
        {{"wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0",
          "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0"},
         {"eth0", "bond0", "br0", "wlp2s0"}},
        // A default route that is down, and a plain network route, count for nothing.
        {{"eth0\t00000000\t0100000A\t0002\t0\t0\t0\t00000000\t0\t0\t0",
          "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0"},
         {"bond0", "br0", "eth0", "wlp2s0"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> order;
        for (const Interface& i : NetworkAddress::lanInterfaces(addresses, routes(c.rows))) order.push_back(i.name);
        EXPECT_EQ(order, c.order) << routes(c.rows);
    }
}

TEST(LanInterfaces, ThisMachinesAddressesAreItsOwn) {
    KEST_REQUIRE_PROGRAM("ip");
    const auto shown = KestTest::runShell("ip -4 -o addr show");
    ASSERT_EQ(shown.status, 0);
    for (const Interface& entry : NetworkAddress::lanInterfaces()) {
        SCOPED_TRACE(entry.name + " " + entry.address);
        EXPECT_NE(shown.out.find(entry.name + "    inet " + entry.address + "/"), std::string::npos) << shown.out;
    }
    for (const InterfaceAddress& entry : NetworkAddress::systemAddresses())
        if (entry.ipv4) EXPECT_NE(shown.out.find("inet " + *entry.ipv4 + "/"), std::string::npos) << *entry.ipv4;
}

TEST(LanInterfaces, PrivateAddressesByTheirWrittenForms) {
    struct Case {
        const char* text;
        // No value means the text is not an address. One plus sign is accepted before a single
        // decimal number, but not before hex or inside a dotted part, and 012 reads as decimal 12.
        std::optional<std::uint32_t> address;
    } forms[] = {
        {"+167772161", 0x0a000001u}, {"++1", std::nullopt},      {"+0x10", std::nullopt},
        {"0x0A000001", 0x0a000001u}, {"012.1.1.1", 0x0c010101u}, {"1.2.3.+4", std::nullopt},
    };
    for (const Case& c : forms) EXPECT_EQ(NetworkAddress::ipv4(c.text), c.address) << c.text;
    struct Host {
        const char* host;
        bool local;
    } hosts[] = {
        {"+167772161", true}, {"[fe80::1%wlp2s0]", true}, {"::ffff:10.1.2.3", true}, {"::ffff:nothing", false},
        {"fe7f::1", false},   {"198.17.255.255", false},  {"[2001:db8::1]", false},
    };
    for (const Host& h : hosts) EXPECT_EQ(NetworkAddress::isPrivateHost(h.host), h.local) << h.host;
}

} // namespace
