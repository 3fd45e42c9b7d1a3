/*
 * Puts files, links and folder trees at a name that must still be free. move() tries rename()
 * first, and only EXDEV sends it on to copy(), which builds everything under a hidden name beside
 * the target and ends with the same rename(), so one no-replace check decides both routes. Below
 * that, copyTree() makes each item through copyItem() and closes each folder through
 * finishFolder(). Errors are thrown as FileError, except by rename(), which returns the errno
 * value.
 */
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore::SafeMove {

namespace {

[[noreturn]] void fail(const fs::path& path, int error) { throw FileError(FileIO::describe(path, error), error); }

void copyTimes(const struct stat& info, const fs::path& to) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int copyAllBytes(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal may interrupt the read before any byte arrives; that is no failure, so it
            // is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (int error = FileIO::writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(n))); error != 0)
            return error;
    }
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// `to` is a fresh hidden name; whoever called removes it on failure.
void copyFile(const fs::path& from, const fs::path& to, const struct stat& info, const CopyBytes& copyBytes) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) fail(from, errno);
    // The umask may cut the mode given here, so fchmodat sets it again once the bytes are written.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        fail(to, error);
    }
    int error = copyBytes ? copyBytes(in, out) : copyAllBytes(in, out);
    if (!error && ::fsync(out) != 0) error = errno;
    // close can report a late write error, so it counts too, but it must not hide an earlier one.
    if (::close(out) != 0 && !error) error = errno;
    ::close(in);
    if (error) fail(to, error);
    ::fchmodat(AT_FDCWD, to.c_str(), info.st_mode & 07777, 0);
    copyTimes(info, to);
}

// One item without what lies below it; a folder gets its mode and times
// once filled (finishFolder).
void copyItem(const fs::path& from, const fs::path& to, const struct stat& info, const CopyBytes& copyBytes) {
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        // readlink adds no terminating zero; the string is built from the length it returns.
        ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0) fail(from, errno);
        if (::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0) fail(to, errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        // Mode 0700 lets the folder be filled even when the source folder is read-only;
        // finishFolder sets the real mode later.
        if (::mkdir(to.c_str(), 0700) != 0) fail(to, errno);
        return;
    }
    if (S_ISREG(info.st_mode)) {
        copyFile(from, to, info, copyBytes);
        return;
    }
    fail(from, ENOTSUP); // devices, sockets and pipes are never results
}

// Must run after the contents are in place: adding an entry changes a folder's modification time,
// and a mode without write permission would block it.
void finishFolder(const fs::path& to, const struct stat& info) {
    syncFolder(to);
    ::chmod(to.c_str(), info.st_mode & 07777);
    copyTimes(info, to);
}

void copyTree(const fs::path& from, const fs::path& to, const CopyBytes& copyBytes) {
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0) fail(from, errno);
    copyItem(from, to, info, copyBytes);
    if (!S_ISDIR(info.st_mode)) return;
    FolderWalkOptions walk;
    walk.failOnError = true;
    walk.leave = [&](const FolderEntry& entry) { finishFolder(to / entry.relative, entry.info); };
    walkFolder(from, walk,
               [&](const FolderEntry& entry) { copyItem(entry.path, to / entry.relative, entry.info, copyBytes); });
    // The top folder was made by copyItem before the walk, so it is finished here, after
    // everything below it.
    finishFolder(to, info);
}

} // namespace

bool exists(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

void copy(const fs::path& from, const fs::path& to, const CopyBytes& copyBytes) {
    // Spares a long copy when the name is already taken; the rename below still decides if it gets
    // taken meanwhile.
    if (SafeMove::exists(to)) fail(to, EEXIST);
    const fs::path hidden = FileIO::temporaryBeside(to);
    try {
        copyTree(from, hidden, copyBytes);
        if (int error = SafeMove::rename(hidden, to); error != 0) fail(to, error);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(hidden, ignored);
        throw;
    }
    // Syncing the parent folder makes the new name itself durable. A bare name such as "a.txt" has
    // no parent path, so the current folder is synced.
    syncFolder(to.has_parent_path() ? to.parent_path() : fs::path("."));
}

int rename(const fs::path& from, const fs::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // File systems without the flag: link() refuses a taken name for files;
    // for a folder, an empty folder made here is all that rename may replace.
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) return errno;
        if (::rename(from.c_str(), to.c_str()) == 0) return 0;
        error = errno;
        ::rmdir(to.c_str());
        return error;
    }
    // Both names lead to the same file until the unlink; if the old name cannot be removed, the
    // new one is taken back.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

void move(const fs::path& from, const fs::path& to, const CopyBytes& copyBytes) {
    int error = SafeMove::rename(from, to);
    if (error == 0) return;
    // EEXIST concerns the target name; other errors are reported against the source.
    if (error != EXDEV) fail(error == EEXIST ? to : from, error);
    SafeMove::copy(from, to, copyBytes);
    // The copy is whole by now, so a failed removal is not reported and the source may remain.
    std::error_code removeError;
    fs::remove_all(from, removeError);
}

} // namespace KestCore::SafeMove
