// test-label: no-loss
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

using namespace KestCore;

namespace {

// Sets the file's times `age` before `now`.
void aged(const fs::path& file, std::chrono::seconds age, std::chrono::system_clock::time_point now) {
    const auto then = std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch()).count();
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

// A download killed midway leaves its hidden body in the download folder (or
// in a drop's own folder below it); the next start removes it, and nothing else.
TEST(DownloadLeftovers, TheNextStartRemovesHiddenBodiesThatSettled) {
    KestTest::TempFolder folder;
    // The start comes two hours on: change times, which follow the real clock, have settled by then.
    const auto start = std::chrono::system_clock::now() + std::chrono::hours(2);
    const fs::path drop = folder / "Kestrand Imports" / makeUUID();
    fs::create_directories(drop);
    const std::string old1 = FileIO::temporaryBeside(folder / "x").filename().string();
    const std::string old2 = FileIO::temporaryBeside(drop / "x").filename().string();
    struct Case {
        fs::path file;
        bool link = false;
        std::chrono::seconds age;
        bool removed;
    };
    const std::vector<Case> cases = {
        {folder / old1, false, std::chrono::hours(1), true},
        {folder / "Kestrand Imports" / old1, false, std::chrono::hours(1), true},
        {drop / old2, false, std::chrono::hours(1), true},
        // Still being written by a transfer that may run on.
        {FileIO::temporaryBeside(folder / "x"), false, std::chrono::seconds(30), false},
        // Not ours, or not a plain file.
        {folder / ".kestrand-notes.tmp", false, std::chrono::hours(1), false},
        {folder / "download.tmp", false, std::chrono::hours(1), false},
        {FileIO::temporaryBeside(folder / "x"), true, std::chrono::hours(1), false},
    };
    for (const auto& c : cases) {
        if (c.link) fs::create_symlink(folder / "download.tmp", c.file);
        else std::ofstream(c.file) << "part";
        aged(c.file, c.age, start);
    }
    EXPECT_EQ(HttpClient::sweepLeftovers(folder.path(), start) +
                  HttpClient::sweepLeftovers(folder / "Kestrand Imports", start),
              3u);
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(c.file)), c.removed) << c.file;
}
