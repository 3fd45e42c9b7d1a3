/*
 * Serves the phone's file requests against one shared folder: listing, preview, download, folder
 * ZIP and upload. A request enters through serve on the server's thread, and a refusal is thrown
 * as an exception that fail turns into a status and a JSON code. Files are opened by descriptor
 * beneath the policy's root, and checks are made on what was opened. Two paths go on after serve
 * returns: a folder is zipped on a worker thread that posts its answer back, and an upload streams
 * into a hidden temporary that is renamed when complete. Streaming uploads share a ledger, so
 * their announced sizes count against the limits.
 */
#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"

#include "KestCore/Platform/Files/BeneathRoot.hpp"
#include "KestCore/Platform/Files/Descriptor.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace KestCore {

namespace {

namespace fs = std::filesystem;

// Name and kind are held beside the finished record so that sorting need not look into the JSON.
struct Entry {
    std::string name;
    bool folder = false;
    Json item;
};

// A folder below the root, listed through its own descriptor: a link swapped in
// after the check cannot lead out. Links inside are left out, never followed.
std::vector<Entry> entries(const SharedFolderPolicy& policy, const fs::path& folder) {
    const BeneathRoot root(policy.root());
    const int descriptor = root.open(policy.relative(folder), O_RDONLY | O_DIRECTORY);
    // From here the listing owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed by hand.
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        throw SharedFolderError(SharedFolderError::Kind::notFound);
    }
    std::vector<Entry> out;
    for (const dirent* entry = ::readdir(listing); entry; entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Besides `.` and `..` this hides dot files, among them the temporaries of uploads still
        // streaming.
        if (name.empty() || name.front() == '.') continue;
        struct stat status {};
        // Without following links, a link reports its own kind, which is neither folder nor
        // regular file, so the test below drops it. An entry that vanished since it was read is
        // skipped too.
        if (::fstatat(::dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (!isFolder && !S_ISREG(status.st_mode)) continue;
        // Seconds with a fraction: 10 s and 500000000 ns give 10.5.
        const double modified = static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9;
        const fs::path path = folder / name;
        out.push_back({name, isFolder,
                       Json{{"name", name},
                            {"dir", isFolder},
                            {"size", isFolder ? std::int64_t{0} : static_cast<std::int64_t>(status.st_size)},
                            {"modified", modified},
                            {"risky", !isFolder && SharedFolderPolicy::isRisky(path, true)},
                            {"preview", !isFolder && PhoneTransfers::previewable(path)}}});
    }
    ::closedir(listing);
    // Folders come first, then natural order by name. When the kinds differ the answer is a.folder
    // alone, which keeps the ordering consistent in both directions.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return NaturalOrder::less(a.name, b.name);
    });
    return out;
}

} // namespace

// Tidies the path for the answer; the folder itself is found by the policy's resolve. Empty parts,
// `.` and `..` are dropped, and `..` does not take the part before it away: `/a//b/../c/` becomes
// `a/b/c`.
std::string PhoneTransfers::normalised(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty()) out += '/';
            out += part;
        }
        // The last part has no slash after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

Json PhoneTransfers::listing(const SharedFolderPolicy& policy, std::string_view path) {
    const fs::path folder = policy.resolve(path);
    std::vector<Entry> found;
    // File errors are translated here because fail knows only SharedFolderError; left as they are,
    // they would be answered with 500.
    try {
        found = entries(policy, folder);
    } catch (const FileError& error) {
        if (error.code == EXDEV) throw SharedFolderError(SharedFolderError::Kind::outsideRoot);
        throw SharedFolderError(SharedFolderError::Kind::notFound);
    }
    Json items = Json::array();
    for (auto& entry : found) items.push_back(std::move(entry.item));
    // These figures leave out the ledger, so uploads still streaming are not in them, unlike the
    // sum that upload checks.
    const SharedFolderPolicy::Usage usage = policy.usage();
    return Json{{"path", normalised(path)},
                {"items", std::move(items)},
                {"usage", Json{{"files", usage.files}, {"bytes", usage.bytes}}},
                {"limits", Json{{"file", SharedFolderPolicy::maxFileBytes},
                                {"total", SharedFolderPolicy::maxTotalBytes},
                                {"count", SharedFolderPolicy::maxFiles}}}};
}

