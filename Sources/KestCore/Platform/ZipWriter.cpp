/*
 * Packs the named items of one folder into a zip archive with libarchive, working on a temporary
 * path that FileIO::writeThrough hands over. One Writer takes every name in the caller's order and
 * is then finished; a folder adds its contents right after itself. Each item becomes a header
 * followed, for a regular file, by its bytes. All of this goes through one shared archive handle,
 * so an entry's data must be written before the next header.
 */
#include "KestCore/Platform/ZipWriter.hpp"
#include "KestCore/Platform/FileIO.hpp"
#include "KestCore/Platform/FolderWalk.hpp"
#include "KestCore/Platform/SafeMove.hpp"
#include "KestCore/Platform/UUID.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::ZipWriter {

namespace {

class Writer {
public:
    Writer(const fs::path& temp, const CancelToken* token) : token_(token) {
        archive_ = archive_write_new();
        // The format comes before the option, which is addressed to the zip module, and opening
        // comes last because it starts the output with these settings.
        if (!archive_ || archive_write_set_format_zip(archive_) != ARCHIVE_OK ||
            archive_write_set_options(archive_, "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
            archive_write_open_filename(archive_, temp.c_str()) != ARCHIVE_OK) {
            // A constructor that throws gets no destructor call, so the handle is freed here,
            // after the error is built, because the reason text belongs to the handle.
            const char* reason = archive_ ? archive_error_string(archive_) : nullptr;
            Error error(reason ? reason : "archive library failure");
            if (archive_) archive_write_free(archive_);
            throw error;
        }
    }
    ~Writer() {
        if (archive_) archive_write_free(archive_);
    }

    // A folder is followed by what it holds, in byte order of the names.
    void add(const fs::path& source, const std::string& name) {
        // lstat looks at the item itself, so a symbolic link is packed as a link and not as its
        // target.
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
        walkFolder(source, walk, [&](const FolderEntry& item) {
            addItem(item.path, name + "/" + item.relative.string(), item.info);
        });
    }

    // Closing writes the zip's central directory and shows late write errors, which the destructor
    // would swallow.
    void finish() {
        if (archive_write_close(archive_) != ARCHIVE_OK) fail();
    }

private:
    void addItem(const fs::path& source, const std::string& name, const struct stat& info) {
        poll();
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_stat(entry, &info);
        // The trailing slash marks a folder in a zip: "docs" is stored as "docs/".
        archive_entry_set_pathname_utf8(entry, S_ISDIR(info.st_mode) ? (name + "/").c_str() : name.c_str());
        int fd = -1;
        if (S_ISLNK(info.st_mode)) {
            // Some file systems report size 0 for a link, hence the fallback of 255.
            std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
            ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
            if (n < 0) {
                int error = errno;
                archive_entry_free(entry);
                throw FileError(FileIO::describe(source, error), error);
            }
            // readlink adds no terminator, so its count sets the end of the target.
            target.resize(static_cast<size_t>(n));
            archive_entry_set_symlink_utf8(entry, target.c_str());
            archive_entry_set_size(entry, 0);
        } else if (S_ISREG(info.st_mode)) {
            // Opening before the header is written lets an unreadable file fail without a started
            // entry. O_NOFOLLOW refuses a path that became a link after lstat.
            fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                int error = errno;
                archive_entry_free(entry);
                throw FileError(FileIO::describe(source, error), error);
            }
        } else if (!S_ISDIR(info.st_mode)) {
            archive_entry_free(entry);
            return; // sockets, pipes and devices have no place in a result archive
        }
        int status = archive_write_header(archive_, entry);
        archive_entry_free(entry);
        // Warnings count as failures too, since anything but ARCHIVE_OK ends the run.
        if (status != ARCHIVE_OK) {
            if (fd >= 0) ::close(fd);
            fail();
        }
        if (fd >= 0) {
            copyData(fd, source);
            ::close(fd);
        }
    }

    [[noreturn]] void fail() const {
        const char* reason = archive_ ? archive_error_string(archive_) : nullptr;
        throw Error(reason ? reason : "archive library failure");
    }

    void poll() const {
        if (token_) token_->check();
    }

    // Copies in pieces of up to 1 MiB, so cancellation is noticed within a large file and memory
    // use does not grow with its size.
    void copyData(int fd, const fs::path& source) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            poll();
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                int error = errno;
                ::close(fd);
                throw FileError(FileIO::describe(source, error), error);
            }
            if (n == 0) return;
            // A short count fails like a negative one, so no bytes are dropped silently.
            if (archive_write_data(archive_, buffer.data(), static_cast<size_t>(n)) != n) {
                ::close(fd);
                fail();
            }
        }
    }

    archive* archive_ = nullptr;
    const CancelToken* token_;
};

} // namespace

void write(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names,
           const CancelToken* token) {
    FileIO::writeThrough(
        archive,
        [&](const fs::path& temp) {
            // The writer is destroyed before the lambda returns, so the temporary file is closed
            // when writeThrough carries on.
            Writer writer(temp, token);
            for (const auto& name : names) writer.add(folder / name, name);
            writer.finish();
        },
        false);
}

} // namespace KestCore::ZipWriter
