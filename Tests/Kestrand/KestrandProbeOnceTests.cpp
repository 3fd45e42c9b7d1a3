// test-label: speed3
// A media job asks ffprobe about each input once, whatever its steps want to know.
#include "Support/TestSupport.hpp"

#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The inputs each ffprobe run of one call was asked about, as strace saw the starts.
std::map<std::string, int> probes(const KestTest::TempFolder& home, const std::string& arguments) {
    const fs::path log = home / "starts.log";
    // strace follows the child processes and keeps up to 400 characters of a string, so a long
    // input path is not cut. The exit status is dropped: a run that starts no ffprobe gives an
    // empty map, which the caller's comparison then rejects.
    KestTest::runShell("cd '" + home.path().string() + "' && HOME='" + home.path().string() +
                       "' strace -f -qq -s 400 -e trace=execve -o '" + log.string() + "' '" + KEST_PROGRAM + "' " +
                       arguments + " >/dev/null 2>&1");
    std::map<std::string, int> asked;
    std::istringstream lines(KestTest::readText(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("execve(\"") == std::string::npos || line.find("/ffprobe\"") == std::string::npos) continue;
        // The input is the last argument.
        const auto end = line.rfind("\"]");
        // `end` is the closing quote of the last argument and `start` its opening quote: a line
        // holding "-i", "clip.mp4"] yields clip.mp4. A line without that ending is skipped.
        const auto start = end == std::string::npos ? end : line.rfind('"', end - 1);
        if (start == std::string::npos) continue;
        // Keyed by file name alone, so a relative and an absolute path to the same input add to
        // one count.
        ++asked[fs::path(line.substr(start + 1, end - start - 1)).filename().string()];
    }
    return asked;
}

} // namespace

TEST(KestrandProbeOnce, EachInputOfAJobIsProbedOnce) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    KestTest::TempFolder home;
    const std::string at = "cd '" + home.path().string() + "' && ffmpeg -nostdin -v error -y ";
    ASSERT_EQ(KestTest::runShell(at + "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440 -t 2 "
                                      "-c:v libx264 -preset ultrafast -c:a aac -shortest clip.mp4")
                  .status,
              0);
    // This clip has no sound track, so the join below mixes an input with sound and one without.
    ASSERT_EQ(KestTest::runShell(at + "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v libx264 -preset ultrafast "
                                      "silent.mp4")
                  .status,
              0);
    struct Case {
        const char* arguments;
        std::map<std::string, int> asked;
        const char* made;
    };
    const std::vector<Case> cases = {
        {"convert clip.mp4 --to mp3 -o sound", {{"clip.mp4", 1}}, "sound/clip.mp3"},
        {"convert clip.mp4 --to gif -o moving", {{"clip.mp4", 1}}, "moving/clip.gif"},
        {"convert clip.mp4 silent.mp4 --preset vid-join -o joined", {{"clip.mp4", 1}, {"silent.mp4", 1}}, "joined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The whole map is compared, so a second probe, a skipped input or a probe of some other
        // file fails alike.
        EXPECT_EQ(probes(home, c.arguments), c.asked);
        EXPECT_TRUE(fs::exists(home / c.made)) << c.made;
        // The join case names just its output folder, so it is enough that something was put
        // there.
        if (fs::is_directory(home / c.made)) {
            EXPECT_FALSE(fs::is_empty(home / c.made));
        }
    }
}