// Rethrows the stored exception to sort it by type. Anything but a SharedFolderError keeps the
// defaults, 500 and `server`, so no inner detail reaches the phone; quotaExceeded gives 507 and
// `quota`. The pointer must hold an exception, and the connection must not have been answered yet.
void PhoneTransfers::fail(PhoneConnection& connection, const std::exception_ptr& error) {
    int status = 500;
    std::string code = "server";
    try {
        std::rethrow_exception(error);
    } catch (const SharedFolderError& refused) {
        using Kind = SharedFolderError::Kind;
        switch (refused.kind()) {
        case Kind::outsideRoot:
        case Kind::invalidName: status = 400, code = "path"; break;
        case Kind::notFound: status = 404, code = "notFound"; break;
        case Kind::tooLarge: status = 413, code = "tooLarge"; break;
        case Kind::quotaExceeded:
        case Kind::tooManyFiles: status = 507, code = "quota"; break;
        case Kind::blockedType: status = 403, code = "blocked"; break;
        case Kind::exists: status = 409, code = "exists"; break;
        }
    } catch (...) {
    }
    connection.respond(status, PhoneRoutes::jsonBody(Json{{"error", code}}), PhoneRoutes::jsonType);
}

bool PhoneTransfers::previewable(const fs::path& file) {
    const std::optional<std::string> type = MimeLookup::type(file);
    if (!type) return false;
    // The exclusions must come before the prefix test: image/svg+xml starts with `image/` and
    // would otherwise pass. These are formats that can carry script or markup of their own.
    for (const char* never : {"image/svg+xml", "text/html", "application/xhtml+xml", "application/xml"})
        if (MimeLookup::isA(*type, never)) return false;
    if (type->starts_with("image/") || type->starts_with("audio/") || type->starts_with("video/")) return true;
    return *type == "application/pdf" || MimeLookup::isA(*type, "text/plain");
}

std::string PhoneTransfers::mimeType(const fs::path& file) {
    return MimeLookup::type(file).value_or("application/octet-stream");
}

namespace {

using Kind = SharedFolderError::Kind;

// Goes out with each file and archive. A browser showing the file may load images and media from
// the same origin and apply inline styles, nothing else, and the bare `sandbox` keeps scripts from
// running.
constexpr std::string_view filePolicy =
    "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; sandbox";
// The leading dot keeps temporaries out of listings, and sweep recognises leftovers by this
// prefix. With a changed prefix, files left by an earlier run would no longer be found.
constexpr std::string_view tempPrefix = ".kestrand-";

// A missing parameter reads the same as an empty one.
std::string queryValue(const HTTPRequestHead& head, const char* name) {
    const auto found = head.query.find(name);
    return found == head.query.end() ? std::string() : found->second;
}

// Opening beneath the root: a way out is a path error, anything else not found.
[[noreturn]] void refuseOpen(const FileError& error) {
    if (error.code == EXDEV) throw SharedFolderError(Kind::outsideRoot);
    throw SharedFolderError(Kind::notFound);
}

Descriptor openBeneath(const SharedFolderPolicy& policy, const fs::path& place, int flags) {
    try {
        const BeneathRoot root(policy.root());
        return Descriptor(root.open(policy.relative(place), flags));
    } catch (const FileError& error) {
        refuseOpen(error);
    }
}

// Something must stand between prefix and suffix: the prefix has 10 characters and `.part` 5, so a
// match has at least 16.
bool isTemp(std::string_view name, std::string_view suffix) {
    return name.starts_with(tempPrefix) && name.ends_with(suffix) && name.size() > tempPrefix.size() + suffix.size();
}

// Temporary files of ours below a folder descriptor, depth first; links and
// hidden folders are never entered.
void sweepBelow(int folder, int depth) {
    // Each level keeps its folder's descriptor open while the ones below are swept, so the depth
    // also bounds the descriptors in use.
    if (depth > 64) return;
    // closedir closes the descriptor it was given. Listing a duplicate leaves the caller's open
    // for the unlinkat and openat calls below.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return;
    }
    // Names are copied because a later readdir may overwrite the entry. Deleting and descending
    // wait until the listing is closed, so the folder does not change under the read and no
    // listing stays open during recursion.
    std::vector<std::string> folders, stale;
    for (const dirent* entry = ::readdir(listing); entry; entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode) && !name.starts_with('.')) folders.emplace_back(name);
        else if (S_ISREG(status.st_mode) && isTemp(name, ".part")) stale.emplace_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
    for (const std::string& name : folders) {
        // The folder may have been replaced since it was examined; O_NOFOLLOW makes the open fail
        // if a link now stands there, and the folder is passed over.
        const Descriptor below(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (below) sweepBelow(below.get(), depth + 1);
    }
}

