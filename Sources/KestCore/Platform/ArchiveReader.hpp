#pragma once
#include "KestCore/Platform/CancelToken.hpp"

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

class Error : public std::runtime_error {
public:
    Error(Reason reason, const std::string& detail) : std::runtime_error(detail), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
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
// Declared here so the read core's shape fits it; the safe implementation
// (no path outside the folder, no following of links, a fixed file mode)
// comes with its first user and is not built yet.
struct DiskSinkOptions {
    fs::path destination;
    unsigned fileMode = 0644;
    bool refuseLinks = false; // links fail instead of being skipped
};

class DiskSink : public Sink {
public:
    explicit DiskSink(DiskSinkOptions options);
    ~DiskSink() override;
    bool begin(const Entry& entry) override;
    void write(std::string_view chunk) override;
    bool end() override;

private:
    DiskSinkOptions options_;
    int fd_ = -1;
};

} // namespace KestCore::ArchiveReader
