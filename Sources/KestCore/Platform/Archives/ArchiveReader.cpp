/*
 * Streams the entries of an archive through libarchive into a Sink, and supplies sinks that keep
 * members in memory or write them below a folder. read() builds a Reading, which opens the file
 * and then, for each header, calls begin(); if that accepts the entry, the data follows through
 * write() in chunks and end() closes it. Reading holds the running byte total and the count of
 * kept items that the limits are tested against. Exceptions leave through read(), and unwinding
 * frees the library's reader; member() uses this to stop early.
 */
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <memory>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::ArchiveReader {

namespace {

constexpr std::size_t blockSize = 65536;
constexpr std::size_t chunkSize = 65536;

struct Freer {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Handle = std::unique_ptr<archive, Freer>;

// The library's text belongs to the reader, so it is copied here: the Error carrying it outlives
// the reader, which is freed while the exception unwinds.
std::string libraryMessage(archive* a, const char* fallback) {
    const char* text = a ? archive_error_string(a) : nullptr;
    return text ? text : fallback;
}

void enableKinds(archive* a, const Kinds& kinds) {
    if (kinds.allFilters) archive_read_support_filter_all(a);
    else
        for (int code : kinds.filters) archive_read_support_filter_by_code(a, code);
    if (kinds.allFormats) archive_read_support_format_all(a);
    else
        for (int code : kinds.formats) archive_read_support_format_by_code(a, code);
    // Raw has its own switch because libarchive leaves it out of "all formats": it would accept
    // nearly any input.
    if (kinds.raw) archive_read_support_format_raw(a);
}

EntryType typeOf(archive_entry* entry) {
    // Tested first, since an archive can give a hard link the file type of a regular file; by type
    // alone it would pass for a member with data.
    if (archive_entry_hardlink(entry)) return EntryType::hardlink;
    switch (archive_entry_filetype(entry)) {
    // Unix ar members state a mode without its type bits ("644"), as binutils
    // writes them by default: such an entry is a plain file.
    case 0:
    case AE_IFREG: return EntryType::regular;
    case AE_IFDIR: return EntryType::directory;
    case AE_IFLNK: return EntryType::symlink;
    default: return EntryType::other;
    }
}

// What is left of a limit, never below zero: limit 100 with 70 used gives 30, with 120 used gives
// 0. No limit gives the largest value, so it drops out of a std::min.
std::uint64_t room(const std::optional<std::uint64_t>& limit, std::uint64_t used) {
    if (!limit) return UINT64_MAX;
    return *limit > used ? *limit - used : 0;
}

// The library converts names through the calling thread's character type;
// with UTF-8 there, a UTF-8 name survives whatever the process locale is.
class UTF8Names {
public:
    UTF8Names() {
        locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (!base) return;
        // On success newlocale takes over `base`, so only the failing path may free it. If either
        // step fails, mine_ stays null and the thread keeps its locale.
        mine_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (!mine_) {
            ::freelocale(base);
            return;
        }
        previous_ = ::uselocale(mine_);
    }
    // The previous locale goes back in before ours is freed, as a locale in use must not be freed.
    // uselocale acts on the calling thread, so the object has to die on the thread that made it.
    ~UTF8Names() {
        if (!mine_) return;
        ::uselocale(previous_);
        ::freelocale(mine_);
    }
    UTF8Names(const UTF8Names&) = delete;
    UTF8Names& operator=(const UTF8Names&) = delete;

private:
    locale_t mine_ = nullptr;
    locale_t previous_ = nullptr;
};

// One pass over one archive: the counters start at zero with the object and are not reset. Options
// and sink are held by reference and must outlive it.
class Reading {
public:
    Reading(const fs::path& path, const Options& options, Sink& sink)
        : options_(options), limits_(options.limits), sink_(sink) {
        handle_.reset(archive_read_new());
        if (!handle_) throw Error(Reason::noReader, "no archive reader");
        archive* a = handle_.get();
        // Formats and filters have to be registered before the open, which already picks the
        // filters by looking at the first bytes.
        enableKinds(a, options.kinds);
        if (options.passphrase) archive_read_add_passphrase(a, options.passphrase->c_str());
        if (archive_read_open_filename(a, path.c_str(), blockSize) != ARCHIVE_OK)
            throw Error(Reason::cannotOpen, libraryMessage(a, "cannot open the archive"));
        std::error_code error;
        std::uintmax_t size = fs::file_size(path, error);
        // An unknown size, 0 and 1 all become 1, so the ratio test never divides by zero.
        ratioBase_ = error || size < 2 ? 1 : size;
        buffer_.resize(chunkSize);
    }

    void run() {
        archive* a = handle_.get();
        bool first = true;
        for (;;) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(a, &entry);
            if (status == ARCHIVE_EOF) return;
            if (status != ARCHIVE_OK && !(status == ARCHIVE_WARN && options_.acceptWarnings))
                throw Error(Reason::badHeader, libraryMessage(a, ""));
            if (!entry) throw Error(Reason::badHeader, libraryMessage(a, ""));
            // Must wait for the first header: the format is not settled until then.
            if (first) refuseUncompressedRaw(a);
            first = false;
            // The UTF-8 form is null when the name cannot be converted; the stored bytes then
            // serve, so null from both means there is no usable path.
            const char* name = archive_entry_pathname_utf8(entry);
            if (!name) name = archive_entry_pathname(entry);
            if (!name) throw Error(Reason::noName, libraryMessage(a, ""));
            if (options_.cancel) options_.cancel->check();
            if (limits_.entries && kept_ >= *limits_.entries) throw Error(Reason::tooManyEntries, "too many entries");
            Entry item;
            item.name = name;
            item.type = typeOf(entry);
            item.mode = archive_entry_perm(entry);
            if (const char* target = archive_entry_hardlink(entry)) item.linkTarget = target;
            else if (const char* link = archive_entry_symlink_utf8(entry) ? archive_entry_symlink_utf8(entry)
                                                                          : archive_entry_symlink(entry))
                item.linkTarget = link;
            // Some formats give no size ahead of the data; item.size then stays empty and the sink
            // gets no hint.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
                std::uint64_t declared = static_cast<std::uint64_t>(archive_entry_size(entry));
                item.size = std::min({declared, room(limits_.memberBytes, 0), room(limits_.totalBytes, total_)});
            }
            // Unread data needs no draining, as the next header call skips it. Skipped entries
            // therefore add nothing to total_ or kept_.
            if (!sink_.begin(item)) continue;
            readData(a);
            if (sink_.end()) ++kept_;
        }
    }

private:
    void refuseUncompressedRaw(archive* a) {
        if (!options_.kinds.rawNeedsFilter || archive_format(a) != ARCHIVE_FORMAT_RAW) return;
        // libarchive counts the plain file source as a filter too, so a count of 1 means nothing
        // was decompressed, and a gzip stream gives 2.
        if (archive_filter_count(a) <= 1) throw Error(Reason::cannotOpen, "not a compressed stream");
    }

    void readData(archive* a) {
        std::uint64_t member = 0;
        for (;;) {
            la_ssize_t got = archive_read_data(a, buffer_.data(), buffer_.size());
            if (got == 0) return;
            // Any negative status ends the reading here, warnings included; acceptWarnings covers
            // headers alone.
            if (got < 0) throw Error(Reason::badData, libraryMessage(a, ""));
            auto length = static_cast<std::uint64_t>(got);
            member += length;
            total_ += length;
            // Tested before the chunk is handed on, so a sink never grows past a limit.
            if (limits_.memberBytes && member > *limits_.memberBytes)
                throw Error(Reason::tooLarge, "unpacked member over the limit", Bound::member);
            if (limits_.totalBytes && total_ > *limits_.totalBytes)
                throw Error(Reason::tooLarge, "unpacked size over the limit", Bound::total);
            // The division drops the remainder: with a 1,000-byte file and a ratio of 100, a total
            // of 100,999 still passes and 101,000 fails.
            if (limits_.ratio && total_ >= limits_.ratioFrom && total_ / ratioBase_ > *limits_.ratio)
                throw Error(Reason::tooLarge, "unpacked size out of proportion to the file", Bound::ratio);
            sink_.write(std::string_view(buffer_.data(), length));
        }
    }

    // Declared first so that the UTF-8 locale is set before the reader is created and restored
    // only after handle_ has been freed.
    UTF8Names names_;
    const Options& options_;
    const Limits& limits_;
    Sink& sink_;
    Handle handle_;
    std::vector<char> buffer_;
    std::uint64_t ratioBase_ = 1;
    std::uint64_t total_ = 0;
    std::uint64_t kept_ = 0;
};

} // namespace

