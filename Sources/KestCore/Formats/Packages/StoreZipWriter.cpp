/*
 * Archives a folder by walking it and streaming each regular file uncompressed through one
 * ZipPackage::Writer. A stored entry's header precedes its bytes yet already holds their CRC and
 * size, so each file is read twice and the second pass is held to the first. The static zip drives
 * the whole run: create the archive, add file by file, finish, and clear up on failure.
 */
#include "KestCore/Formats/Packages/StoreZipWriter.hpp"

#include "KestCore/Formats/Packages/DocCRC32.hpp"
#include "KestCore/Platform/Files/Descriptor.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t pieceBytes = std::size_t{1} << 20;

ZipPackage::Profile storedProfile(StoreZipWriter::Refuse refuse) {
    ZipPackage::Profile profile;
    profile.madeBy = 0x0314;                  // version 2.0 on Unix
    profile.externalAttributes = 0x81A40000u; // regular file, rw-r--r--
    // Names are neither normalised nor checked for repeats, so the caller must supply distinct,
    // well-formed ones.
    profile.names = ZipPackage::NameRule::asGiven;
    profile.sizeLimit = StoreZipWriter::sizeLimit;
    profile.maxEntries = 65535;
    profile.maxNameBytes = 65535;
    profile.tooLarge = profile.tooManyEntries = profile.nameTooLong = L10n::t("file.tooLarge");
    profile.refuse = std::move(refuse);
    return profile;
}

[[noreturn]] void fail(const fs::path& path, int error) { throw FileError(FileIO::describe(path, error), error); }

// The time is compared to the nanosecond, which can show a rewrite that kept the length. Device
// and inode need no check, since both records come from one open descriptor.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}


} // namespace

std::uint32_t StoreZipWriter::crc32(std::string_view bytes, std::uint32_t seed) {
    return DocCRC32::checksum(bytes, seed);
}

ZipPackage::DosStamp StoreZipWriter::dos(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    // ZipPackage::dosStamp would quietly clamp such a year to the end of 2107, so it has to be
    // caught before that call. The DOS year is seven bits counted from 1980, and 1980 + 127 =
    // 2107.
    if (::localtime_r(&seconds, &local) != nullptr && local.tm_year + 1900 > 2107)
        throw FileError(FileIO::describe("", EOVERFLOW), EOVERFLOW);
    return ZipPackage::dosStamp(moment);
}

