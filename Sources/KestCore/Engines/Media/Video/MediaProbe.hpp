#pragma once
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One stream of a media file.
struct MediaStream {
    enum class Kind { video, audio, subtitle, data, attachment, other };

    std::int64_t index = 0;
    Kind kind = Kind::other;
    std::string codec;                 // empty when unknown
    std::optional<std::int64_t> width; // coded, before any rotation
    std::optional<std::int64_t> height;
    std::optional<double> frameRate;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> channels;
    std::optional<std::string> channelLayout;
    std::optional<std::string> language;
    std::optional<std::string> title;
    std::int64_t rotation = 0; // degrees, as the file states it
    std::optional<std::string> sampleAspect;
    bool isAttachedPicture = false; // cover art, not a moving picture
    std::optional<double> duration;
    std::optional<std::int64_t> bitRate; // bits per second, where the container states it

    bool operator==(const MediaStream&) const = default;
};

template <> struct RawEnum<MediaStream::Kind> {
    static constexpr auto cases = rawCases<MediaStream::Kind>({
        {MediaStream::Kind::video, "video"},
        {MediaStream::Kind::audio, "audio"},
        {MediaStream::Kind::subtitle, "subtitle"},
        {MediaStream::Kind::data, "data"},
        {MediaStream::Kind::attachment, "attachment"},
        {MediaStream::Kind::other, "other"},
    });
};

// What a media file holds.
struct MediaInfo {
    double duration = 0; // seconds; 0 when unknown
    std::string formatName;
    std::optional<std::int64_t> bitRate;
    std::int64_t size = 0;
    std::vector<MediaStream> streams;

    bool operator==(const MediaInfo&) const = default;

    // The first moving picture; cover art does not count.
    const MediaStream* videoStream() const;
    bool hasVideo() const { return videoStream() != nullptr; }
    const MediaStream* audioStream() const;
    bool hasAudio() const { return audioStream() != nullptr; }
    std::vector<MediaStream> subtitleStreams() const;
    const MediaStream* coverStream() const;
    // The displayed size: a quarter turn exchanges the coded sides.
    std::optional<std::int64_t> width() const;
    std::optional<std::int64_t> height() const;
    std::optional<double> frameRate() const;
};

namespace MediaProbe {

// Describes a local file with ffprobe, or in process when ffprobe is missing
// or cannot read it. Fails with MediaFailure, CancelledError or the runner's
// MediaFailure when ffprobe cannot start.
MediaInfo probe(const fs::path& path, CancelToken& cancel, const ProgramLocator& locator = ProgramLocator());

// An ffprobe JSON report; none when it is no JSON object. Members missing or
// of the wrong kind fall back to defaults.
std::optional<MediaInfo> parse(std::string_view report, std::int64_t size);

// The in-process description through libavformat, opened at its first use:
// local files of the common audio and QuickTime formats only, no codec names
// or bit rate, cover art left out. Fails with MediaFailure or CancelledError.
MediaInfo avProbe(const fs::path& path, CancelToken& cancel);

} // namespace MediaProbe

} // namespace KestCore
