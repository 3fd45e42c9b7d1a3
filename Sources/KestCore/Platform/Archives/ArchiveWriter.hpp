#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

struct archive;
struct archive_entry;

namespace KestCore {

namespace fs = std::filesystem;

// libarchive's writing functions, and three optional reading ones, as a table
// of function pointers. `linked()` holds the linked library's; a copy with an
// emptied slot stands for a library that lacks that function. Every writer of
// archives calls libarchive through this table only, and tests each slot
// before calling it.
struct DocLibArchive {
    archive* (*writeNew)() = nullptr;
    int (*writeFree)(archive*) = nullptr;
    int (*writeClose)(archive*) = nullptr;
    int (*setFormatZip)(archive*) = nullptr;
    int (*setFormat7zip)(archive*) = nullptr;
    int (*setFormatPax)(archive*) = nullptr;
    int (*setFormatRaw)(archive*) = nullptr;
    int (*addGzip)(archive*) = nullptr;
    int (*addBzip2)(archive*) = nullptr;
    int (*addXz)(archive*) = nullptr;
    int (*setOptions)(archive*, const char*) = nullptr;
    int (*setPassphrase)(archive*, const char*) = nullptr;
    int (*openFilename)(archive*, const char*) = nullptr;
    int (*writeHeader)(archive*, archive_entry*) = nullptr;
    ssize_t (*writeData)(archive*, const void*, size_t) = nullptr;
    int (*finishEntry)(archive*) = nullptr;
    archive_entry* (*entryNew)() = nullptr;
    void (*entryFree)(archive_entry*) = nullptr;
    void (*entrySetPath)(archive_entry*, const char*) = nullptr;
    void (*entrySetSize)(archive_entry*, std::int64_t) = nullptr;
    void (*entrySetType)(archive_entry*, unsigned int) = nullptr;
    void (*entrySetPerm)(archive_entry*, mode_t) = nullptr;
    void (*entrySetMtime)(archive_entry*, time_t, long) = nullptr;
    const char* (*errorString)(archive*) = nullptr;
    int (*readSupportRaw)(archive*) = nullptr;
    int (*readAddPassphrase)(archive*, const char*) = nullptr;
    const char* (*entryPathUTF8)(archive_entry*) = nullptr;
    // Disk images, and the result archives that keep stat data and links.
    int (*setFormatIso9660)(archive*) = nullptr;
    void (*entryCopyStat)(archive_entry*, const struct stat*) = nullptr;
    void (*entrySetSymlink)(archive_entry*, const char*) = nullptr;
    // Marks an archive given up, so that freeing it does not finish it.
    int (*writeFail)(archive*) = nullptr;

    static const DocLibArchive& linked();

    // True when every slot that packing cannot do without is filled.
    bool writeAvailable() const;
};

// One entry handle, freed on destruction. Setters of empty slots do nothing.
class ArchiveEntry {
public:
    explicit ArchiveEntry(const DocLibArchive& library);
    ~ArchiveEntry();
    ArchiveEntry(const ArchiveEntry&) = delete;
    ArchiveEntry& operator=(const ArchiveEntry&) = delete;

    // Null when the library gave no entry.
    archive_entry* get() const { return entry_; }
    void setPath(const std::string& utf8);
    void setSize(std::int64_t size);
    void setType(mode_t type);
    void setPermissions(mode_t permissions);
    void setModified(time_t seconds);
    void setSymlink(const std::string& utf8);
    void copyStat(const struct stat& info);

private:
    const DocLibArchive& library_;
    archive_entry* entry_ = nullptr;
};

// One write handle, freed on destruction. A call through an empty slot
// reports failure (or, for the optional ones, std::nullopt) and never
// reaches the library.
class ArchiveWriter {
public:
    enum class Format { zip, sevenZip, pax, raw, iso9660 };
    enum class Filter { gzip, bzip2, xz };
    enum class CopyResult { done, readFailed, refused };

    explicit ArchiveWriter(const DocLibArchive& library = DocLibArchive::linked());
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    const DocLibArchive& library() const { return library_; }
    // Null when the library gave no handle.
    archive* get() const { return archive_; }

    bool setFormat(Format format);
    // An empty filter slot is skipped, as if the filter were set.
    bool addFilter(Filter filter);
    // libarchive's status, or nothing when the slot is empty.
    std::optional<int> setOptions(const std::string& options);
    std::optional<int> setPassphrase(const std::string& passphrase);
    bool open(const fs::path& file);
    // libarchive's status; ARCHIVE_FATAL when the slot is empty.
    int writeHeader(const ArchiveEntry& entry);
    // Streams an open file in 65,536-byte chunks, polling the token before
    // each; `written` grows by what was accepted. A read error (-1) is
    // readFailed (its errno kept in errno), never taken for the end.
    CopyResult copyData(int fd, const CancelToken* token, std::uint64_t& written);
    void finishEntry();
    bool close();
    // The library's last error text; empty when there is none.
    std::string errorText() const;

    static constexpr std::size_t chunkSize = 65536;

private:
    const DocLibArchive& library_;
    archive* archive_ = nullptr;
    bool closed_ = false;
    std::vector<char> buffer_;
};

} // namespace KestCore
