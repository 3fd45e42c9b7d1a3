#pragma once
// A tmpfs of its own for the full-disk cases: mounted while the object lives
// (root only; elsewhere mounted() is false and the test skips), and filled
// on request so that only a few bytes stay free.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KestTest {

class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& at, const std::string& size = "1m") {
        std::filesystem::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) path_ = at;
    }
    ~SmallDisk() {
        if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return !path_.empty(); }
    // Empty when mounting was refused.
    const std::filesystem::path& path() const { return path_; }

    // Bytes a new file may still take.
    std::uint64_t free() const {
        struct statvfs info {};
        if (::statvfs(path_.c_str(), &info) != 0) return 0;
        return std::uint64_t(info.f_bavail) * info.f_frsize;
    }

    // A hidden file takes all but about `left` bytes (tmpfs counts whole pages).
    void fill(std::uint64_t left) const {
        const std::filesystem::path filler = path_ / ".filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'f');
        while (free() > left + block.size())
            if (::write(fd, block.data(), block.size()) <= 0) break;
        ::close(fd);
    }

private:
    std::filesystem::path path_;
};

// A program's home, cache, data, config and runtime folders all under `home`
// (made), as the environment to run it with: everything it writes then lands
// on that disk.
inline std::vector<std::pair<std::string, std::string>> homeOn(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "run");
    return {
        {"HOME", home.string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
    };
}

} // namespace KestTest

#define KEST_REQUIRE_SMALL_DISK(disk)                                                                                  \
    do {                                                                                                               \
        if (!(disk).mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs";                                    \
    } while (0)
