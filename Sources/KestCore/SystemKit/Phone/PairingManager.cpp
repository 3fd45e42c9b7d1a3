/*
 * Decides which phones may pair and recognises them afterwards. A guess by PIN or by secret passes
 * the lockout checks, then a comparison; a miss goes to countFailure and a match to pairNew, which
 * hands out a token and stores only its hash for authenticate to find. Both ways in share one
 * failure record per address, while the PIN has a further count over all addresses that can
 * replace it and pause PIN pairing. Times are passed in by the caller and nothing here locks, so
 * calls on one manager must not overlap.
 */
#include "KestCore/SystemKit/Phone/PairingManager.hpp"

#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Records/ReferenceDate.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace KestCore {

namespace {

constexpr std::size_t maxNameCharacters = 60;

struct Date {
    static Json encode(PhoneTime date) { return ReferenceDate::toJson(ReferenceDate::stored(date)); }
    // ReferenceDate may count in other ticks than PhoneClock, so the time since the epoch is
    // converted explicitly.
    static PhoneTime decode(const Json& value, const std::string& path) {
        return PhoneTime(std::chrono::duration_cast<PhoneClock::duration>(
            ReferenceDate::fromJson(value, path).time_since_epoch()));
    }
};

// The one field list that both toJson and fromJson use, so writing and reading cannot drift apart.
// A new field belongs here.
constexpr auto deviceFields() {
    using R = PairedDevice;
    using namespace Record;
    return std::tuple{
        required("id", &R::id),
        required("name", &R::name),
        required("address", &R::address),
        required("pairedAt", &R::pairedAt).via<Date>(),
        required("lastSeen", &R::lastSeen).via<Date>(),
        required("tokenHash", &R::tokenHash),
    };
}

// now + seconds, held at the clock's last moment instead of wrapping.
PhoneTime later(PhoneTime now, double seconds) {
    // Written as a negation so that NaN, too, ends here along with zero and negative values.
    if (!(seconds > 0)) return now;
    // The comparison is made in double, before any cast, because casting too large a value to the
    // clock's integer is undefined. The longest default lockout, 60 × 2^30 seconds, is about 2,041
    // years, more than a 64-bit nanosecond clock can hold.
    const double room = std::chrono::duration<double>(PhoneTime::max() - now).count();
    if (seconds >= room) return PhoneTime::max();
    return now + std::chrono::duration_cast<PhoneClock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

Json PairedDevice::toJson() const { return Record::encode(*this, deviceFields()); }

PairedDevice PairedDevice::fromJson(const Json& json, const std::string& path) {
    return Record::decode<PairedDevice>(json, path, deviceFields());
}

// random_ must stay declared before secret_ and pin_, whose initialisers draw from it: first 24
// bytes, then 4.
PairingManager::PairingManager(PhoneTime now, Random random)
    : random_(std::move(random)), secret_(makeSecret()), pin_(makePIN(random_(4))), pinIssued_(now) {}

std::string PairingManager::secureRandom(std::size_t count) {
    try {
        const auto bytes = randomBytes(count);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
        std::fputs("kestrand: the system's secure random source failed; stopping\n", stderr);
        std::abort();
    }
}

// The bytes 00 0F 42 41 make 1000001, which leaves 1 and is printed as "000001". The padding
// matters, since pairByPIN compares text and not numbers.
std::string PairingManager::makePIN(std::string_view bytes) {
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i)
        number = number << 8 | static_cast<std::uint8_t>(bytes[i]);
    char text[8];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(number % 1000000u));
    return text;
}

std::string PairingManager::hash(std::string_view text) {
    // Without libcrypto no token can be checked: an empty hash matches none
    // (tokens always hash to 64 digits).
    return Digest::sha256Hex(text).value_or(std::string());
}

bool PairingManager::constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Runs through all bytes and gathers the differences instead of stopping at the first, so the
    // time taken does not tell how much of a guess was right.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}

// 24 bytes make 32 characters of the URL alphabet, so the secret can stand in a link as it is.
std::string PairingManager::makeSecret() const { return Base64::encodeUrl(random_(24)); }

// The new PIN starts with a clean count of wrong guesses. A running pause and the failure records
// of addresses are left as they are.
void PairingManager::renewPIN(PhoneTime now) {
    pin_ = makePIN(random_(4));
    pinIssued_ = now;
    pinFailures_ = 0;
}

bool PairingManager::pinExpired(PhoneTime now) const {
    return std::chrono::duration<double>(now - pinIssued_) >= pinLifetime;
}

bool PairingManager::refreshPIN(PhoneTime now) {
    if (!pinExpired(now)) return false;
    renewPIN(now);
    return true;
}

double PairingManager::pinExpires(PhoneTime now) const {
    return std::max(0.0, (pinLifetime - std::chrono::duration<double>(now - pinIssued_)).count());
}

void PairingManager::rotateSecret() { secret_ = makeSecret(); }

std::optional<PhoneTime> PairingManager::lockedUntil(const std::string& address, PhoneTime now) const {
    const auto found = failures_.find(address);
    // A lock ends at its very moment, not after it. The record itself stays, and with it the
    // strikes that lengthen the next lock.
    if (found == failures_.end() || !found->second.until || *found->second.until <= now) return std::nullopt;
    return found->second.until;
}

