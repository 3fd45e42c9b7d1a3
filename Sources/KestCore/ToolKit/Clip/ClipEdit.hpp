#pragma once
#include "KestCore/Kernel/Options/MediaOptions.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// One kept range of the source, in source seconds.
struct ClipPiece {
    std::string id; // UUID text
    double start = 0;
    double end = 0;
    double speed = 1;
    double volume = 1;
    bool muted = false;
    double gapBefore = 0; // output seconds

    bool operator==(const ClipPiece&) const = default;

    // Never negative, whatever order start and end are in.
    double outputLength() const;

    // {"id", "start", "end", "speed", "volume", "muted", "gapBefore"}, in that order.
    std::string json() const;
    // Exactly those seven keys with values of their kinds; no defaults, no other keys.
    static ClipPiece fromJson(const Json& value, const std::string& path = {});
    static ClipPiece parse(std::string_view text);
};

// A piece placed on the output timeline; computed, never stored.
struct ClipSegment {
    int index = 0;
    ClipPiece piece;
    double gapStart = 0; // where the gap before the piece begins
    double start = 0;    // where the piece itself begins

    bool operator==(const ClipSegment&) const = default;
    double end() const { return start + piece.outputLength(); }
};

struct ClipRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const ClipRange&) const = default;
};

// The whole edit of one file. Every changing member works in place; the editor keeps copies.
struct ClipEdit {
    double sourceDuration = 0;
    std::vector<ClipPiece> pieces;
    bool magnet = true; // gaps and trailing count as 0 on the output timeline while set
    double fadeIn = 0;
    double fadeOut = 0;
    std::optional<std::string> music; // absolute path
    bool loopMusic = false;
    double musicVolume = 0.5;
    double trailing = 0;

    bool operator==(const ClipEdit&) const = default;

    // One piece over the whole file.
    static ClipEdit fresh(double duration);

    std::vector<ClipSegment> segments() const;
    double outputDuration() const;
    std::optional<ClipSegment> segmentAtOutput(double t) const;
    std::optional<double> sourceTimeAtOutput(double t) const;

    // The new piece's id, absent when nothing was split.
    std::optional<std::string> split(double t);
    void delete_(const std::string& id);
    void update(const std::string& id, const std::function<void(ClipPiece&)>& change);
    // `ranges` in source time; nothing changes when nothing would be left.
    void removeSilence(const std::vector<ClipRange>& ranges, double pad, double minKeep);

    MediaOptions mediaOptions() const;
};

// The inspector's controls.
namespace ClipControls {
double speedForPosition(double position); // 0…1 → 0.25…4, snapped
double positionForSpeed(double speed);
double volumeForPercent(double percent);
} // namespace ClipControls

} // namespace KestCore
