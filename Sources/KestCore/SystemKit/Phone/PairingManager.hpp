#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Who may use the phone link: phones pair by the PIN shown on screen or by the
// link secret, get a session token, and are known afterwards by its hash.
// Every clock reading and every random byte comes from the caller, so the
// whole ladder of lockouts can be walked without waiting.
namespace KestCore {

using PhoneClock = std::chrono::system_clock;
using PhoneTime = PhoneClock::time_point;

struct PairedDevice {
    std::string id;      // fresh UUID; the handle to disconnect it by
    std::string name;    // as the phone gave it, cut to 60 characters
    std::string address; // where the pairing came from
    PhoneTime pairedAt;
    PhoneTime lastSeen;
    std::string tokenHash; // SHA-256 of the token, 64 lower-case hex digits

    bool operator==(const PairedDevice&) const = default;

    // Keys "id", "name", "address", "pairedAt", "lastSeen", "tokenHash", all
    // required; dates as seconds since 2001 to the microsecond.
    Json toJson() const;
    static PairedDevice fromJson(const Json& json, const std::string& path);
};

namespace Pairing {
struct Paired {
    std::string token; // handed out this once
    PairedDevice device;
    bool operator==(const Paired&) const = default;
};
struct WrongPIN {
    int remaining = 0;
    bool operator==(const WrongPIN&) const = default;
};
struct LockedOut {
    PhoneTime until;
    bool operator==(const LockedOut&) const = default;
};
struct TooManyDevices {
    bool operator==(const TooManyDevices&) const = default;
};
struct InvalidSecret {
    bool operator==(const InvalidSecret&) const = default;
};
} // namespace Pairing

using PairingResult =
    std::variant<Pairing::Paired, Pairing::WrongPIN, Pairing::LockedOut, Pairing::TooManyDevices, Pairing::InvalidSecret>;

class PairingManager {
public:
    using Random = std::function<std::string(std::size_t)>;
    using Seconds = std::chrono::duration<double>;

    static constexpr std::size_t maxDevices = 5;
    // A lockout never grows past lockoutBase × 2^30.
    static constexpr int maxLockoutDoublings = 30;

    int maxAttempts = 5;
    Seconds lockoutBase{60};
    Seconds pinLifetime{120};
    // Wrong PINs from every address together that end a PIN: it is replaced,
    // and for pinPause no PIN is compared from anywhere, so that many
    // addresses buy no more than about one guess a second, some 120 in a
    // PIN's life against its million values.
    int maxPINFailures = 10;
    Seconds pinPause{10};

    explicit PairingManager(PhoneTime now, Random random = &PairingManager::secureRandom);

    const std::string& secret() const { return secret_; }
    const std::string& pin() const { return pin_; }
    PhoneTime pinIssued() const { return pinIssued_; }
    const std::vector<PairedDevice>& devices() const { return devices_; }

    // Bytes of the kernel's secure random source. When it fails the program
    // ends with one line on stderr: no predictable bytes are ever handed out.
    static std::string secureRandom(std::size_t count);
    // Six decimal digits from the first four bytes (big-endian, fewer counting
    // as given, none as 0) modulo 1,000,000.
    static std::string makePIN(std::string_view bytes);
    // SHA-256 as 64 lower-case hex digits.
    static std::string hash(std::string_view text);
    // Same bytes, in a time that depends on the length alone.
    static bool constantTimeEqual(std::string_view a, std::string_view b);

    // Renews an expired PIN; true when it did.
    bool refreshPIN(PhoneTime now);
    // Seconds left of the current PIN, never below 0.
    double pinExpires(PhoneTime now) const;
    void rotateSecret();
    std::optional<PhoneTime> lockedUntil(const std::string& address, PhoneTime now) const;
    // How many PINs wrong guesses have ended so far.
    std::uint64_t pinsEndedByGuesses() const { return pinsEndedByGuesses_; }

    PairingResult pairByPIN(std::string_view pin, const std::string& address, std::string_view name, PhoneTime now);
    PairingResult pairBySecret(std::string_view secret, const std::string& address, std::string_view name,
                               PhoneTime now);

    // The device of a session token, its lastSeen moved to `now`.
    std::optional<PairedDevice> authenticate(std::optional<std::string_view> token, PhoneTime now);
    void revoke(const std::string& id);
    // No devices, no failure records, a new secret; the PIN stays.
    void revokeAll();

private:
    struct Failures {
        int count = 0;
        int strikes = 0;
        std::optional<PhoneTime> until;
    };

    std::string makeSecret() const;
    void renewPIN(PhoneTime now);
    bool pinExpired(PhoneTime now) const;
    PairingResult countFailure(const std::string& address, PhoneTime now, bool pinPath);
    PairingResult pairNew(const std::string& address, std::string_view name, PhoneTime now);

    Random random_;
    std::string secret_;
    std::string pin_;
    PhoneTime pinIssued_;
    std::vector<PairedDevice> devices_;
    std::map<std::string, Failures, std::less<>> failures_;
    int pinFailures_ = 0; // wrong guesses of the current PIN, from anywhere
    std::optional<PhoneTime> pinPausedUntil_;
    std::uint64_t pinsEndedByGuesses_ = 0;
};

} // namespace KestCore
