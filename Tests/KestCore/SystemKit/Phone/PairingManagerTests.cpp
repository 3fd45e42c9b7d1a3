// test-label: phone-proto
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Phone/PairingManager.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace KestCore;
using namespace std::chrono_literals;
namespace P = KestCore::Pairing;

namespace {

// Exercises PairingManager: how PINs and secrets are made, renewed and compared, how failures lead
// to lockouts, and how devices are paired, recognised and revoked. Each call takes the time as an
// argument, so the tests move through minutes or years by adding to this start without waiting.
// Where draws should be repeatable, a counter replaces the random source. Results come back as one
// variant, which the tests compare whole or look into by type.
const PhoneTime start = PhoneTime(std::chrono::seconds(1'800'000'000));

// Random bytes from a counter, so that every draw differs and a test can
// tell in advance what the next PIN will be.
struct Script {
    // Shared rather than held by value, so that copies of a Script and the sources made from it go
    // on drawing from one counter.
    std::shared_ptr<std::uint32_t> next = std::make_shared<std::uint32_t>(7);
    PairingManager::Random source() const {
        // The captured pointer keeps the counter alive after the Script is gone, as happens with
        // the default argument of manager(). Bytes wrap at 256: the first is 7 * 37 + 11 = 270,
        // stored as 14. As 37 is odd, 256 draws in a row give 256 different bytes.
        return [n = next](std::size_t count) {
            std::string out;
            for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>((*n)++ * 37 + 11));
            return out;
        };
    }
};

// Without an argument each call starts a new counter, so two managers made this way draw the same
// bytes.
PairingManager manager(const Script& script = {}) { return PairingManager(start, script.source()); }

// A six-digit PIN that is not the manager's.
std::string wrongPIN(const PairingManager& m) { return m.pin() == "000001" ? "000002" : "000001"; }

// Null when the result holds another type. The pointer leads into the result itself, so a test
// that reads through it must keep the result in a variable; on a temporary it serves only as a yes
// or no within the same expression.
template <class T> const T* as(const PairingResult& r) { return std::get_if<T>(&r); }

} // namespace

TEST(PairingManager, StartsWithAPinASecretAndNoDevices) {
    // This one uses the manager's own random source, so only lengths and character sets can be
    // checked, not values.
    PairingManager m(start);
    EXPECT_EQ(m.pin().size(), 6u);
    EXPECT_EQ(m.pin().find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(m.secret().size(), 32u);
    // Letters, digits, hyphen and underscore need no escaping in a URL path.
    EXPECT_EQ(m.secret().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_TRUE(m.devices().empty());
    EXPECT_EQ(m.pinIssued(), start);
    EXPECT_DOUBLE_EQ(m.pinExpires(start), 120.0);
}

TEST(PairingManager, PinsFromBytes) {
    struct Case {
        std::string bytes;
        const char* pin;
    };
    // The first four bytes form a big-endian number, taken modulo 1,000,000 and padded with zeros.
    // FF FF FF FF is 4294967295, which leaves 967295; 00 0F 42 40 is exactly 1,000,000 and leaves
    // 000000. Bytes after the fourth are ignored, and fewer than four still work. The explicit
    // lengths keep zero bytes from ending the string early.
    const Case cases[] = {
        {"", "000000"},
        {std::string("\x00\x00\x00\x2A", 4), "000042"},
        {std::string("\x00\x01\x86\x9F", 4), "099999"},
        {std::string("\xFF\xFF\xFF\xFF", 4), "967295"},
        {std::string("\xFF\xFF\xFF\xFF\x01\x02", 6), "967295"},
        {"\x01", "000001"},
        {std::string("\x00\x0F\x42\x40", 4), "000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(PairingManager::makePIN(c.bytes), c.pin);
}

TEST(PairingManager, HashAndConstantTimeComparison) {
    // This is the well-known SHA-256 digest of "abc", in lowercase hex.
    EXPECT_EQ(PairingManager::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The pair with a zero byte in the middle differs only after it, so a comparison that stops at
    // the zero would wrongly call the two equal.
    const Case cases[] = {
        {"", "", true}, {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"\x80", "\x00", false}, {std::string("a\0b", 3), std::string("a\0c", 3), false}, {"é", "é", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PairingManager::constantTimeEqual(c.a, c.b), c.equal) << c.a;
}

TEST(PairingManager, PinLivesItsLifetimeFromEachRenewal) {
    PairingManager m = manager();
    const std::string first = m.pin();
    // One millisecond short of the 120 seconds nothing may change, neither the PIN nor its time of
    // issue.
    EXPECT_FALSE(m.refreshPIN(start + 119'999ms));
    EXPECT_EQ(m.pin(), first);
    EXPECT_EQ(m.pinIssued(), start);
    // Ten seconds past the end the time left is 0, not -10. Asking does not renew the PIN; that
    // takes the refresh below.
    EXPECT_DOUBLE_EQ(m.pinExpires(start + 130s), 0.0);
    EXPECT_TRUE(m.refreshPIN(start + 120s));
    EXPECT_NE(m.pin(), first);
    EXPECT_EQ(m.pinIssued(), start + 120s);
    // The lifetime counts from the renewal at 120 s, so 30 s later 90 s are left.
    EXPECT_DOUBLE_EQ(m.pinExpires(start + 150s), 90.0);

    // A PIN typed at exactly its expiry is renewed first, so it cannot match.
    PairingManager late = manager();
    const std::string shown = late.pin();
    EXPECT_TRUE(as<P::WrongPIN>(late.pairByPIN(shown, "10.0.0.2", "phone", start + 120s)));
    EXPECT_NE(late.pin(), shown);
    EXPECT_EQ(late.pinIssued(), start + 120s);
}

TEST(PairingManager, LockoutLadderOfOneAddress) {
    PairingManager m = manager();
    // The ladder of one address alone; the bound over all addresses has its own tests.
    m.maxPINFailures = 1000;
    PhoneTime now = start;
    const std::string address = "192.168.1.30";
    // Goes on counting across the rounds, one failure in each, so the second address sees 4, 3 and
    // 2 and never reaches a lockout of its own.
    int otherRemaining = 4;
    // Each further lockout of the same address lasts twice as long as the one before.
    for (const int lockoutSeconds : {60, 120, 240}) {
        SCOPED_TRACE(lockoutSeconds);
        // Four wrong PINs count down; the fifth, below, answers with the lockout itself instead of
        // zero tries left.
        for (int remaining : {4, 3, 2, 1}) {
            const auto r = m.pairByPIN(wrongPIN(m), address, "p", now);
            ASSERT_TRUE(as<P::WrongPIN>(r));
            EXPECT_EQ(as<P::WrongPIN>(r)->remaining, remaining);
        }
        const PhoneTime until = now + std::chrono::seconds(lockoutSeconds);
        EXPECT_EQ(m.pairByPIN(wrongPIN(m), address, "p", now), PairingResult(P::LockedOut{until}));
        // Not counted, not compared, even the right PIN.
        EXPECT_EQ(m.pairByPIN(m.pin(), address, "p", now + 1s), PairingResult(P::LockedOut{until}));
        // The lockout closes the secret path as well. The end time stays the same through all
        // these tries, so knocking during a lockout doesn't lengthen it.
        EXPECT_EQ(m.pairBySecret(m.secret(), address, "p", now + 2s), PairingResult(P::LockedOut{until}));
        EXPECT_EQ(m.lockedUntil(address, now + 3s), until);
        // Another address is counted on its own.
        EXPECT_EQ(m.pairByPIN(wrongPIN(m), "192.168.1.31", "p", now), PairingResult(P::WrongPIN{otherRemaining--}));
        // The end is exclusive: at exactly this time the address is free again, and the next round
        // starts there.
        EXPECT_EQ(m.lockedUntil(address, until), std::nullopt);
        now = until;
        // Keep the PIN alive across the walk.
        m.refreshPIN(now);
    }
    EXPECT_TRUE(m.devices().empty());
}

TEST(PairingManager, LockoutsSaturateInsteadOfWrapping) {
    PairingManager m = manager();
    // Long enough that the PIN does not run out while the lockouts push the clock ahead.
    m.pinLifetime = PairingManager::Seconds(1e12);
    PhoneTime now = start;
    PhoneTime previous = now;
    for (int lockout = 1; lockout <= 70; ++lockout) {
        SCOPED_TRACE(lockout);
        PairingResult r = P::WrongPIN{};
        // Only the last answer matters: the attempt that uses up the allowance brings the lockout.
        for (int attempt = 0; attempt < m.maxAttempts; ++attempt) r = m.pairByPIN(wrongPIN(m), "10.0.0.9", "p", now);
        const auto* locked = as<P::LockedOut>(r);
        ASSERT_NE(locked, nullptr);
        // An overflowing sum would show up here as an end time that jumps backwards.
        EXPECT_GE(locked->until, previous);
        EXPECT_GE(locked->until, now);
        if (lockout <= 12) {
            // Doubling from 60 s, the twelfth lockout lasts 60 * 2048 = 122,880 s. Later ones are
            // checked only for not going backwards, since the clamp takes over at some point.
            EXPECT_EQ(locked->until - now, std::chrono::seconds(60LL << (lockout - 1)));
        }
        previous = locked->until;
        now = locked->until;
    }
    // Once the end is the largest time there is, the next attempts run at that very time, and
    // adding to it must leave it unchanged.
    EXPECT_EQ(previous, PhoneTime::max());
}

TEST(PairingManager, PinPairingIsSingleUseAndTrimmed) {
    PairingManager m = manager();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(as<P::WrongPIN>(m.pairByPIN(wrongPIN(m), "a", "p", start)));
    const std::string pin = m.pin();
    // Spaces and tabs around the PIN are dropped before it is compared, and the 70-character name
    // is cut to 60.
    const auto r = m.pairByPIN(" \t" + pin + "\t ", "a", std::string(70, 'n'), start + 5s);
    const auto* paired = as<P::Paired>(r);
    ASSERT_NE(paired, nullptr);
    EXPECT_EQ(paired->token.size(), 43u);
    EXPECT_EQ(paired->device.name, std::string(60, 'n'));
    EXPECT_EQ(paired->device.address, "a");
    EXPECT_EQ(paired->device.pairedAt, start + 5s);
    EXPECT_EQ(paired->device.lastSeen, start + 5s);
    // The token itself is handed out in the result; the device record holds only its hash.
    EXPECT_EQ(paired->device.tokenHash, PairingManager::hash(paired->token));
    EXPECT_TRUE(isUUID(paired->device.id));
    EXPECT_EQ(m.devices(), std::vector<PairedDevice>{paired->device});
    // A new PIN; the old one is a wrong PIN now, counted from a clean record.
    EXPECT_NE(m.pin(), pin);
    // The new PIN's lifetime starts at the pairing, not at the old PIN's issue.
    EXPECT_EQ(m.pinIssued(), start + 5s);
    // Had the three earlier failures been kept, this fourth one would leave 1 try instead of 4.
    EXPECT_EQ(m.pairByPIN(pin, "a", "p", start + 6s), PairingResult(P::WrongPIN{4}));
}

TEST(PairingManager, NamesAreCutByCharacters) {
    PairingManager m = manager();
    std::string hangul;
    // Each syllable takes three bytes in UTF-8. A cut at 60 bytes would keep only 20 of them; 60
    // characters come to 180 bytes.
    for (int i = 0; i < 70; ++i) hangul += "한";
    const PairingResult r = m.pairByPIN(m.pin(), "a", hangul, start);
    const auto* paired = as<P::Paired>(r);
    ASSERT_NE(paired, nullptr);
    EXPECT_EQ(paired->device.name.size(), 60u * 3);
}

TEST(PairingManager, SecretPathKeepsTheCount) {
    PairingManager m = manager();
    const std::string secret = m.secret();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m.pairBySecret("nope", "b", "p", start), PairingResult(P::InvalidSecret{}));
    // Unlike a PIN, a secret is compared as it is, so a leading space makes it wrong.
    EXPECT_TRUE(as<P::InvalidSecret>(m.pairBySecret(" " + secret, "b", "p", start)));
    // That was the fourth; the right secret pairs but forgets nothing.
    ASSERT_TRUE(as<P::Paired>(m.pairBySecret(secret, "b", "one", start)));
    ASSERT_TRUE(as<P::Paired>(m.pairBySecret(secret, "b", "two", start)));
    // Using the secret doesn't use it up, so one link can pair several devices.
    EXPECT_EQ(m.secret(), secret);
    // The fifth wrong secret still answers InvalidSecret, although the lockout begins with it. On
    // the PIN path the fifth failure answers LockedOut at once.
    EXPECT_EQ(m.pairBySecret("nope", "b", "p", start), PairingResult(P::InvalidSecret{}));
    EXPECT_EQ(m.lockedUntil("b", start), start + 60s);
    EXPECT_EQ(m.pairBySecret(secret, "b", "p", start + 1s), PairingResult(P::LockedOut{start + 60s}));

    // A fifth wrong secret starts a lockout too; wrong PINs and secrets feed one record.
    PairingManager mixed = manager();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(as<P::WrongPIN>(mixed.pairByPIN(wrongPIN(mixed), "c", "p", start)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(as<P::InvalidSecret>(mixed.pairBySecret("x", "c", "p", start)));
    // Two wrong PINs and three wrong secrets add up to five, so even the right PIN meets the
    // lockout.
    EXPECT_EQ(mixed.pairByPIN(mixed.pin(), "c", "p", start), PairingResult(P::LockedOut{start + 60s}));
}

TEST(PairingManager, FiveDevicesAtMost) {
    PairingManager m = manager();
    const std::string secret = m.secret();
    // Same address and name five times: each pairing adds a device, none replaces an earlier one.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(as<P::Paired>(m.pairBySecret(secret, "d", "p", start)));
    ASSERT_TRUE(as<P::WrongPIN>(m.pairByPIN(wrongPIN(m), "e", "p", start)));
    const std::string pin = m.pin();
    // The PIN is compared before the limit counts, so a full list is reported only to someone who
    // typed the right one.
    EXPECT_EQ(m.pairByPIN(pin, "e", "p", start), PairingResult(P::TooManyDevices{}));
    // The PIN stays, and the failure record went with the right PIN.
    EXPECT_EQ(m.pin(), pin);
    for (int remaining : {4, 3}) EXPECT_EQ(m.pairByPIN(wrongPIN(m), "e", "p", start), PairingResult(P::WrongPIN{remaining}));
    EXPECT_EQ(m.pairBySecret(secret, "d", "p", start), PairingResult(P::TooManyDevices{}));
    EXPECT_EQ(m.devices().size(), PairingManager::maxDevices);
}

TEST(PairingManager, TokensAuthenticateTheirDeviceUntilRevoked) {
    PairingManager m = manager();
    // std::get copies the pairing out and throws if the result is anything else, which fails the
    // test right here. The second call reads pin() afresh because the first pairing replaced it.
    const auto first = std::get<P::Paired>(m.pairByPIN(m.pin(), "f", "one", start));
    const auto second = std::get<P::Paired>(m.pairByPIN(m.pin(), "f", "two", start));
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.device.id, second.device.id);

    // No token, an empty one and an unknown one all give the same empty answer.
    EXPECT_EQ(m.authenticate(std::nullopt, start), std::nullopt);
    EXPECT_EQ(m.authenticate("", start), std::nullopt);
    EXPECT_EQ(m.authenticate("not a token", start), std::nullopt);
    const auto seen = m.authenticate(second.token, start + 9s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->id, second.device.id);
    EXPECT_EQ(seen->lastSeen, start + 9s);
    // A successful check writes the time into the stored record too, and only into that of the
    // token's owner. The list keeps the order of pairing.
    EXPECT_EQ(m.devices()[1].lastSeen, start + 9s);
    EXPECT_EQ(m.devices()[0].lastSeen, start);

    // An unknown id changes nothing and raises no error.
    m.revoke("no such id");
    EXPECT_EQ(m.devices().size(), 2u);
    m.revoke(second.device.id);
    EXPECT_EQ(m.authenticate(second.token, start), std::nullopt);
    EXPECT_TRUE(m.authenticate(first.token, start));

    // Five failures lock this address, so that revokeAll below has a lockout to clear.
    for (int i = 0; i < 5; ++i) m.pairByPIN(wrongPIN(m), "g", "p", start);
    ASSERT_TRUE(m.lockedUntil("g", start));
    const std::string secret = m.secret(), pin = m.pin();
    m.revokeAll();
    EXPECT_TRUE(m.devices().empty());
    EXPECT_EQ(m.lockedUntil("g", start), std::nullopt);
    // A new secret makes links given out earlier useless, while the PIN on show stays valid.
    EXPECT_NE(m.secret(), secret);
    EXPECT_EQ(m.pin(), pin);
    EXPECT_EQ(m.authenticate(first.token, start), std::nullopt);
    m.rotateSecret();
    EXPECT_EQ(m.pin(), pin);
}

TEST(PairingManager, DeviceRecordsCodeWithEveryKeyRequired) {
    // The half second in the pairing time shows that fractions survive the trip through JSON.
    const PairedDevice device{"0C1F6A52-3C4D-4E5F-8A9B-0123456789AB", "Pixel", "192.168.0.8", start + 1500ms,
                              start + 7s, std::string(64, 'e')};
    const Json json = device.toJson();
    for (const char* key : {"id", "name", "address", "pairedAt", "lastSeen", "tokenHash"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(json.contains(key));
        // Works on a fresh copy each round, so exactly one key is missing at a time.
        Json cut = json;
        cut.erase(key);
        EXPECT_THROW(PairedDevice::fromJson(cut, "device"), JsonError);
    }
    EXPECT_EQ(PairedDevice::fromJson(json, "device"), device);
}
