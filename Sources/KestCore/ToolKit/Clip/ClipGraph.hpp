#pragma once
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

enum class ClipContainer { m4a, mov, mp4 };

// Everything an ffmpeg render of an edit depends on, gathered beforehand so that building the
// arguments reads no file.
struct ClipGraphInput {
    ClipEdit edit;
    fs::path source;
    MediaInfo sourceInfo;
    // Present only when the music has sound.
    std::optional<fs::path> music;
    double musicDuration = 0;
    // Seconds of output time; the result is then sound only.
    std::optional<ClipRange> range;
    ClipContainer container = ClipContainer::mp4;
    std::set<std::string> encoders; // the ffmpeg build's, for the video encoder
};

struct ClipGraph {
    std::vector<std::string> arguments; // without the program
    double duration = 0;                // seconds written
    bool video = false;

    // Fails with MediaFailure when no video encoder is installed.
    static ClipGraph build(const ClipGraphInput& input, const fs::path& output);

    // The lengths of music laid from time 0 over an output of T seconds: pieces of
    // min(M, T − p), none of 0.01 s or less, only the first without looping.
    static std::vector<double> musicChunks(double musicLength, double outputLength, bool loop);
    // The whole picture rate nearest the nominal one, halves away from zero; 30 when that is
    // not above 0.
    static int frameRate(std::optional<double> nominal);
    // Seconds rounded to the 1/60000 s of the media time scale, written locale-free.
    static std::string time(double seconds);
};

} // namespace KestCore