// The hidden temporary of one upload. Whatever way the upload ends (a refusal,
// a dropped connection, a server that stops with the handler still queued)
// its bytes and its claim on the ledger go with it, unless it was placed.
class UploadFile {
public:
    // Claims the whole announced length and one file at once, before any byte arrives, so that
    // uploads running side by side cannot each count the same free space.
    UploadFile(std::shared_ptr<PhoneTransfers::Ledger> ledger, std::int64_t bytes)
        : ledger_(std::move(ledger)), bytes_(bytes) {
        ledger_->bytes += bytes_;
        ledger_->files += 1;
    }
    ~UploadFile() {
        file_.reset();
        if (!placed_ && folder_ && !temp_.empty()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
        ledger_->bytes -= bytes_;
        ledger_->files -= 1;
    }
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;

    // Made new in the folder, never over anything: 0600, no link followed.
    void create(Descriptor folder) {
        folder_ = std::move(folder);
        // Only a name collision is worth another UUID; any other error would come back the same,
        // so it ends the loop.
        for (int attempt = 0; attempt < 8 && !file_; ++attempt) {
            temp_ = std::string(tempPrefix) + makeUUID() + ".part";
            file_ = Descriptor(::openat(folder_.get(), temp_.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!file_ && errno != EEXIST) break;
        }
        if (!file_) {
            const int error = errno;
            // Clearing the name matters: after a collision it belongs to someone else's file, and
            // the destructor unlinks whatever temp_ names.
            const std::string tried = std::exchange(temp_, std::string());
            throw FileError(FileIO::describe(tried, error), error);
        }
    }

    // A write may take fewer bytes than offered, so it goes on with the rest, and an interrupted
    // call is repeated. False makes receiveBody finish with done(false), which refuses the upload.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = ::write(file_.get(), bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return true;
    }

    // Moves the finished file to the first free name from `wanted` on, never
    // replacing one taken meanwhile; the name it got, or none.
    std::optional<std::string> place(const fs::path& wanted, std::chrono::system_clock::time_point now) {
        // Never executable, whatever the process's mask gave.
        if (::fchmod(file_.get(), 0600) != 0) return std::nullopt;
        SharedFolderPolicy::quarantine(file_.get(), "Kestrand", now);
        // Some file systems report a failed write only at close, so the result counts. The
        // descriptor is released first so that the destructor does not close it a second time.
        if (::close(file_.release()) != 0) return std::nullopt;
        const int folder = folder_.get();
        // Any failure other than ENOENT counts as taken, since it does not prove the name free. A
        // dangling link is taken too, because links are not followed.
        const auto taken = [folder](const fs::path& candidate) {
            struct stat status {};
            return ::fstatat(folder, candidate.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
                   errno != ENOENT;
        };
        // A name can be taken between the check and the rename. RENAME_NOREPLACE then fails with
        // EEXIST and the next round picks another name; other errors end the attempt, and the
        // temporary is removed with this object.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = SharedFolderPolicy::uniqueURL(wanted, taken).filename().string();
            if (::renameat2(folder, temp_.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
                placed_ = true;
                return name;
            }
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

private:
    // Shared, so that an upload outliving its PhoneTransfers can still give its claim back.
    std::shared_ptr<PhoneTransfers::Ledger> ledger_;
    // The announced length, not the bytes written so far: the destructor must subtract exactly
    // what the constructor added.
    std::int64_t bytes_;
    // Kept open for the whole upload, so creating, renaming and unlinking act on the same folder
    // even if its path is moved meanwhile.
    Descriptor folder_;
    Descriptor file_;
    std::string temp_;
    bool placed_ = false;
};

// A folder ZIP in the making; removed when its owner goes unless handed on.
struct ZipFile {
    // Set only once the file has been created; empty means there is nothing to remove.
    fs::path path;
    ~ZipFile() {
        if (path.empty()) return;
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Thrown out of the ZIP writer's callback when the server shuts down. The worker catches it before
// its catch-all and posts no answer.
struct Cancelled {};

// Freeing the blocks of a large archive takes the kernel a second or more;
// that is done beside the server, never on its thread.
void discard(std::shared_ptr<ZipFile> archive) {
    try {
        startThread([archive = std::move(archive)]() mutable { archive.reset(); }, 256u << 10);
    } catch (const std::system_error&) {
        // If no thread can be started, the archive is given up on the calling thread rather than
        // left on disk.
        archive.reset();
    }
}

} // namespace

PhoneTransfers::PhoneTransfers(Setup setup)
    : zip_(std::move(setup.zip)),
      zipFolder_(setup.zipFolder.empty() ? Paths::cacheFolder() / "phone" : std::move(setup.zipFolder)) {}

// Gives the name twice: quoted for plain ASCII, and percent-encoded as UTF-8. `a b.txt` yields `a
// b.txt` and `a%20b%2Etxt`. A name with a quote, backslash, control or non-ASCII byte gets
// `download` in the quoted form, as it could break the header; the encoded form still carries it.
std::string PhoneTransfers::disposition(std::string_view name, bool inlined) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    std::string encoded;
    // Unsigned matters here: a negative char would print as more than two hex digits and overflow
    // the three characters and terminator that `hex` holds.
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    if (encoded.empty()) encoded = "file";
    return std::string(inlined ? "inline" : "attachment") + "; filename=\"" +
           (plain ? std::string(name) : std::string("download")) + "\"; filename*=UTF-8''" + encoded;
}

// Must not run while an upload streams or an archive is being made: their temporaries carry the
// same names as leftovers and would be deleted under them.
void PhoneTransfers::sweep(const SharedFolderPolicy& policy) const {
    const Descriptor root(::open(policy.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root) sweepBelow(root.get(), 0);
    // Archives lie directly in this folder, so one flat pass is enough. It may not exist yet, as
    // sendFolder makes it on first use.
    const Descriptor zips(::open(zipFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!zips) return;
    DIR* listing = ::fdopendir(::fcntl(zips.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) return;
    std::vector<std::string> stale;
    for (const dirent* entry = ::readdir(listing); entry; entry = ::readdir(listing))
        if (isTemp(entry->d_name, ".zip")) stale.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : stale) ::unlinkat(zips.get(), name.c_str(), 0);
}

void PhoneTransfers::send(PhoneServer& server, const HTTPRequestHead& head,
                          const std::shared_ptr<PhoneConnection>& connection, bool inlined) {
    const SharedFolderPolicy& policy = server.policy();
    const fs::path place = policy.resolve(queryValue(head, "path"));
    // A link at the end is not followed: the listing never offers one.
    Descriptor file = openBeneath(policy, place, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // Kind, mode and size are read from the open descriptor, not the path, so they describe the
    // very file that is sent even if the name is replaced meanwhile.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) throw SharedFolderError(Kind::notFound);
    if (S_ISDIR(status.st_mode)) {
        if (inlined) throw SharedFolderError(Kind::blockedType);
        file.reset();
        return sendFolder(server, place, connection);
    }
    // O_NONBLOCK above lets the open of a FIFO return instead of waiting for a writer and holding
    // up the server's thread; FIFOs, devices and the like are then refused here.
    if (!S_ISREG(status.st_mode)) throw SharedFolderError(Kind::notFound);
    // One execute bit is enough to refuse: 0755 & 0111 is not zero, while 0644 & 0111 is.
    if ((status.st_mode & 0111) != 0 || SharedFolderPolicy::isRisky(place, true))
        throw SharedFolderError(Kind::blockedType);
    if (inlined && !previewable(place)) throw SharedFolderError(Kind::blockedType);
    const std::string name = place.filename().string();
    // sendFile takes the descriptor over, hence the release. The length is fixed at this moment,
    // so bytes appended later are not sent.
    connection->sendFile(file.release(), status.st_size,
                         {{"Content-Type", inlined ? mimeType(place) : std::string("application/octet-stream")},
                          {"Content-Disposition", disposition(name, inlined)},
                          {"Content-Security-Policy", std::string(filePolicy)}});
}

void PhoneTransfers::sendFolder(PhoneServer& server, const fs::path& folder,
                                const std::shared_ptr<PhoneConnection>& connection) {
    if (!zip_) throw std::runtime_error("no ZIP writer");
    const SharedFolderPolicy& policy = server.policy();
    // The root has no relative path and is named `Kestrand.zip`; a folder `Photos` becomes
    // `Photos.zip`.
    const std::string name = (policy.relative(folder).empty() ? std::string("Kestrand") : folder.filename().string()) + ".zip";
    fs::create_directories(zipFolder_);
    if (::chmod(zipFolder_.c_str(), 0700) != 0) throw FileError(FileIO::describe(zipFolder_, errno), errno);
    auto archive = std::make_shared<ZipFile>();
    // Creating the file with O_EXCL reserves its name with mode 0600 before the writer gets the
    // path. The path is stored only after that, so ZipFile cannot remove a file that was already
    // there.
    for (int attempt = 0; attempt < 8 && archive->path.empty(); ++attempt) {
        const fs::path candidate = zipFolder_ / (std::string(tempPrefix) + makeUUID() + ".zip");
        const Descriptor made(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (made) archive->path = candidate;
        else if (errno != EEXIST) throw FileError(FileIO::describe(candidate, errno), errno);
    }
    if (archive->path.empty()) throw FileError(FileIO::describe(zipFolder_, EEXIST), EEXIST);

    // Zipping a large folder takes seconds: it runs beside the server, which
    // goes on serving, and its answer comes back to the server's thread.
    InteractionLog::event([] { return std::string("phone zip started"); });
    // The worker may outlive the server, so it holds a mailbox and no reference to the server.
    const PhoneServer::Mailbox mailbox = server.mailbox();
    // The worker holds the connection weakly: the connection belongs to the
    // server's thread and may never end its life on another.
    std::weak_ptr<PhoneConnection> weak = connection;
    startThread([zip = zip_, folder, archive, mailbox, weak = std::move(weak), name]() mutable {
        std::exception_ptr failure;
        try {
            // The callback does two jobs: it applies the risk test used for single downloads, and
            // it checks whether the server is shutting down, so a long run stops at the next file.
            zip(folder, archive->path, [&mailbox](const fs::path& file) {
                if (!mailbox.open()) throw Cancelled{};
                return SharedFolderPolicy::isRisky(file, true);
            });
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        // If the server is gone, the work is dropped here on the worker thread. That removes the
        // archive and does no harm to the connection, which is held weakly.
        mailbox.post([archive = std::move(archive), weak = std::move(weak), name = std::move(name),
                      failure](PhoneServer&) {
            const std::shared_ptr<PhoneConnection> connection = weak.lock();
            if (!connection) return;
            // This runs long after serve returned, outside its try block, so the failure has to be
            // answered here.
            if (failure) return fail(*connection, failure);
            Descriptor file(::open(archive->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat status {};
            if (!file || ::fstat(file.get(), &status) != 0)
                return connection->respond(404, "Not found", PhoneRoutes::plainType);
            // The callback keeps the archive alive until the descriptor is closed, whether or not
            // the send was completed, and then hands it to discard.
            connection->sendFile(file.release(), status.st_size,
                                 {{"Content-Type", "application/octet-stream"},
                                  {"Content-Disposition", disposition(name, false)},
                                  {"Content-Security-Policy", std::string(filePolicy)}},
                                 [archive]() mutable { discard(std::move(archive)); });
        });
    });
}

void PhoneTransfers::upload(PhoneServer& server, const HTTPRequestHead& head,
                            const std::shared_ptr<PhoneConnection>& connection) {
    const SharedFolderPolicy& policy = server.policy();
    const fs::path folder = policy.resolve(queryValue(head, "path"));
    const std::string name = SharedFolderPolicy::sanitize(queryValue(head, "name"));
    // Judged on the sanitized name, which is the one used from here on, not on what the phone
    // sent.
    if (SharedFolderPolicy::isRisky(name, false)) throw SharedFolderError(Kind::blockedType);
    const std::optional<std::int64_t> length = head.header("content-length") ? head.contentLength() : std::nullopt;
    if (!length || *length < 0) return connection->respond(411, "Length required", PhoneRoutes::plainType);
    // Uploads still streaming count as if they were there already.
    SharedFolderPolicy::Usage current = policy.usage();
    current.files += ledger_->files.load();
    current.bytes += ledger_->bytes.load();
    SharedFolderPolicy::admit(*length, current);

    const fs::path relative = policy.relative(folder);
    // No folder is made that the listing or the folder's ZIP could not reach.
    if (!policy.reachable(folder / name)) throw SharedFolderError(Kind::invalidName);
    Descriptor folderFD;
    try {
        const BeneathRoot root(policy.root());
        if (!relative.empty()) root.makeFolders(relative);
        folderFD = Descriptor(root.open(relative, O_RDONLY | O_DIRECTORY));
    } catch (const FileError& error) {
        if (error.code == EXDEV) throw SharedFolderError(Kind::outsideRoot);
        throw;
    }
    const fs::path target = SharedFolderPolicy::uniqueURL(folder / name);
    if (!policy.contains(target)) throw SharedFolderError(Kind::outsideRoot);

    // The claim is made in the same run on the server's thread as the admit check, so no other
    // upload can slip in between. If create throws, the object goes and the claim with it.
    auto file = std::make_shared<UploadFile>(ledger_, *length);
    file->create(std::move(folderFD));
    // Both callbacks share the file. If the connection closes without running them, dropping them
    // frees the last reference, which removes the temporary.
    connection->receiveBody(
        static_cast<std::uint64_t>(*length), [file](std::string_view piece) { return file->write(piece); },
        [&server, connection, file, wanted = folder / name](bool complete) {
            // The search starts again from the requested name, since the one found before
            // streaming may be taken by now. An incomplete body never reaches place.
            const std::optional<std::string> stored =
                complete ? file->place(wanted, std::chrono::system_clock::now()) : std::nullopt;
            if (!stored) return connection->respond(400, "Upload failed", PhoneRoutes::plainType);
            InteractionLog::event([] { return std::string("phone upload stored"); });
            server.emit(PhoneEvents::FilesChanged{});
            server.broadcast(Json{{"type", "files"}});
            // Reports the name actually given, which may differ from the requested one. The owner
            // and the open sockets are told only after the rename has succeeded.
            connection->respond(200, PhoneRoutes::jsonBody(Json{{"ok", true}, {"name", *stored}}), PhoneRoutes::jsonType);
        });
}

void PhoneTransfers::serve(PhoneServer& server, const HTTPRequestHead& head,
                           const std::shared_ptr<PhoneConnection>& connection, const PairedDevice&) {
    // Handlers may throw only before they have answered, because fail sends a response of its own.
    // Methods are matched exactly, so a HEAD for these paths gets 404.
    try {
        if (head.method == "GET" && head.path == "/api/files") {
            const Json answer = listing(server.policy(), queryValue(head, "path"));
            return connection->respond(200, PhoneRoutes::jsonBody(answer), PhoneRoutes::jsonType);
        }
        if (head.method == "GET" && head.path == "/api/preview") return send(server, head, connection, true);
        if (head.method == "GET" && head.path == "/api/download") return send(server, head, connection, false);
        if (head.method == "POST" && head.path == "/api/upload") return upload(server, head, connection);
        connection->respond(404, "Not found", PhoneRoutes::plainType);
    } catch (...) {
        fail(*connection, std::current_exception());
    }
}

} // namespace KestCore
