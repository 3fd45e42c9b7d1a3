// test-label: downloads
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Pins down, in two tables, how NetworkAddress reads a host: whether it counts as local, and which
// number an IPv4 text stands for. The two belong together, because a text that is not an IPv4
// address is judged as a name instead, where having a dot or not matters.
TEST(NetworkAddress, TellsLocalHostsFromPublicOnes) {
    struct Case {
        const char* host;
        bool local;
    };
    const Case cases[] = {
        {"LOCALHOST", true},
        {"printer.local", true},
        {"nas.lan.", true},
        {"router.home.arpa", true},
        {"box.internal", true},
        {"app.localhost", true},
        {"[::1]", true},
        {"::", true},
        {"fe80::1%en0", true},
        {"FEB0::1", true},
        {"fd12:3456::1", true},
        {"fc00::7", true},
        {"::ffff:192.168.0.5", true},
        {"10.0.0.1", true},
        {"0x0a000001", true},
        {"167772161", true}, // 10.0.0.1 as one number
        {"2130706433", true}, // 127.0.0.1
        {"0.1.2.3", true},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"169.254.10.1", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"192.168.1.5", true},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"224.0.0.1", true},
        {"255.255.255.255", true},
        {"mymac", true},
        {"", true},
        {"example.com", false},
        {"example.com.", false},
        {"8.8.8.8", false},
        {"100.63.255.255", false},
        {"100.128.0.0", false},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"198.20.0.0", false},
        {"223.255.255.255", false},
        {"2001:db8::1", false},
        {"::ffff:8.8.8.8", false},
        {"127.1", false},       // neither four parts nor one number: a name with a dot
        {"10.0.0.256", false},  // the same
        {"0x1000000000", true},  // more than 32 bits: a name without a dot
        {"0x1000000000.example", false},
        {"local.example.org", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NetworkAddress::isPrivateHost(c.host), c.local) << c.host;
}

TEST(NetworkAddress, ReadsIPv4OnlyInItsTwoForms) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> address;
    };
    // A dotted part has one to three digits and no sign, so 010 is fine and 0004 is not. A single
    // number must fit in 32 bits: 4294967295 is the last one accepted, 4294967296 gives no value.
    const Case cases[] = {
        {"1.2.3.4", 0x01020304u},
        {"010.0.0.1", 0x0a000001u}, // decimal, not octal
        {"255.255.255.255", 0xffffffffu},
        {"0x7f000001", 0x7f000001u},
        {"0X7F000001", 0x7f000001u},
        {"4294967295", 0xffffffffu},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.-2.3.4", std::nullopt},
        {"4294967296", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
    };
    // Comparing optionals tells "no address" apart from the address 0, which a plain number could
    // not do.
    for (const Case& c : cases) EXPECT_EQ(NetworkAddress::ipv4(c.text), c.address) << c.text;
}
