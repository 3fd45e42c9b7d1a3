// test-label: road
// Moves onto another file system: a kill, a failed copy or a name taken
// meanwhile never leaves a part under the final name.
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// Gives 0 when stat fails, so two unreadable paths compare equal and count as one file system.
dev_t deviceOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

// A folder on another file system than the temporary folder, removed at the end.
class OtherDevice {
public:
    OtherDevice() {
        const fs::path shm = "/dev/shm";
        // Made only to learn which device temporary folders live on; it goes again when the
        // constructor ends.
        KestTest::TempFolder here;
        // Returning early leaves path_ empty, which the tests read as "no other file system here".
        if (!fs::is_directory(shm) || ::access(shm.c_str(), W_OK) != 0 || deviceOf(shm) == deviceOf(here.path()))
            return;
        // The process id keeps test processes that run side by side out of each other's folder.
        path_ = shm / ("kest-other-" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~OtherDevice() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The unnamed stream closes at the end of the statement, so the bytes are written out before the
// function returns.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> visibleNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& name : KestTest::fileNames(folder))
        if (name.front() != '.') names.push_back(name);
    return names;
}

} // namespace

TEST(SafeMoveAcrossDevices, AKillDuringTheCopyLeavesTheNameFree) {
    OtherDevice other;
    if (other.path().empty()) GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    struct Case {
        const char* what;
        bool folder;
    };
    for (const Case& c : {Case{"a file", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.what);
        KestTest::TempFolder temp;
        // 3 MiB, of which the child writes 1,572,864 bytes before it dies.
        const std::string payload(3 << 20, 'p');
        const fs::path from = c.folder ? temp / "tree" : temp / "photo.jpg";
        temp.write(c.folder ? "tree/page.png" : "photo.jpg", payload);
        const fs::path to = other.path() / (c.folder ? "tree" : "photo.jpg");

        // Only the child runs the move. SIGKILL and _exit both skip destructors, so the child
        // cannot remove the folders that the parent still has to inspect.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Half the bytes arrive, then the process dies as under kill -9.
            SafeMove::move(from, to, [&](int, int out) {
                [[maybe_unused]] ssize_t n = ::write(out, payload.data(), payload.size() / 2);
                ::kill(::getpid(), SIGKILL);
                return 0;
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Had the move finished without calling the copy function, the child would have exited
        // normally and this would fail.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(SafeMove::exists(to)) << "a part lies under the final name";
        // Only visible names count: a killed process cannot clean up, so a hidden part may stay.
        EXPECT_EQ(visibleNames(other.path()), std::vector<std::string>{});
        EXPECT_EQ(KestTest::readText(c.folder ? from / "page.png" : from), payload);
        // Clears any hidden part for the next case; remove_all takes the folder too, so it is made
        // again.
        fs::remove_all(other.path());
        fs::create_directories(other.path());
    }
}

TEST(SafeMoveAcrossDevices, AFailedMoveRemovesOnlyItsOwnCopy) {
    OtherDevice other;
    KestTest::TempFolder temp;
    KestTest::SmallDisk full(temp / "mount");
    struct Case {
        const char* what;
        bool onSmallMount;
        int code;
        std::vector<std::string> left; // what the folder shows afterwards
    };
    const Case cases[] = {
        {"the copy fails", false, EIO, {"keep.txt"}},
        {"another process takes the name meanwhile", false, EEXIST, {"keep.txt", "photo.jpg"}},
        {"the file system fills up", true, ENOSPC, {"keep.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = c.onSmallMount ? full.path() : other.path();
        // Skips one case and goes on, where GTEST_SKIP would end the test for the other cases too.
        if (folder.empty()) {
            std::cout << "skipped \"" << c.what << "\": needs " << (c.onSmallMount ? "a tmpfs mount" : "/dev/shm")
                      << " on a file system of its own\n";
            continue;
        }
        for (const auto& name : KestTest::fileNames(folder)) fs::remove_all(folder / name);
        KestTest::TempFolder source;
        const std::string payload(2 << 20, 'p');
        const fs::path from = source.write("photo.jpg", payload);
        writeFile(folder / "keep.txt", "the user's");
        const fs::path to = folder / "photo.jpg";
        // Stays empty for ENOSPC, so that error has to come from the full file system itself.
        SafeMove::CopyBytes copyBytes;
        // Three bytes are written before the error, so there is a partial copy to remove.
        if (c.code == EIO) copyBytes = [](int, int out) { return ::write(out, "abc", 3) == 3 ? EIO : errno; };
        if (c.code == EEXIST)
            copyBytes = [&](int in, int out) {
                // Takes the final name after the move has begun, so a check made only at the start
                // of the move would miss it.
                writeFile(to, "theirs");
                std::string bytes(1 << 20, 0);
                for (ssize_t n; (n = ::read(in, bytes.data(), bytes.size())) > 0;)
                    if (::write(out, bytes.data(), static_cast<size_t>(n)) != n) return errno;
                return 0;
            };
        try {
            SafeMove::move(from, to, copyBytes);
            ADD_FAILURE() << "the move succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code, c.code);
        }
        // fileNames lists hidden names too, so here, unlike after a kill, no part may stay.
        EXPECT_EQ(KestTest::fileNames(folder), c.left) << "a hidden copy was left behind";
        EXPECT_EQ(KestTest::readText(folder / "keep.txt"), "the user's");
        if (c.code == EEXIST) {
            EXPECT_EQ(KestTest::readText(to), "theirs");
        }
        EXPECT_EQ(KestTest::readText(from), payload);
    }
}