StoreZipWriter::StoreZipWriter(const fs::path& archive, Refuse refuse) : archive_(archive), refuse_(refuse) {
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(archive, errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        // The mode given to open counts only for a file it creates; one that was already there
        // gets 0600 here.
        if (S_ISREG(info.st_mode)) (void)::fchmod(fd, 0600);
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
    // refuse_ already holds a copy, so the handler can be moved: the writer and refuseArchive both
    // need one.
    writer_ = std::make_unique<ZipPackage::Writer>(storedProfile(std::move(refuse)),
                                                   std::make_unique<ZipPackage::DescriptorSink>(fd, archive));
}

StoreZipWriter::~StoreZipWriter() = default;

void StoreZipWriter::add(const BeneathRoot& root, const fs::path& relative, std::string_view name) {
    const fs::path shown = root.root() / relative;
    // Non-blocking, so that a pipe swapped in for the file cannot hold the walk.
    const Descriptor file{root.open(relative, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)};
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) fail(shown, errno);
    // Judges the opened descriptor rather than the path, so what is checked is what gets read.
    if (!S_ISREG(before.st_mode)) fail(shown, EINVAL);
    const auto size = static_cast<std::uint64_t>(before.st_size);
    // Refused from its size alone, before a byte of it is read.
    if (size + writer_->offset() >= sizeLimit) refuseArchive(L10n::t("file.tooLarge"));
    // The error from dos carries no path, so it is raised again with the file's own.
    const ZipPackage::DosStamp stamp = [&] {
        try {
            return dos(std::chrono::system_clock::time_point(std::chrono::seconds(before.st_mtim.tv_sec)));
        } catch (const FileError&) {
            fail(shown, EOVERFLOW);
        }
    }();

    // Read, never mapped: a file cut short by someone else fails a read
    // instead of killing the process.
    std::vector<char> buffer(pieceBytes);
    // Returns the bytes read, 0 at the end of the file; a short read is fine because callers
    // advance by the result. The explicit offset lets the second pass start at 0 without a seek.
    auto readAt = [&](std::uint64_t offset) -> std::size_t {
        for (;;) {
            const ssize_t n = ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) fail(shown, errno);
        }
    };
    std::uint32_t crc = 0;
    std::uint64_t counted = 0;
    // Chains the CRC over the pieces: a file of 2.5 MiB may come as 1, 1 and 0.5 MiB, then 0 ends
    // the loop. Passing the size first seen stops it at once, so a file that keeps growing cannot
    // hold it here.
    for (std::size_t n; (n = readAt(counted)) > 0;) {
        crc = crc32(std::string_view(buffer.data(), n), crc);
        counted += n;
        if (counted > size) fail(shown, EAGAIN);
    }
    if (counted != size) fail(shown, EAGAIN);
    if (betweenReads_) betweenReads_(shown);

    if (!writer_->beginStored(name, crc, size, stamp)) return;
    std::uint64_t sent = 0;
    try {
        while (sent < size) {
            const std::size_t n = readAt(sent);
            if (n == 0) fail(shown, EAGAIN);
            // Cuts the last piece at the declared size, so bytes added since the first pass are
            // not sent; the comparison below then reports the change.
            writer_->append(
                std::string_view(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, size - sent))));
            sent += n;
        }
        struct stat after {};
        if (::fstat(file.get(), &after) != 0) fail(shown, errno);
        if (!sameFile(before, after)) fail(shown, EAGAIN);
        // Compares the CRC of the bytes sent with the header's, which shows a change that left
        // size and time alone.
        writer_->end();
    } catch (const UserError&) {
        throw;
    } catch (const ZipPackage::Refusal&) {
        throw;
    } catch (const std::runtime_error&) {
        // The bytes no longer match the CRC or size already in the header.
        fail(shown, EAGAIN);
    }
    ++entries_;
}

void StoreZipWriter::finish() { writer_->close(); }

void StoreZipWriter::refuseArchive(const std::string& message) {
    if (refuse_) refuse_(message);
    throw ZipPackage::Refusal(message);
}

std::size_t StoreZipWriter::zip(const fs::path& folder, const fs::path& to, const Skip& skip, Refuse refuse) {
    try {
        StoreZipWriter writer(to, std::move(refuse));
        fs::path base = folder;
        // Gives the prefix a real name: "docs/" has an empty filename, while its resolved path
        // ends in "docs". If resolving fails, the path is used as given.
        if (const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
            real)
            base = real.get();
        std::optional<BeneathRoot> root;
        try {
            root.emplace(base);
        } catch (const FileError&) {}
        if (root) {
            const std::string prefix = base.filename().string();
            FolderWalkOptions options;
            options.skipHidden = true;
            // A folder too deep or unreadable fails the archive: nothing is left out unsaid.
            options.failOnError = true;
            walkFolder(base, options, [&](const FolderEntry& entry) {
                if (entry.kind != FolderEntry::Kind::file) return;
                // An archive written inside the folder it zips would read itself as it grows.
                if (writer.isArchive(entry.info)) return;
                if (skip && skip(entry.path)) return;
                // Tested before adding, so 5,001 files pass and the next one is refused.
                if (writer.entries() >= maxFiles) writer.refuseArchive(L10n::t("file.tooLarge"));
                writer.add(*root, entry.relative, prefix + "/" + entry.relative.generic_string());
            });
        }
        writer.finish();
        return writer.entries();
    } catch (...) {
        // Unwinding has already destroyed the writer and closed its descriptor. With lstat and the
        // type check, a link or device given as the destination is left in place.
        struct stat info {};
        if (::lstat(to.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(to.c_str());
        throw;
    }
}

} // namespace KestCore
