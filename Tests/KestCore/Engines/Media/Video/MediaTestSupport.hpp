/*
 * Gives the media tests a private folder tree for program lookups and a set of small clips
 * generated with ffmpeg. A test puts fake programs into Places and hands its locator to the code
 * under test, so the lookup reads the temporary folder. The clips are built by the first call of
 * fixtures() and shared by later ones, so a test must not change them. The macro at the end
 * belongs before any use of a clip, because the paths are filled in even when no clip could be
 * made.
 */
#pragma once
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace MediaTest {

namespace fs = std::filesystem;

// A file system of its own for the program lookups: an Engines folder and a
// root below which the fixed folders are read.
struct Places {
    KestTest::TempFolder folder;
    KestCore::ProgramLocator locator() const {
        return KestCore::ProgramLocator(
            KestCore::ProgramLocator::Places{folder / "Engines", folder / "exe", folder / "root", folder / "home"});
    }
    // An executable /bin/sh script at `relative` below the folder.
    fs::path script(const std::string& relative, const std::string& body) const {
        fs::path path = folder.write(relative, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

// The clips every media test reads, made once per test program with ffmpeg
// from generated sources; empty when ffmpeg is missing.
struct Fixtures {
    fs::path folder;
    fs::path clip, phone, silent, cover, subs;
    bool made = false;
};

inline const Fixtures& fixtures() {
    // Declared before the clips and static like them, so the folder outlives the first call and
    // the paths stay valid until the program ends.
    static KestTest::TempFolder place;
    static const Fixtures made = [] {
        Fixtures f;
        f.folder = place.path();
        f.clip = f.folder / "clip.mov";
        f.phone = f.folder / "phone.mov";
        f.silent = f.folder / "silent.mp4";
        f.cover = f.folder / "cover.mp3";
        f.subs = f.folder / "subs.mkv";
        if (!KestTest::findProgram("ffmpeg")) return f;
        // Written ahead of the script because its last command reads subs.srt.
        place.write("subs.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        const std::string script =
            "cd '" + f.folder.string() + "' && " + ff +
            "-f lavfi -i testsrc2=size=320x180:rate=30000/1001:duration=2 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
            "-c:v libx264 -preset ultrafast -c:a aac -shortest clip.mov && " +
            ff + "-i clip.mov -c copy -metadata:s:v:0 rotate=90 phone.mov && " + ff +
            "-f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -c:v libx264 -preset ultrafast -an silent.mp4 && " +
            ff + "-f lavfi -i color=red:size=64x64 -frames:v 1 cover.jpg && " + ff +
            "-f lavfi -i sine=duration=1 -i cover.jpg -map 0 -map 1 -c:a libmp3lame -c:v copy -id3v2_version 3 "
            "-disposition:v attached_pic cover.mp3 && " +
            ff +
            "-f lavfi -i testsrc2=size=160x90:duration=2 -i subs.srt -c:v libx264 -preset ultrafast -c:s srt subs.mkv";
        // The commands are joined by &&, so status 0 means that each clip was written.
        f.made = KestTest::runShell(script).status == 0;
        return f;
    }();
    return made;
}

} // namespace MediaTest

// ASSERT_TRUE returns from the enclosing function, so this works only in a function returning
// void, such as a test body.
#define KEST_REQUIRE_MEDIA_FIXTURES()                                                                                  \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        ASSERT_TRUE(MediaTest::fixtures().made) << "ffmpeg could not make the fixtures";                               \
    } while (0)
