/*
 * Reads, writes, syncs and tidies files over POSIX calls. New content goes to a temporary file
 * beside its target and is then renamed over it, so the target's name does not show a half-written
 * file; temporaryBeside() makes those names, and isTemporaryName() recognises them. The low-level
 * helpers return an errno value with 0 for success, while the writing functions throw FileError
 * with the path in its text. Calls that a signal interrupts are repeated in the read and write
 * loops.
 */
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace KestCore::FileIO {

std::string describe(const fs::path& path, int error) { return path.string() + ": " + std::strerror(error); }

ReadResult read(const fs::path& path) {
    ReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        // Only ENOENT counts as missing; a file that exists but may not be opened is a failure, so
        // callers can tell the two apart.
        result.status = errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
        return result;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.status = ReadStatus::failed;
            // Drops what was read so far, so that a failed read cannot be taken for a shorter
            // file.
            result.bytes.clear();
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    result.status = ReadStatus::ok;
    return result;
}

// Works from the deepest folder upwards until one exists, then creates on the way back: for a/b/c
// with only a present, it makes a/b and then a/b/c. A link to a folder counts as a folder, since
// stat follows it.
void makeFolders(const fs::path& path, mode_t mode) {
    if (path.empty()) return;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw FileError(describe(path, ENOTDIR), ENOTDIR);
    }
    // The root is its own parent, so without the comparison the recursion would not end there.
    if (path.has_parent_path() && path.parent_path() != path) makeFolders(path.parent_path(), mode);
    // EEXIST is accepted because another process or thread may create the folder between the check
    // and this call.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        int error = errno;
        throw FileError(describe(path, error), error);
    }
}

std::int64_t fileSize(const fs::path& path) noexcept {
    struct stat info {};
    // A file that cannot be examined gives 0, the same as an empty one.
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_size);
}

// Reads at a position without moving the descriptor's own offset. The result is shorter than asked
// at the end of the file or on an error, so callers must look at its size.
std::string readAt(int fd, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// O_NONBLOCK keeps the open from waiting when the path is a pipe with no writer.
OpenedFile::OpenedFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// One write may take only part of the bytes, so the loop goes on from where it stopped. On an
// error, part of the data may already be in the file.
int writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

void writeAtomically(const fs::path& path, std::string_view bytes, mode_t mode, mode_t folderMode,
                     Durability durability) {
    const bool synced = durability == Durability::synced;
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    makeFolders(folder, folderMode);
    fs::path temp = temporaryBeside(path);
    // Always throws, so the code after a call to it does not run. The error comes by value and
    // thus survives the unlink, and the message names the target, not the temporary file.
    auto fail = [&](int error, bool unlinkTemp) {
        if (unlinkTemp) ::unlink(temp.c_str());
        throw FileError(describe(path, error), error);
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail(errno, false);
    if (int error = writeAll(fd, bytes); error != 0) {
        ::close(fd);
        fail(error, true);
    }
    // The mode given to open() is filtered by the umask; the app's files are private.
    if (::fchmod(fd, mode) != 0 || (synced && ::fsync(fd) != 0)) {
        // Saved before close, which may set errno anew.
        int error = errno;
        ::close(fd);
        fail(error, true);
    }
    // Some file systems report a failed write only at close, so this is checked before the old
    // file is replaced.
    if (::close(fd) != 0) fail(errno, true);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno, true);
    // The new name lives in the folder, so the folder is synced after the rename; syncing the file
    // alone would not make the name last through a power loss.
    if (synced) syncFolder(folder);
}

namespace {
int syncOpened(const fs::path& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}
} // namespace

// A symbolic link as the last part is refused with an error instead of syncing the file it points
// to.
int syncFile(const fs::path& file) { return syncOpened(file, O_RDONLY | O_NOFOLLOW); }

int syncFolder(const fs::path& folder) { return syncOpened(folder, O_RDONLY | O_DIRECTORY); }

int syncFiles(const std::vector<fs::path>& files, fs::path* failed) {
    // ext4 joins the fsyncs that arrive while a commit is being written into
    // the next one; one after another, each would pay a commit of its own.
    constexpr std::size_t most = 16;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    int first = 0;
    // Each worker draws the next index from the shared counter, so no file is synced twice. An
    // error does not stop the others; the first one to take the lock is reported, which need not
    // be the earliest in the list.
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const int error = syncFile(files[i]);
            if (error == 0) continue;
            std::lock_guard hold(lock);
            if (first != 0) continue;
            first = error;
            if (failed) *failed = files[i];
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t count = std::min(most, files.size());
    // Starts at 1 because the calling thread works too: 40 files give 15 helpers, one file gives
    // none.
    for (std::size_t k = 1; k < count; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer at once, all the same
        }
    }
    work();
    // Helpers use this function's locals, so all must end before it returns; after the joins,
    // first can be read without the lock.
    for (std::thread& helper : helpers) helper.join();
    return first;
}

fs::path temporaryBeside(const fs::path& path) {
    fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The result's own name stays out: a name as long as the file system allows
    // would otherwise make the temporary one too long.
    return folder / (".kestrand-" + makeUUID() + ".tmp");
}

bool isTemporaryName(const std::string& name) {
    constexpr std::string_view prefix = ".kestrand-", suffix = ".tmp";
    // The size is tested first, 10 + 36 + 4 = 50 characters, so the cut for the UUID stays inside
    // the name.
    return name.size() == prefix.size() + 36 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
           isUUID(name.substr(prefix.size(), 36));
}

std::size_t removeLeftovers(const fs::path& folder, const std::function<bool(const std::string& name)>& leftover,
                            std::chrono::seconds settled, std::chrono::system_clock::time_point now) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    // Paths are collected first and deleted later, so the folder does not change under the
    // iterator.
    std::vector<fs::path> found;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (leftover(it->path().filename().string())) found.push_back(it->path());
    }
    const auto before = now - settled;
    const auto when = [](const struct timespec& t) {
        return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
    };
    std::size_t removed = 0;
    for (const auto& file : found) {
        struct stat info {};
        // lstat looks at the entry itself, so links, folders and pipes stay even when the name
        // matches.
        if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Both times must be old enough: a program can set the modification time back, but the
        // change time then moves to the present. With now at 12:00 and settled at 60 seconds, a
        // file touched at 11:59:30 stays.
        if (when(info.st_mtim) > before || when(info.st_ctim) > before) continue;
        if (::unlink(file.c_str()) == 0) ++removed;
    }
    return removed;
}

// Lets make fill a temporary path and moves the result into place only once make has returned.
// Whatever throws, make or the move, the temporary file is removed and the same exception goes on
// to the caller.
void writeThrough(const fs::path& path, const std::function<void(const fs::path& temporary)>& make, bool replace) {
    const fs::path temp = temporaryBeside(path);
    try {
        make(temp);
        const int error =
            replace ? (::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno) : SafeMove::rename(temp, path);
        if (error != 0) throw FileError(describe(path, error), error);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

} // namespace KestCore::FileIO
