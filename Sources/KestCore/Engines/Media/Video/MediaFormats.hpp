#pragma once
#include "KestCore/Kernel/Model/FormatID.hpp"

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The audio and video engines' vocabulary: which formats they read and
// write, and what ffmpeg needs to write each one.
namespace KestCore::MediaFormats {

using Words = std::span<const std::string_view>;

// The settings of one output container.
struct Container {
    std::string_view muxer;      // given with "-f"
    Words videoCodecs;           // the first is the default
    std::string_view audioCodec; // logical; see audioEncoder
    Words extra;                 // fixed options after the video codec's
    std::optional<int> audioRate;
    bool standardFrameRate = false;                // the output rate snaps to a standard one
    std::optional<std::string_view> subtitleCodec; // absent: no text subtitles carried
};

// The settings of one audio output format.
struct AudioTarget {
    std::string_view codec; // logical; see audioEncoder
    std::string_view muxer;
    Words extra; // fixed options after the audio codec's
    bool supportsCover = false;
};

// In the order the edge table walks them.
const std::vector<FormatID>& videoInputs();
const std::vector<FormatID>& audioInputs();
const std::vector<FormatID>& videoOutputs();
const std::vector<FormatID>& audioOutputs();
const std::vector<FormatID>& animatedOutputs();
const std::vector<FormatID>& animatedInputs();
const std::vector<FormatID>& sequenceOutputs();
const std::vector<FormatID>& heicSources();
const std::vector<FormatID>& subtitleContainers();
const std::vector<FormatID>& subtitleTracks();
const std::set<FormatID>& imageInputs();
const std::set<FormatID>& videoSet();
const std::set<FormatID>& audioSet();

bool isVideo(const FormatID& id);
bool isAudio(const FormatID& id);

// Exact ids only: aliases such as "aif" or "m2ts" have no row.
std::optional<AudioTarget> audioTarget(const FormatID& id);
std::optional<Container> container(const FormatID& id);
// A logical codec's ffmpeg encoder; a codec without a row is its own encoder.
std::string audioEncoder(std::string_view codec);
// In order of preference; empty for a codec without a row.
std::vector<std::string> videoEncoderCandidates(std::string_view codec, bool hardware);
// What an ffmpeg build must offer for the target to be written; empty when
// nothing is needed.
std::vector<std::string> requiredEncoders(const FormatID& id);

} // namespace KestCore::MediaFormats
