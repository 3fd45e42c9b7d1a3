#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Just enough of the QuickTime box structure to add a timed-metadata track
// that ffmpeg's muxer cannot write: the boxes of a file read with every size
// checked against its parent, and the still-image-time track appended.
namespace KestCore::QuickTimeBoxes {

namespace fs = std::filesystem;

// A big-endian integer, as every box field is stored.
std::uint32_t readBE32(std::string_view bytes, std::size_t at);

struct Box {
    std::string type;        // four characters
    std::uint64_t offset = 0; // of the header
    std::uint64_t size = 0;   // header included
    std::uint64_t header = 8; // 8, or 16 with a 64-bit size
};

// The boxes filling [begin, end) of `bytes`, offsets counted from `base`;
// nothing unless they tile the range exactly.
std::optional<std::vector<Box>> children(std::string_view bytes, std::uint64_t begin, std::uint64_t end,
                                         std::uint64_t base = 0);

struct MovieHeader {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::uint32_t nextTrackID = 0;
};
// From the mvhd of a moov box's bytes (header included).
std::optional<MovieHeader> movieHeader(std::string_view moov);

// The moov with a third track: one 9-byte still-image-time sample (value -1)
// at `stillTicks` / 600 s, its data at `sampleOffset` in the file.
std::optional<std::string> withStillTimeTrack(std::string_view moov, std::int64_t stillTicks,
                                              std::uint64_t sampleOffset);
// The sample's bytes: size 9, local key 1, int8 -1.
std::string stillTimeSample();

// Adds the track to a movie whose moov is its last box: the file is cut at
// the moov, then the sample's mdat and the new moov follow. Fails with
// std::runtime_error on a file it cannot read that way.
void appendStillTime(const fs::path& movie, double stillSeconds);

} // namespace KestCore::QuickTimeBoxes
