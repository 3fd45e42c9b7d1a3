/*
 * Resolves paths beneath a root folder and opens, creates, renames or inspects what they name.
 * Everything starts from one descriptor of the root, held as long as the object lives. open asks
 * the kernel through openat2 or walks the pieces itself in openComponents, and turns a failure
 * into a FileError. The other operations resolve folders through open and then act on a
 * descriptor, with at most a single name beside it, so the text of the path is not resolved again
 * in between.
 */
#include "KestCore/Platform/Files/BeneathRoot.hpp"

#include <linux/openat2.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KestCore {

namespace {

// The pieces of a relative path, empty ones dropped; none for the root.
std::vector<std::string> piecesOf(const fs::path& relative) {
    std::vector<std::string> pieces;
    const std::string& text = relative.native();
    std::size_t start = 0;
    // "a//b/" gives "a" and "b"; "." and ".." are kept for the caller to judge. The step past each
    // slash also ends the loop, as end + 1 exceeds the size after the last piece.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

long openat2Call(int dirfd, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 refuses a mode that is not zero unless the flags create something. O_TMPFILE shares
    // bits with O_DIRECTORY, so the whole mask is compared.
    if ((flags & O_CREAT) == O_CREAT || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes the folders a walk has opened, whichever return ends it. The root's descriptor is never
// put in, since it belongs to the BeneathRoot.
struct Closer {
    std::vector<int> fds;
    ~Closer() {
        for (int fd : fds) ::close(fd);
    }
};

} // namespace

// An open folder and the one name to act on inside it. Moving takes the descriptor out of the
// source, so it is closed once.
struct BeneathRoot::Parent {
    int fd = -1;
    std::string name;
    Parent() = default;
    Parent(Parent&& other) noexcept : fd(std::exchange(other.fd, -1)), name(std::move(other.name)) {}
    ~Parent() {
        if (fd >= 0) ::close(fd);
    }
};

// Tries a real openat2 call once and keeps the answer for the process. Any failure, that of
// opening "/" included, selects the component walk.
BeneathRoot::Way BeneathRoot::preferredWay() {
    static const Way way = [] {
        const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const long fd = openat2Call(top, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (top >= 0) ::close(top);
        if (fd < 0) return Way::components;
        ::close(static_cast<int>(fd));
        return Way::kernel;
    }();
    return way;
}

BeneathRoot::BeneathRoot(const fs::path& root, Way way) : root_(root), way_(way) {
    // O_PATH gives a descriptor that serves as a starting point for lookups and needs no read
    // permission on the folder.
    fd_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        throw FileError(FileIO::describe(root, error), error);
    }
}

BeneathRoot::~BeneathRoot() {
    if (fd_ >= 0) ::close(fd_);
}

BeneathRoot::BeneathRoot(BeneathRoot&& other) noexcept
    : root_(std::move(other.root_)), fd_(std::exchange(other.fd_, -1)), way_(other.way_) {}

BeneathRoot& BeneathRoot::operator=(BeneathRoot&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        root_ = std::move(other.root_);
        fd_ = std::exchange(other.fd_, -1);
        way_ = other.way_;
    }
    return *this;
}

void BeneathRoot::fail(const fs::path& relative, int error) const {
    throw FileError(FileIO::describe(root_ / relative, error), error);
}

int BeneathRoot::open(const fs::path& relative, int flags, mode_t mode) const {
    if (relative.is_absolute()) fail(relative, EXDEV);
    flags |= O_CLOEXEC;
    if (way_ == Way::kernel) {
        // The kernel answers an empty path with ENOENT, so the root itself is asked for as ".".
        const char* path = relative.empty() ? "." : relative.c_str();
        const long fd = openat2Call(fd_, path, flags, mode);
        if (fd >= 0) return static_cast<int>(fd);
        // ENOSYS means no such call, and EPERM may come from a system call filter, so both fall
        // through to the component walk. Other errors are the answer for this path.
        if (errno != ENOSYS && errno != EPERM) fail(relative, errno);
    }
    const int fd = openComponents(relative, flags, mode);
    if (fd < 0) fail(relative, -fd);
    return fd;
}

// The kernel's beneath rules by hand: each folder is opened without following
// a link, a link met is read and its text walked in its place (an absolute one
// or a ".." above the root refuses the path), and at most 40 links are taken.
// A descriptor, or minus the errno.
int BeneathRoot::openComponents(const fs::path& relative, int flags, mode_t mode) const {
    if (relative.is_absolute()) return -EXDEV;
    std::deque<std::string> queue;
    for (std::string& piece : piecesOf(relative)) queue.push_back(std::move(piece));
    Closer held;
    // The chain of folders from the root down to the current one. A ".." pops it instead of asking
    // the kernel for a parent: in "a/b/../c", b is popped and c is looked up in a. Popped
    // descriptors stay open in `held` until the walk ends.
    std::vector<int> stack{fd_};
    const bool followLast = (flags & O_NOFOLLOW) == 0;
    int links = 0;

    // Replaces a link by the pieces of its text. They are pushed in reverse to come out in order:
    // with "w" still queued, a link to "y/z" leaves y, z, w. The stack is untouched, so the text
    // is read from the folder that holds the link. The count covers the whole walk, which ends
    // links that point in a circle.
    auto expand = [&](int dirfd, const char* name) -> int {
        if (++links > 40) return -ELOOP;
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(dirfd, name, target, sizeof target);
        if (n < 0) return -errno;
        const std::string text(target, static_cast<std::size_t>(n));
        if (text.empty()) return -ENOENT;
        if (text.front() == '/') return -EXDEV;
        std::vector<std::string> inner = piecesOf(text);
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) queue.push_front(std::move(*it));
        return 0;
    };

    if (queue.empty()) {
        const int fd = ::openat(fd_, ".", flags, mode);
        return fd < 0 ? -errno : fd;
    }
    while (!queue.empty()) {
        std::string piece = std::move(queue.front());
        queue.pop_front();
        if (piece == ".") {
            if (!queue.empty()) continue;
        } else if (piece == "..") {
            // Only the root is left on the stack, so one more step up would leave it.
            if (stack.size() == 1) return -EXDEV;
            stack.pop_back();
            if (!queue.empty()) continue;
            // A path ending in ".." names the folder just returned to, which is opened below as
            // the last piece.
            piece = ".";
        }
        const int dirfd = stack.back();
        if (!queue.empty()) {
            // With O_PATH and O_NOFOLLOW a link is opened itself instead of failing. The type is
            // then read from that descriptor, so it describes the very entry the walk would step
            // into.
            const int fd = ::openat(dirfd, piece.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return -errno;
            struct stat info {};
            if (::fstat(fd, &info) != 0) {
                const int error = errno;
                ::close(fd);
                return -error;
            }
            if (S_ISLNK(info.st_mode)) {
                ::close(fd);
                if (const int error = expand(dirfd, piece.c_str()); error < 0) return error;
                continue;
            }
            if (!S_ISDIR(info.st_mode)) {
                ::close(fd);
                return -ENOTDIR;
            }
            held.fds.push_back(fd);
            stack.push_back(fd);
            continue;
        }
        // The last piece.
        const int fd = ::openat(dirfd, piece.c_str(), flags | O_NOFOLLOW, mode);
        if (fd < 0) {
            const int error = errno;
            // The last piece is opened with O_NOFOLLOW even when links are to be followed, so that
            // the kernel never follows one unchecked. A link then shows as ELOOP, or as ENOTDIR
            // when O_DIRECTORY is set; a plain file gives ENOTDIR too, hence the look at the type.
            if (!followLast || (error != ELOOP && error != ENOTDIR)) return -error;
            struct stat info {};
            if (::fstatat(dirfd, piece.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
                return -error;
            if (const int failed = expand(dirfd, piece.c_str()); failed < 0) return failed;
            continue;
        }
        // O_PATH together with O_NOFOLLOW succeeds on a link, so no error reveals it. A caller who
        // wants links followed must not get the link itself.
        if (followLast && (flags & O_PATH) == O_PATH) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISLNK(info.st_mode)) {
                ::close(fd);
                if (const int failed = expand(dirfd, piece.c_str()); failed < 0) return failed;
                continue;
            }
        }
        return fd;
    }
    // A link's text ended in "." pieces: the folder reached is the answer.
    const int fd = ::openat(stack.back(), ".", flags, mode);
    return fd < 0 ? -errno : fd;
}

// Splits "a/b" into a descriptor of "a" and the name "b"; a lone "b" gets the root as its folder.
// Links among the folders are followed, while the last name is left unresolved. It cannot be "."
// or "..", which name no entry to create or rename.
BeneathRoot::Parent BeneathRoot::parentOf(const fs::path& relative) const {
    std::vector<std::string> pieces = piecesOf(relative);
    if (pieces.empty() || pieces.back() == "." || pieces.back() == "..") fail(relative, EINVAL);
    Parent parent;
    parent.name = pieces.back();
    pieces.pop_back();
    std::string folder;
    for (const std::string& piece : pieces) {
        if (!folder.empty()) folder.push_back('/');
        folder.append(piece);
    }
    parent.fd = open(folder, O_PATH | O_DIRECTORY);
    return parent;
}

void BeneathRoot::makeFolders(const fs::path& relative, mode_t mode) const {
    if (relative.is_absolute()) fail(relative, EXDEV);
    std::string done;
    // For "a/b/c" this makes a, then a/b, then a/b/c, resolving each parent anew from the root.
    for (const std::string& piece : piecesOf(relative)) {
        if (!done.empty()) done.push_back('/');
        done.append(piece);
        if (piece == "." || piece == "..") continue;
        const Parent parent = parentOf(done);
        // A taken name is accepted whatever it is; a file in the way is caught by the next parent
        // lookup or by the open at the end.
        if (::mkdirat(parent.fd, parent.name.c_str(), mode) != 0 && errno != EEXIST) fail(done, errno);
    }
    // What is there now must be a folder beneath the root, a link to one inside included.
    ::close(open(relative, O_PATH | O_DIRECTORY));
}

// Both folders stay open through the call, and a link as the last name is renamed itself.
// RENAME_NOREPLACE lets the kernel test for a taken name and rename in one step, which a check
// beforehand could not.
void BeneathRoot::rename(const fs::path& from, const fs::path& to, bool replace) const {
    const Parent source = parentOf(from);
    const Parent target = parentOf(to);
    if (::renameat2(source.fd, source.name.c_str(), target.fd, target.name.c_str(),
                    replace ? 0u : static_cast<unsigned>(RENAME_NOREPLACE)) != 0)
        fail(to, errno);
}

struct stat BeneathRoot::status(const fs::path& relative) const {
    const int fd = open(relative, O_PATH | O_NOFOLLOW);
    struct stat info {};
    const int result = ::fstat(fd, &info);
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) fail(relative, error);
    return info;
}

} // namespace KestCore
