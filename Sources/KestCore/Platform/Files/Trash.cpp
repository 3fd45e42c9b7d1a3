/*
 * Moves an item into the Trash folder beside the application's data folder, and hands it to GIO
 * when a plain rename cannot reach that folder. moveToTrash() makes the path absolute and tries
 * trashAtHome() first. That writes the .trashinfo record, whose exclusive creation reserves the
 * name, and then renames the item into files/. If the rename fails, the record is removed again,
 * so no record is left for an item that never arrived. Failures are thrown as UserError, except
 * that a different file system leads on to trashThroughGIO().
 */
#include "KestCore/Platform/Files/Trash.hpp"

#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::Trash {

namespace fs = std::filesystem;

namespace {

// GIO and the object system under it cost every start of the program a
// millisecond or two; only a move to a Trash on another file system needs them.
struct GIO {
    decltype(&g_file_new_for_path) fileForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    bool ready = false;
};

const GIO& gio() {
    static const GIO loaded = [] {
        GIO functions;
        void* library = SharedLibrary::gio();
        // ready is true only when all three functions were bound; no pointer may be called
        // otherwise.
        functions.ready = library && SharedLibrary::bind(library, "g_file_new_for_path", functions.fileForPath) &&
                          SharedLibrary::bind(library, "g_file_trash", functions.trash) &&
                          SharedLibrary::bind(library, "g_object_unref", functions.unref);
        return functions;
    }();
    return loaded;
}

void trashThroughGIO(const fs::path& path) {
    const GIO& functions = gio();
    if (!functions.ready)
        throw UserError(path.string() + ": the Trash needs GIO (libgio-2.0.so.0), which cannot be loaded");
    GFile* file = functions.fileForPath(path.c_str());
    GError* error = nullptr;
    gboolean ok = functions.trash(file, nullptr, &error);
    // The GFile is only a handle on the path; its one reference is dropped here whether or not the
    // move worked.
    functions.unref(file);
    if (ok) return;
    std::string reason = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw UserError(path.string() + ": " + reason);
}

[[noreturn]] void fail(const fs::path& path, int error) {
    throw UserError(path.string() + ": " + std::strerror(error));
}

// The device of the folder, or of its nearest existing ancestor.
dev_t deviceOf(fs::path folder) {
    struct stat info {};
    while (::stat(folder.c_str(), &info) != 0) {
        if (!folder.has_relative_path()) return info.st_dev;
        // A Trash not made yet is judged by the folder it would be created in: without
        // share/Trash, the device of share counts.
        folder = folder.parent_path();
    }
    return info.st_dev;
}

void makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder)) fail(folder, error ? error.value() : ENOTDIR);
    ::chmod(folder.c_str(), 0700);
}

// A name the Trash has not seen: GIO's "name.2", "name.3" ... search costs one
// failed open per item already trashed under that name, so a second item of a
// name gets a suffix that is unique from the first try instead.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    // The process id separates processes that ask at the same moment, and the counter separates
    // calls within one process.
    value ^= (static_cast<std::uint64_t>(::getpid()) << 40) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    // These shifts and odd multipliers can be undone, so mixing spreads the bits without making
    // two different values equal.
    value ^= value >> 31;
    value *= 0xBF58476D1CE4E5B9ULL;
    value ^= value >> 29;
    // A dot, 16 hex digits and the closing NUL: 18 bytes.
    char text[18];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Cuts the name, at a character boundary, so that its info file's name fits the file system.
std::string fitted(std::string name, const std::string& suffix) {
    // Without a suffix this leaves 255 - 10 = 245 bytes; with the 17 bytes of uniqueSuffix() it
    // leaves 228.
    const std::size_t room = 255 - std::strlen(".trashinfo") - suffix.size();
    if (name.size() > room) {
        // name[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves
        // back to that character's first byte: with a two-byte character at 244 and 245 and room
        // for 245, 244 bytes are kept.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + suffix;
}

std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure too, since trying again might never end.
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Moves without replacing: an item left in files/ without its info stays.
int moveNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only a kernel or file system without RENAME_NOREPLACE goes on to the check and plain rename
    // below; other errors are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat info {};
    // lstat sees a dangling link as well, so such a name counts as taken.
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

enum class Outcome { trashed, otherFileSystem };

Outcome trashAtHome(const fs::path& path, const struct stat& item) {
    const fs::path trash = Paths::applicationFolder().parent_path() / "Trash";
    // Compared before any folder is made, so an item from another file system does not leave an
    // empty Trash behind.
    if (deviceOf(trash) != item.st_dev) return Outcome::otherFileSystem;
    const fs::path files = trash / "files";
    const fs::path infos = trash / "info";
    makeFolder(trash);
    makeFolder(files);
    makeFolder(infos);

    const std::string record = "[Trash Info]\nPath=" + FileURL::encode(path).substr(std::strlen("file://")) +
                               "\nDeletionDate=" + deletionDate() + "\n";
    const std::string name = path.filename().string();
    // Nine names at most: the plain one, then eight with a fresh suffix each. A name taken on the
    // last try is reported as an error.
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = fitted(name, attempt == 0 ? std::string() : uniqueSuffix());
        const fs::path info = infos / (candidate + ".trashinfo");
        // O_EXCL makes creating the record the claim on the name, so two processes cannot both use
        // the same candidate.
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST && attempt < 8) continue;
            fail(info, errno);
        }
        bool written = writeAll(fd, record);
        // Kept now because close() below may overwrite errno.
        int writeError = errno;
        // Some file systems report a failed write only at close, so its result counts as well.
        if (::close(fd) != 0 && written) {
            written = false;
            writeError = errno;
        }
        if (!written) {
            ::unlink(info.c_str());
            fail(info, writeError);
        }
        int moved = moveNoReplace(path, files / candidate);
        if (moved == 0) return Outcome::trashed;
        ::unlink(info.c_str());
        // A rename can be refused between two mounts even when their device numbers match, so GIO
        // gets this case too.
        if (moved == EXDEV) return Outcome::otherFileSystem;
        // An item in files/ without a record holds the name; the next try uses another.
        if (moved == EEXIST && attempt < 8) continue;
        fail(path, moved);
    }
}

} // namespace

void moveToTrash(const fs::path& given) {
    std::error_code error;
    fs::path path = fs::absolute(given, error).lexically_normal();
    if (error) fail(given, error.value());
    // "/a/b/" has an empty last part. Without this step the item would have no name in the Trash,
    // and lstat would follow a link written with a trailing slash.
    if (!path.has_filename()) path = path.parent_path();
    struct stat item {};
    // lstat examines a link itself, so the link is trashed and not its target, and a dangling one
    // can be trashed too.
    if (::lstat(path.c_str(), &item) != 0) fail(path, errno);
    if (trashAtHome(path, item) == Outcome::trashed) return;
    trashThroughGIO(path);
}

} // namespace KestCore::Trash
