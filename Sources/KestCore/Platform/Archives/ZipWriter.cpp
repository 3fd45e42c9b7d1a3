/*
 * Packs named items of a folder into a ZIP file. write gets a temporary path from
 * FileIO::writeThrough, builds a Writer on it, adds each name and finishes. add sends the item
 * itself and, for a folder, what walkFolder finds below it; addItem turns each into a header, plus
 * data for a regular file. Errors and cancels leave as exceptions, so the Writer is destroyed
 * unfinished.
 */
#include "KestCore/Platform/Archives/ZipWriter.hpp"
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <archive.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::ZipWriter {

namespace {

class Writer {
public:
    Writer(const fs::path& temp, const CancelToken* token) : token_(token) {
        // The order counts: the option is addressed to the ZIP format, which must be set first,
        // and both must precede open. An empty options slot gives nullopt, which differs from 0
        // and fails too.
        if (!writer_.setFormat(ArchiveWriter::Format::zip) ||
            writer_.setOptions("zip:hdrcharset=UTF-8") != std::optional<int>(0) || !writer_.open(temp))
            fail();
    }

    // A folder is followed by what it holds, in byte order of the names.
    void add(const fs::path& source, const std::string& name) {
        struct stat info;
        if (::lstat(source.c_str(), &info) != 0) {
            int error = errno;
            throw FileError(FileIO::describe(source, error), error);
        }
        addItem(source, name, info);
        if (!S_ISDIR(info.st_mode)) return;
        FolderWalkOptions walk;
        walk.sorted = true;
        walk.failOnError = true;
        // Names are joined below the item's own: `docs` with `a/b.txt` inside gives
        // `docs/a/b.txt`.
        walkFolder(source, walk, [&](const FolderEntry& item) {
            addItem(item.path, name + "/" + item.relative.string(), item.info);
        });
    }

    void finish() {
        if (!writer_.close()) fail();
    }

private:
    void addItem(const fs::path& source, const std::string& name, const struct stat& info) {
        poll();
        ArchiveEntry entry(writer_.library());
        entry.copyStat(info);
        // ZIP marks a folder by a trailing slash, so `docs` is stored as `docs/`.
        entry.setPath(S_ISDIR(info.st_mode) ? name + "/" : name);
        int fd = -1;
        if (S_ISLNK(info.st_mode)) {
            // Some file systems report a link's size as 0; the buffer is then 256 bytes. A size of
            // 12 gives 13. readlink adds no terminator, so the string is cut to what it returned.
            std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
            ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
            if (n < 0) {
                int error = errno;
                throw FileError(FileIO::describe(source, error), error);
            }
            target.resize(static_cast<size_t>(n));
            entry.setSymlink(target);
            // copyStat set the size to the link's length, but no data follows this header.
            entry.setSize(0);
        } else if (S_ISREG(info.st_mode)) {
            // Opened before the header is written, so an unreadable file leaves no entry without
            // data. O_NOFOLLOW makes the open fail if a link has taken the file's place since
            // lstat.
            fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                int error = errno;
                throw FileError(FileIO::describe(source, error), error);
            }
        } else if (!S_ISDIR(info.st_mode)) {
            return; // sockets, pipes and devices have no place in a result archive
        }
        if (writer_.writeHeader(entry) != ARCHIVE_OK) {
            if (fd >= 0) ::close(fd);
            fail();
        }
        if (fd < 0) return;
        std::uint64_t written = 0;
        ArchiveWriter::CopyResult result;
        try {
            result = writer_.copyData(fd, token_, written);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // Saved before close and describe, which may change errno; it has meaning only for
        // readFailed.
        int error = errno;
        ::close(fd);
        if (result == ArchiveWriter::CopyResult::readFailed) throw FileError(FileIO::describe(source, error), error);
        if (result == ArchiveWriter::CopyResult::refused) fail();
    }

    [[noreturn]] void fail() const {
        std::string reason = writer_.errorText();
        throw Error(reason.empty() ? "archive library failure" : reason);
    }

    void poll() const {
        if (token_) token_->check();
    }

    ArchiveWriter writer_;
    const CancelToken* token_;
};

} // namespace

void write(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names,
           const CancelToken* token) {
    FileIO::writeThrough(
        archive,
        [&](const fs::path& temp) {
            // Lives only inside this callback, so the archive is closed and its handle freed
            // before writeThrough goes on.
            Writer writer(temp, token);
            for (const auto& name : names) writer.add(folder / name, name);
            writer.finish();
        },
        false);
}

} // namespace KestCore::ZipWriter