// Callers have already turned away locked addresses, so a lock found here has run out. The answer
// differs by path: a wrong secret is told only that it was wrong, even when it starts a lock.
PairingResult PairingManager::countFailure(const std::string& address, PhoneTime now, bool pinPath) {
    Failures& record = failures_[address];
    if (pinPath && record.until && *record.until <= now) {
        record.count = 0;
        record.until.reset();
    }
    ++record.count;
    if (record.count < maxAttempts) {
        // With five attempts, the first wrong PIN reports four remaining and the fourth reports
        // one; the fifth locks.
        if (pinPath) return Pairing::WrongPIN{maxAttempts - record.count};
        return Pairing::InvalidSecret{};
    }
    // Strikes are read before they are raised, so the first lockout is the plain base: 60 seconds,
    // then 120, then 240, up to the cap.
    const int doublings = std::min(record.strikes, maxLockoutDoublings);
    record.count = 0;
    if (record.strikes < maxLockoutDoublings) ++record.strikes;
    record.until = later(now, lockoutBase.count() * std::ldexp(1.0, doublings));
    if (pinPath) return Pairing::LockedOut{*record.until};
    return Pairing::InvalidSecret{};
}

PairingResult PairingManager::pairNew(const std::string& address, std::string_view name, PhoneTime now) {
    if (devices_.size() >= maxDevices) return Pairing::TooManyDevices{};
    // The plain token leaves only in the result; the list keeps the hash, so a lost token cannot
    // be recovered from it.
    std::string token = Base64::encodeUrl(random_(32));
    PairedDevice device{makeUUID(), std::string(Graphemes::first(name, maxNameCharacters)), address, now, now,
                        hash(token)};
    devices_.push_back(device);
    return Pairing::Paired{std::move(token), std::move(device)};
}

PairingResult PairingManager::pairByPIN(std::string_view pin, const std::string& address, std::string_view name,
                                        PhoneTime now) {
    // An expired PIN can never match.
    if (pinExpired(now)) renewPIN(now);
    // Tested before the address lock and the comparison, so a guess during the pause is neither
    // compared nor counted.
    if (pinPausedUntil_ && *pinPausedUntil_ > now) return Pairing::LockedOut{*pinPausedUntil_};
    if (auto until = lockedUntil(address, now)) return Pairing::LockedOut{*until};
    if (!constantTimeEqual(Unicode::trimSpaces(pin), pin_)) {
        PairingResult result = countFailure(address, now, true);
        // With the defaults, two addresses with five misses each are enough to end a PIN. renewPIN
        // also sets this count back to 0.
        if (++pinFailures_ >= maxPINFailures) {
            renewPIN(now);
            ++pinsEndedByGuesses_;
            pinPausedUntil_ = later(now, pinPause.count());
            // The guess that ended the PIN hears of the pause, unless its address waits longer.
            if (const auto* locked = std::get_if<Pairing::LockedOut>(&result); !locked || locked->until < *pinPausedUntil_)
                result = Pairing::LockedOut{*pinPausedUntil_};
        }
        return result;
    }
    // A right PIN wipes the address's record, strikes included, even if the device limit then
    // refuses the pairing. In that case the PIN is not renewed.
    failures_.erase(address);
    PairingResult result = pairNew(address, name, now);
    // One PIN, one pairing.
    if (std::holds_alternative<Pairing::Paired>(result)) renewPIN(now);
    return result;
}

PairingResult PairingManager::pairBySecret(std::string_view secret, const std::string& address, std::string_view name,
                                           PhoneTime now) {
    // The PIN pause does not apply here, and wrong secrets do not count towards ending the PIN.
    if (auto until = lockedUntil(address, now)) return Pairing::LockedOut{*until};
    if (!constantTimeEqual(secret, secret_)) return countFailure(address, now, false);
    return pairNew(address, name, now);
}

std::optional<PairedDevice> PairingManager::authenticate(std::optional<std::string_view> token, PhoneTime now) {
    if (!token || token->empty()) return std::nullopt;
    const std::string wanted = hash(*token);
    // Two empty strings compare as equal, so an empty hash must stop here or it would match a
    // device stored with one.
    if (wanted.empty()) return std::nullopt;
    for (PairedDevice& device : devices_) {
        if (!constantTimeEqual(device.tokenHash, wanted)) continue;
        device.lastSeen = now;
        // Returns a copy taken after the update, so the caller sees the new lastSeen.
        return device;
    }
    return std::nullopt;
}

void PairingManager::revoke(const std::string& id) {
    // The token hash goes with the entry, so the phone's token stops working at once. An unknown
    // id changes nothing.
    std::erase_if(devices_, [&](const PairedDevice& device) { return device.id == id; });
}

// Locks and the PIN pause are lifted as well, but pinsEndedByGuesses_ keeps its running total.
void PairingManager::revokeAll() {
    devices_.clear();
    failures_.clear();
    pinFailures_ = 0;
    pinPausedUntil_.reset();
    rotateSecret();
}

} // namespace KestCore
