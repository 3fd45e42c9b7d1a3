/*
 * Reads stored files under limits and turns each failure into an errno, which decides what becomes
 * of the file. open() is the main path: it resolves a link if asked, reads, parses and decodes,
 * and on failure sets the file aside or reports it held. Set-aside and held files also add a
 * notice to one list shared by all threads, which takeNotices() empties. write() goes through the
 * same resolve(), so a store read with Links::follow is written where it was read.
 */
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::StoredFile {

namespace {

std::mutex noticesLock;
std::vector<Notice>& notices() {
    static std::vector<Notice> list;
    return list;
}

FileIO::ReadResult failed(int error) {
    FileIO::ReadResult result;
    result.status = FileIO::ReadStatus::failed;
    result.error = error;
    return result;
}

} // namespace

FileIO::ReadResult read(const std::filesystem::path& file, std::size_t limit) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that never comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    // ENOENT alone gives the default result, which open() takes as missing; every other error,
    // such as EACCES, counts as a failure.
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return FileIO::ReadResult{};
        return failed(error);
    }
    // Closes the descriptor on every way out. The errno passed to failed() is taken before this
    // destructor runs, so close() cannot change it.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) return failed(errno);
    if (S_ISDIR(info.st_mode)) return failed(EISDIR);
    if (!S_ISREG(info.st_mode)) return failed(EINVAL);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) return failed(EFBIG);
    FileIO::ReadResult result;
    try {
        // The size comes from the file system, within the limit; a file that grows meanwhile is cut off below.
        result.bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                return failed(errno);
            }
            if (n == 0) break;
            // Checked before the append, so the result never grows past the limit; a file of
            // exactly `limit` bytes still passes.
            if (result.bytes.size() + static_cast<std::size_t>(n) > limit) return failed(EFBIG);
            result.bytes.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        // open() counts ENOMEM as transient, so a lack of memory here does not get the file moved.
        return failed(ENOMEM);
    }
    result.status = FileIO::ReadStatus::ok;
    return result;
}

std::filesystem::path resolve(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real) return file;
    const std::filesystem::path target(real);
    ::free(real);
    // realpath has followed the whole chain, so lstat now sees the final target. Anything but a
    // regular file of the effective user answers the link itself, which read() refuses with ELOOP
    // through O_NOFOLLOW.
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return file;
    return target;
}

void write(const std::filesystem::path& file, std::string_view bytes) { FileIO::writeAtomically(resolve(file), bytes); }

std::string describe(const std::filesystem::path& file, int error) {
    switch (error) {
    case ELOOP: return file.string() + ": a link, not the file itself";
    case EISDIR: return file.string() + ": a folder, not a file";
    case EINVAL: return file.string() + ": not a regular file";
    case EFBIG: return file.string() + ": larger than a stored file may be";
    default: return FileIO::describe(file, error);
    }
}

// An exception from `decode` other than JsonError or bad_alloc passes through to the caller, with
// nothing set aside and no notice.
Opened open(const std::filesystem::path& file, std::string_view stem, const Limits& limits,
            const std::function<void(Json& tree)>& decode, std::int64_t seconds, Links links) {
    Opened opened;
    const std::filesystem::path content = links == Links::follow ? resolve(file) : file;
    FileIO::ReadResult read = StoredFile::read(content, limits.bytes);
    if (read.status == FileIO::ReadStatus::missing) return opened;
    // Out of descriptors or memory says nothing about the file: it stays, and is not written over.
    int transient = 0;
    if (read.status == FileIO::ReadStatus::ok) {
        try {
            Json tree = JsonText::parse(read.bytes, limits.values);
            // Frees the text before decoding, so that it does not take up memory beside the tree.
            read.bytes = {};
            decode(tree);
            opened.state = Opened::State::read;
            return opened;
        } catch (const JsonError& error) {
            opened.problem = file.string() + ": " + error.message();
        } catch (const std::bad_alloc&) {
            opened.problem = file.string() + ": no memory to decode it";
            transient = ENOMEM;
        }
        read.bytes = {};
    } else {
        opened.problem = describe(file, read.error);
        if (read.error == EMFILE || read.error == ENFILE || read.error == ENOMEM) transient = read.error;
    }
    // A transient error skips the set-aside, leaves setAsideTo empty and so ends as held with that
    // errno, for example EMFILE.
    int error = transient;
    // Behind a link the bytes are copied away: the link stays, and the next write replaces its target.
    if (!transient)
        opened.setAsideTo = content == file ? SetAside::keep(file, stem, seconds, SetAside::How::move, error)
                                            : SetAside::keepCopyOf(file, content, stem, seconds, error);
    // Gone meanwhile: another start moved it aside and tells of it; there is nothing here to keep.
    if (!opened.setAsideTo && error == ENOENT) {
        // Drops the problem text as well, so the caller sees a plain missing file, and returns
        // before a notice is noted.
        opened = Opened{};
        return opened;
    }
    if (opened.setAsideTo) {
        opened.state = Opened::State::setAside;
        opened.problem += "; kept as " + opened.setAsideTo->string();
    } else {
        opened.state = Opened::State::held;
        // A held file always carries a non-zero error, with EEXIST when none was reported;
        // UserDefaults tells held files by that value.
        opened.error = error ? error : EEXIST;
        opened.problem += "; kept in place (" + FileIO::describe(file, opened.error) + ")";
    }
    std::lock_guard guard(noticesLock);
    notices().push_back({file, opened.setAsideTo, opened.problem});
    return opened;
}

std::vector<Notice> takeNotices() {
    std::lock_guard guard(noticesLock);
    std::vector<Notice> out;
    // The swap leaves the shared list empty, so each notice is handed out once.
    out.swap(notices());
    return out;
}

} // namespace KestCore::StoredFile