void read(const fs::path& archive, const Options& options, Sink& sink) {
    Reading reading(archive, options, sink);
    reading.run();
}

bool readsZstd() {
    Handle handle(archive_read_new());
    // libarchive answers ARCHIVE_WARN when it would have to run an external program, hence the
    // comparison with ARCHIVE_OK alone.
    return handle && archive_read_support_filter_zstd(handle.get()) == ARCHIVE_OK;
}

// With allFilters off and the filter list empty, enableKinds registers no filter at all, so a
// compressed wrapper around the ZIP is not unpacked.
Kinds zipOnly() {
    Kinds kinds;
    kinds.allFormats = false;
    kinds.formats = {ARCHIVE_FORMAT_ZIP};
    kinds.allFilters = false;
    return kinds;
}

namespace {

// Carries no data: thrown from begin() to leave read() early, and caught in member().
struct MemberFound {};

// Keeps the wanted member and ends the reading at the entry after it.
class OneMember final : public MemorySink {
public:
    // The name is kept as a view, so the caller's text must stay alive for the whole read.
    OneMember(std::string_view name, int occurrence) : name_(name), left_(occurrence) {}
    bool begin(const Entry& entry) override {
        if (found_) throw MemberFound{};
        // The count drops only on a name match. For occurrence 1 the first match sees 1 > 0 and is
        // skipped, the second sees 0 > 0 and is taken. Later matches see negative values, so if
        // the chosen one was not a regular file the next still gets its turn.
        if (entry.name != name_ || left_-- > 0) return false;
        return MemorySink::begin(entry);
    }
    bool end() override {
        found_ = true;
        return MemorySink::end();
    }
    bool found() const { return found_; }

private:
    std::string_view name_;
    int left_;
    bool found_ = false;
};

} // namespace

