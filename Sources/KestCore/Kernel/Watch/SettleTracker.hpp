#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KestCore {

// Decides when a watched file has stopped changing: a path settles once its
// size and modification date have stayed the same for `interval`, and a
// state that was handed on is not handed on again until it changes.
struct SettleTracker {
    using Clock = std::chrono::steady_clock;

    struct Signature {
        std::int64_t size = 0;
        std::optional<std::chrono::system_clock::time_point> modified;
        bool operator==(const Signature&) const = default;
    };

    double interval = 2.0; // seconds
    // Path to its current signature and the moment that signature was first seen.
    std::map<std::string, std::pair<Signature, Clock::time_point>> pending;
    // Path to the signature it had when it was handed on.
    std::map<std::string, Signature> processed;

    SettleTracker() = default;
    explicit SettleTracker(double interval) : interval(interval) {}

    std::vector<std::string> pendingPaths() const;
    // Nothing as the signature means the file is gone or no regular file.
    void observe(const std::string& path, const std::optional<Signature>& signature, Clock::time_point now);
    // Paths that settled, sorted; a file of size 0 never settles.
    std::vector<std::string> settled(Clock::time_point now);
    // Handed-on states leave only here: a file that vanishes and comes back
    // unchanged is not handed on again.
    void forget(const std::string& path);

    // Regular files only; links are not followed.
    static std::optional<Signature> signature(const std::filesystem::path& url);
};

} // namespace KestCore
