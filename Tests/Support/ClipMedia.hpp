#pragma once
// Small media files made by ffmpeg for the clip editor's tests, and what ffprobe says of
// them. Callers skip first when either program is missing.
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace KestTest::ClipMedia {

inline bool available() { return findProgram("ffmpeg") && findProgram("ffprobe"); }

inline std::string ffmpeg() { return quoted(*findProgram("ffmpeg")) + " -nostdin -v error -y "; }

// Makes a file with ffmpeg; the arguments are the inputs and options before the output.
inline fs::path make(const TempFolder& folder, const std::string& name, const std::string& arguments) {
    const fs::path out = folder / name;
    const auto run = runShell(ffmpeg() + arguments + " " + quoted(out) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    return out;
}

// Test pattern with a tone, `seconds` long, small and quick to encode.
inline std::string patternWithTone(double seconds, const std::string& size = "160x120", const std::string& rate = "25") {
    const std::string d = std::to_string(seconds);
    return "-f lavfi -i 'testsrc2=s=" + size + ":r=" + rate + ":d=" + d +
           "' -f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=" + d +
           "' -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -shortest";
}

// A 440 Hz tone without picture, in whatever codec the output's name and `codec` ask for.
inline std::string tone(double seconds, const std::string& codec = "aac") {
    return "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=" + std::to_string(seconds) + "' -c:a " + codec;
}

inline KestCore::Json ffprobe(const fs::path& file) {
    const auto run = runShell(quoted(*findProgram("ffprobe")) + " -v error -of json -show_format -show_streams " +
                              quoted(file));
    return KestCore::JsonText::parse(run.out);
}

inline double duration(const fs::path& file) {
    return std::stod(ffprobe(file)["format"]["duration"].get<std::string>());
}

inline int streams(const fs::path& file, const std::string& kind) {
    // Held, since a range over a member of a temporary would outlive it.
    const KestCore::Json report = ffprobe(file);
    int n = 0;
    for (const auto& s : report["streams"])
        if (s["codec_type"] == kind) ++n;
    return n;
}

} // namespace KestTest::ClipMedia