std::optional<std::string> member(const fs::path& archive, std::string_view name, const Options& options,
                                  int occurrence) {
    OneMember sink(name, occurrence);
    try {
        read(archive, options, sink);
    } catch (const MemberFound&) {
    }
    // found_ is set by end(), so a member counts only once its data is complete. The sink has no
    // key function and stops after one member, so the map's first item is the wanted one.
    if (!sink.found() || sink.members().empty()) return std::nullopt;
    return std::move(sink.members().begin()->second);
}

bool MemorySink::begin(const Entry& entry) {
    if (entry.type != EntryType::regular) return false;
    name_ = key_ ? key_(entry.name) : entry.name;
    data_.clear();
    // Only address space is taken until bytes arrive; a false size costs nothing but the trim below.
    if (entry.size) data_.reserve(*entry.size);
    return true;
}

void MemorySink::write(std::string_view chunk) { data_.append(chunk); }

bool MemorySink::end() {
    // Gives back memory reserved for an overstated size. With 10,000,000 bytes reserved and 1,000
    // received, the bound is 1,000 + 500 + 65,536 = 67,036, so the buffer is trimmed; ordinary
    // growth slack stays below it.
    if (data_.capacity() > data_.size() + data_.size() / 2 + chunkSize) data_.shrink_to_fit();
    auto found = members_.find(name_);
    if (found != members_.end()) {
        found->second = std::move(data_);
        data_ = std::string();
        // A replaced member is no new item: names_ keeps its first position and the entry limit
        // does not count it.
        return false;
    }
    // Copied into names_ before the next line moves name_ away.
    names_.push_back(name_);
    members_.emplace(std::move(name_), std::move(data_));
    data_ = std::string();
    return true;
}

