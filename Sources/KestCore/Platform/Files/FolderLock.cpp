/*
 * Marks a folder as in use by holding an flock on a descriptor opened on the folder itself. The
 * object owns that descriptor: moving hands it over, and releasing or destroying closes it.
 * Creating waits for the lock and then confirms that the path still leads to the locked folder,
 * because a sweep deletes folders while holding their locks.
 */
#include "KestCore/Platform/Files/FolderLock.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KestCore {

FolderLock::~FolderLock() { release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Without the self-check, assigning a lock to itself would release it.
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FolderLock::release() {
    if (fd_ >= 0) ::close(fd_); // closing the only descriptor drops the flock
    fd_ = -1;
}

static int openFolder(const fs::path& folder) {
    // Close-on-exec matters here: a descriptor inherited by a started program would keep the
    // folder locked after this object closed its own. A link in the folder's place makes the open
    // fail.
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The locked descriptor still names the folder at that path (a sweep may have removed it meanwhile).
static bool stillThere(int fd, const fs::path& folder) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(folder.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

FolderLock FolderLock::create(const fs::path& folder, mode_t mode) {
    for (int attempt = 0;; ++attempt) {
        FileIO::makeFolders(folder, mode);
        int fd = openFolder(folder);
        if (fd < 0) {
            int error = errno;
            // The folder vanished between making and opening it. Tries 0 to 2 start over and the
            // fourth gives up, as with the check after locking.
            if (error == ENOENT && attempt < 3) continue;
            throw FileError(FileIO::describe(folder, error), error);
        }
        if (::flock(fd, LOCK_EX) != 0) {
            int error = errno;
            ::close(fd);
            throw FileError(FileIO::describe(folder, error), error);
        }
        if (stillThere(fd, folder)) return FolderLock(fd);
        ::close(fd);
        if (attempt >= 3) throw FileError(FileIO::describe(folder, ENOENT), ENOENT);
    }
}

std::optional<FolderLock> FolderLock::tryLock(const fs::path& folder) {
    int fd = openFolder(folder);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderLock(fd);
}

void FolderLock::sweep(const fs::path& root, const std::function<bool(const std::string& name)>& named) {
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error) return;
    // Names are gathered first, so that nothing is deleted while the folder is still being read.
    std::vector<fs::path> found;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (named(it->path().filename().string())) found.push_back(it->path());
    }
    for (const auto& entry : found) {
        std::error_code ignored;
        if (fs::is_directory(fs::symlink_status(entry, ignored))) {
            // `held` lives to the end of this block, so the folder stays locked while its contents
            // are removed.
            auto held = tryLock(entry);
            if (!held) continue;
            fs::remove_all(entry, ignored);
        } else {
            fs::remove(entry, ignored);
        }
    }
}

} // namespace KestCore
