#pragma once
#include "KestCore/Formats/Packages/ZipPackage.hpp"
#include "KestCore/Platform/Files/BeneathRoot.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace KestCore {

// A ZIP of stored (uncompressed) entries written in one pass, for handing a
// whole folder over as one file: UTF-8 names, each file's own time, Unix
// mode rw-r--r--, no folder entries, extras, descriptors or ZIP64. A front
// over ZipPackage, the one ZIP writer.
class StoreZipWriter {
public:
    // Raises the refusal of an archive that would pass the format's 32-bit
    // fields (sizes and offsets, names of 65,536 bytes or more, more than
    // 65,535 entries); must throw. Unset: ZipPackage::Refusal.
    using Refuse = std::function<void(const std::string& message)>;
    // Asked with each file's path; true leaves it out.
    using Skip = std::function<bool(const std::filesystem::path& file)>;

    // The most files a folder's archive takes: one more than the shared folder holds.
    static constexpr std::size_t maxFiles = 5001;
    // A file that would carry the archive to this offset is refused.
    static constexpr std::uint64_t sizeLimit = 4'293'967'295;

    // Creates the archive, or empties one that is there, with mode 0600 (a
    // link at the path is not followed); throws FileError.
    explicit StoreZipWriter(const std::filesystem::path& archive, Refuse refuse = {});
    ~StoreZipWriter();
    StoreZipWriter(const StoreZipWriter&) = delete;
    StoreZipWriter& operator=(const StoreZipWriter&) = delete;

    // Adds the regular file at `relative` beneath `root` under `name`. The
    // file is opened once, without following a link at its end, and read
    // twice in pieces: first for its CRC and size, then for its bytes after
    // the header. A file that changed size, time or bytes in between fails
    // with FileError (EAGAIN); one dated after 2107 with FileError
    // (EOVERFLOW). After any failure the writer is abandoned, never finished.
    void add(const BeneathRoot& root, const std::filesystem::path& relative, std::string_view name);
    // Writes the directory and the end record and closes the file.
    void finish();
    std::size_t entries() const { return entries_; }
    // Whether the file is this archive itself.
    bool isArchive(const struct stat& file) const { return file.st_dev == device_ && file.st_ino == inode_; }
    // Called with each file's path between its two reads; what another
    // process may do to the file at that moment, tests do here.
    void setBetweenReads(std::function<void(const std::filesystem::path& file)> hook) {
        betweenReads_ = std::move(hook);
    }

    // Zips what lies below `folder` (links in it resolved) into `to`, named
    // "<folder's name>/<path below it>", in the walk's order: hidden items are
    // neither added nor entered, links and other non-files are skipped, and
    // folders give no entry. More than maxFiles files are refused as too
    // large; a folder below it that cannot be read, or lies deeper than the
    // walk goes, fails with FileError: no other file is left out. The number
    // of files added; a folder that cannot be walked at all gives an empty
    // archive. On failure the partial archive is removed and the error passed on.
    static std::size_t zip(const std::filesystem::path& folder, const std::filesystem::path& to, const Skip& skip = {},
                           Refuse refuse = {});

    // The CRC-32 of ZIP; with the CRC of what came before as `seed`, of both.
    static std::uint32_t crc32(std::string_view bytes, std::uint32_t seed = 0);
    // The moment's DOS time and date in the current time zone; before 1980
    // the year bits are 0. After 2107 throws FileError (EOVERFLOW).
    static ZipPackage::DosStamp dos(std::chrono::system_clock::time_point moment);

private:
    // The refusal, then ZipPackage::Refusal should it return.
    [[noreturn]] void refuseArchive(const std::string& message);

    std::filesystem::path archive_;
    Refuse refuse_;
    std::function<void(const std::filesystem::path&)> betweenReads_;
    std::unique_ptr<ZipPackage::Writer> writer_;
    std::size_t entries_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace KestCore