namespace {

// Splits "a/b.txt" into "a" and "b.txt" and throws on anything not clean: a leading, doubled or
// trailing slash yields an empty part, as does an empty name. A NUL is refused because the system
// calls would see only the text before it.
std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            throw DiskError(DiskFault::unsafePath, relative);
        parts.push_back(std::move(part));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// A name for the open folder `fd` that lookups can use however deep it lies:
// its descriptor's entry in /proc, else (no /proc) its path.
fs::path lookupPath(int fd, const fs::path& path) {
    const fs::path own = fs::path("/proc/self/fd") / std::to_string(fd);
    struct stat byDescriptor {};
    struct stat byName {};
    // Device and inode must both match, which shows that the /proc entry really leads to the
    // folder open on `fd`.
    if (::fstat(fd, &byDescriptor) == 0 && ::stat(own.c_str(), &byName) == 0 && byName.st_dev == byDescriptor.st_dev &&
        byName.st_ino == byDescriptor.st_ino)
        return own;
    return path;
}

// Resetting to -1 makes a second call on the same variable harmless, where the number might by
// then belong to another file.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

DiskSink::DiskSink(DiskSinkOptions options) : options_(std::move(options)) {
    // No O_NOFOLLOW here: the destination itself may be a link, and the ban on links starts
    // beneath it.
    root_ = ::open(options_.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) {
        int error = errno;
        throw FileError(FileIO::describe(options_.destination, error), error);
    }
}

DiskSink::~DiskSink() {
    // Has to come first, since removing the unfinished file goes through fileFolder_, which is one
    // of the two descriptors closed next.
    abandon();
    closeQuietly(parent_);
    closeQuietly(root_);
}

// Opens (making it when missing) the folder `relative` beneath the root, one
// component at a time, refusing a link anywhere on the way. The last folder
// stays open for the next entry; a descriptor, once open, cannot be redirected.
int DiskSink::folder(const std::string& relative) {
    if (relative.empty()) return root_;
    // Entries of one folder usually follow each other, so the walk is done once for a run of them.
    if (parent_ >= 0 && parentName_ == relative) return parent_;
    // This can close the descriptor fileFolder_ refers to, so no file may be open here; begin()
    // sees to that by calling abandon() first.
    closeQuietly(parent_);
    parentName_.clear();
    int current = root_;
    for (const auto& part : components(relative)) {
        // EEXIST is no failure, nor proof of a folder: the openat below decides what the existing
        // name is.
        if (::mkdirat(current, part.c_str(), options_.folderMode) != 0 && errno != EEXIST) {
            int error = errno;
            if (current != root_) ::close(current);
            // A name the file system cannot hold is the entry's fault, not the disk's.
            if (error == ENAMETOOLONG) throw DiskError(DiskFault::cannotCreate, relative);
            throw FileError(FileIO::describe(options_.destination / relative, error), error);
        }
        int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once, as the fstatat below may overwrite errno.
        int error = errno;
        struct stat info {};
        // Linux says ENOTDIR, not ELOOP, for a link opened as a folder without following.
        bool link = next < 0 && (error == ELOOP || (::fstatat(current, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                                    S_ISLNK(info.st_mode)));
        // Each step closes the folder it came from, except root_, which stays open for the sink's
        // whole life.
        if (current != root_) ::close(current);
        if (link) throw DiskError(DiskFault::unsafePath, relative);
        if (next < 0) throw FileError(FileIO::describe(options_.destination / relative, error), error);
        current = next;
    }
    // Remembered only after the full walk; a throw on the way leaves parent_ at -1 and the name
    // empty, so the next call starts afresh.
    parent_ = current;
    parentName_ = relative;
    return parent_;
}

bool DiskSink::begin(const Entry& entry) {
    abandon();
    switch (entry.type) {
    case EntryType::symlink:
    case EntryType::hardlink:
        if (options_.refuseLinks) throw DiskError(DiskFault::link, entry.name);
        return false;
    case EntryType::directory: folder(entry.name); return false;
    case EntryType::other: return false;
    case EntryType::regular: break;
    }
    // Called for its check alone. It covers the last component, which folder() never sees, and
    // runs before any folder is made: "a/b/.." fails without leaving "a/b" behind.
    components(entry.name);
    std::size_t slash = entry.name.rfind('/');
    std::string parentName = slash == std::string::npos ? std::string() : entry.name.substr(0, slash);
    std::string leaf = slash == std::string::npos ? entry.name : entry.name.substr(slash + 1);
    int dir = folder(parentName);
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // The archive's execute bit only chooses between the caller's two modes; with executableMode
    // at 0 the choice is always fileMode.
    const unsigned mode = options_.executableMode && (entry.mode & S_IXUSR) ? options_.executableMode : options_.fileMode;
    // A few rounds only: a free name that is taken again at once means someone races us.
    for (int round = 0; round < 8; ++round) {
        fd_ = ::openat(dir, leaf.c_str(), flags, mode);
        if (fd_ >= 0) {
            // The mode passed at creation is narrowed by the umask; the caller's constant wins.
            ::fchmod(fd_, mode);
            written_ = parentName.empty() ? leaf : parentName + "/" + leaf;
            // Borrowed, not owned: this is root_ or parent_, and those are closed elsewhere.
            fileFolder_ = dir;
            leaf_ = leaf;
            return true;
        }
        if (errno != EEXIST || !options_.freeName) break;
        // Each round passes the name that was just found taken, so after the first it is the
        // previous suggestion, not the entry's own name.
        leaf = options_.freeName(lookupPath(dir, options_.destination / parentName), leaf);
        // A slash would lead out of the folder that was opened and checked, so such a suggestion
        // ends the attempt.
        if (leaf.empty() || leaf.find('/') != std::string::npos) break;
    }
    throw DiskError(DiskFault::cannotCreate, entry.name);
}

void DiskSink::write(std::string_view chunk) {
    if (int error = FileIO::writeAll(fd_, chunk)) {
        abandon();
        throw FileError(FileIO::describe(options_.destination / written_, error), error);
    }
}

bool DiskSink::end() {
    int fd = fd_;
    // Cleared before the close, so that a throw below does not make abandon() close the same
    // number again.
    fd_ = -1;
    // Some file systems report a failed write only at close; the file is then incomplete and is
    // removed like an abandoned one.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlinkat(fileFolder_, leaf_.c_str(), 0);
        throw FileError(FileIO::describe(options_.destination / written_, error), error);
    }
    // Files are always created new, so each one counts towards the entry limit.
    return true;
}

void DiskSink::abandon() noexcept {
    // No open file means nothing to undo: files finished by end() stay in place.
    if (fd_ < 0) return;
    closeQuietly(fd_);
    ::unlinkat(fileFolder_, leaf_.c_str(), 0);
}

} // namespace KestCore::ArchiveReader
