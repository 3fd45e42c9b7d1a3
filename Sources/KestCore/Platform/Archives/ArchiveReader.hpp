#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::ArchiveReader {

namespace fs = std::filesystem;

// What the archive library may take the file for. Codes are libarchive's
// ARCHIVE_FORMAT_* and ARCHIVE_FILTER_* values; they are added only when the
// matching "all" switch is off. The mtree reader's file-system lookups are
// never switched on, so an mtree text cannot make a reader open local files.
struct Kinds {
    bool allFormats = true;
    std::vector<int> formats;
    // A bare compressed stream, read as one entry.
    bool raw = false;
    // Raw reading takes any bytes at all; with this, only a stream that some
    // filter decoded, so plain text under an archive's name is refused.
    bool rawNeedsFilter = false;
    bool allFilters = true;
    std::vector<int> filters;
};

// Nothing means no limit. The ratio is the running total divided by the
// file size (at least 1), checked once the total reaches `ratioFrom`.
struct Limits {
    std::optional<std::uint64_t> entries; // items the sink keeps; the next entry of any kind fails
    std::optional<std::uint64_t> memberBytes;
    std::optional<std::uint64_t> totalBytes;
    std::uint64_t ratioFrom = 0;
    std::optional<std::uint64_t> ratio;
};

struct Options {
    Kinds kinds;
    Limits limits;
    std::optional<std::string> passphrase;
    // Header warnings are read as usual; when false they fail as bad headers.
    bool acceptWarnings = true;
    const CancelToken* cancel = nullptr;
};

enum class EntryType { regular, directory, symlink, hardlink, other };

struct Entry {
    // UTF-8 where the archive says how to convert, the stored bytes otherwise.
    std::string name;
    EntryType type = EntryType::other;
    // As declared by the archive, cut to what the limits still allow; a hint only.
    std::optional<std::uint64_t> size;
    unsigned mode = 0;      // permission bits
    std::string linkTarget; // symlinks and hard links
};

// Why reading stopped. Callers turn these into their own messages.
enum class Reason {
    noReader,       // the library gave no reader
    cannotOpen,     // not an archive of an allowed kind, or unreadable
    badHeader,      // a header failed (or warned, when warnings are refused)
    noName,         // an entry without a path
    tooManyEntries, // `entries` items kept when another entry came
    badData,        // member data failed to decode (encrypted, truncated, corrupt)
    tooLarge,       // member, total or ratio limit crossed
};

// Which bound a tooLarge stop crossed.
enum class Bound { none, member, total, ratio };

// The detail is the library's own text where it gave one, else empty.
class Error : public std::runtime_error {
public:
    Error(Reason reason, const std::string& detail, Bound bound = Bound::none)
        : std::runtime_error(detail), reason_(reason), bound_(bound) {}
    Reason reason() const { return reason_; }
    Bound bound() const { return bound_; }

private:
    Reason reason_;
    Bound bound_;
};

// Receives the entries in archive order; data comes in chunks of at most 64 KiB.
class Sink {
public:
    virtual ~Sink() = default;
    // Whether to read this entry's data; a skipped entry gets no further calls.
    virtual bool begin(const Entry& entry) = 0;
    virtual void write(std::string_view chunk) = 0;
    // True when the entry added an item (not replaced one); the entry limit counts these.
    virtual bool end() = 0;
};

// Reads every entry of `archive` into `sink`. The limits are tested after each
// chunk, the cancel token before each entry (CancelledError). Throws Error for
// the archive's faults; whatever the sink throws passes through unchanged.
// The library's reader is always freed before returning.
void read(const fs::path& archive, const Options& options, Sink& sink);

// Whether the linked library decodes Zstandard itself (not through a program).
bool readsZstd();

// ZIP packages alone, with no outer compression: what office documents are.
Kinds zipOnly();

// The data of the `occurrence`-th (from 0) entry named exactly `name`,
// read through a MemorySink under `options`; nothing when the archive has no
// such entry or it is no regular file (a later one of the name then counts). Reading stops once the member is whole; faults met on
// the way throw Error as read() does.
std::optional<std::string> member(const fs::path& archive, std::string_view name, const Options& options,
                                  int occurrence = 0);

// Keeps the regular members in memory under `key(name)`, in archive order,
// each key once: a later member replaces the data and keeps the first position.
class MemorySink : public Sink {
public:
    using Key = std::function<std::string(std::string_view)>;
    explicit MemorySink(Key key = {}) : key_(std::move(key)) {}

    bool begin(const Entry& entry) override;
    void write(std::string_view chunk) override;
    bool end() override;

    const std::vector<std::string>& names() const { return names_; }
    std::map<std::string, std::string, std::less<>>& members() { return members_; }

private:
    Key key_;
    std::string name_;
    std::string data_;
    std::vector<std::string> names_;
    std::map<std::string, std::string, std::less<>> members_;
};

// Writes the members below a destination folder, for archive extraction.
// Entry names must be clean relative paths ("a/b.txt"); the caller cleans
// them. Every folder beneath the destination is made and opened one
// component at a time without following links, and every file is created
// anew (never over an existing name, never through a link), so nothing can
// be written outside the destination even while the folder is being changed.
// Modes and owners are the caller's constants, never the archive's.
struct DiskSinkOptions {
    fs::path destination; // must exist
    unsigned fileMode = 0644;
    // When set, a file whose entry has the owner's execute bit gets this mode instead.
    unsigned executableMode = 0;
    unsigned folderMode = 0755;
    bool refuseLinks = false; // links fail instead of being skipped
    // A free name in `folder` for a taken `name`; empty: a taken name fails.
    // `folder` serves lookups only: it may name the open folder by descriptor.
    std::function<std::string(const fs::path& folder, std::string_view name)> freeName;
};

enum class DiskFault {
    unsafePath,   // a component is a link, or the name is not a clean relative path
    cannotCreate, // the file could not be created, or a name is over the file system's limit
    link,         // a link entry while links are refused
};

class DiskError : public std::runtime_error {
public:
    DiskError(DiskFault fault, const std::string& path) : std::runtime_error(path), fault_(fault) {}
    DiskFault fault() const { return fault_; }
    // The entry's relative path.
    std::string path() const { return what(); }

private:
    DiskFault fault_;
};

// Folder and file failures other than those are FileError. The file being
// written when reading stops is removed (abandon, or the destructor).
class DiskSink : public Sink {
public:
    explicit DiskSink(DiskSinkOptions options);
    ~DiskSink() override;
    DiskSink(const DiskSink&) = delete;
    DiskSink& operator=(const DiskSink&) = delete;

    bool begin(const Entry& entry) override;
    void write(std::string_view chunk) override;
    bool end() override;
    void abandon() noexcept;

    // Where the last file went, relative to the destination.
    const std::string& written() const { return written_; }

private:
    int folder(const std::string& relative);

    DiskSinkOptions options_;
    int root_ = -1;
    std::string parentName_; // the folder `parent_` is open on
    int parent_ = -1;
    int fd_ = -1;
    int fileFolder_ = -1; // the open file's folder: root_ or parent_
    std::string leaf_;
    std::string written_;
};

} // namespace KestCore::ArchiveReader
