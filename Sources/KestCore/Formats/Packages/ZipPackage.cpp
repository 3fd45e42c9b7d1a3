/*
 * Writes a ZIP in one forward pass: local headers and data go to a Sink as entries arrive, and
 * close appends the central directory from the records kept in central_. An entry comes whole
 * through add, or in pieces through begin or beginStored, then append and end, one at a time.
 * offset_ holds the archive position that the next header's offset and the size limits are worked
 * out from. An error from the sink is kept in spoilt_ and thrown again by later calls, while a
 * refusal is not kept.
 */
#include "KestCore/Formats/Packages/ZipPackage.hpp"

#include "KestCore/Platform/Archives/Deflate.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <zlib.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

namespace KestCore::ZipPackage {

namespace {

// The fixed parts only; each name's length is added where sizes are worked out. They must equal
// the sums of the fields written in writeLocalHeader and close.
constexpr std::size_t localHeaderBytes = 30;
constexpr std::size_t centralHeaderBytes = 46;
constexpr std::size_t endRecordBytes = 22;
constexpr std::uint16_t versionNeeded = 20;
// Flag bit 11, which declares the name to be UTF-8. It is set on every entry, so callers must pass
// names in that encoding.
constexpr std::uint16_t utf8Names = 0x0800;

void put16(std::string& out, std::uint32_t value) { ByteOrder::appendLE16(out, value); }
void put32(std::string& out, std::uint32_t value) { ByteOrder::appendLE32(out, value); }

// Deflate finds repeats within 32 KiB only, so a few windows of that size
// tell how the whole would fare; under 2 % saved is not worth the deflate.
bool worthDeflating(std::string_view data, int level) {
    constexpr std::size_t window = 32 * 1024, windows = 4;
    // Up to 256 KiB no sample is taken; add still drops a deflated result that is not smaller.
    if (data.size() <= 8 * window) return true;
    std::size_t raw = 0, packed = 0;
    for (std::size_t k = 0; k < windows; ++k) {
        // Spreads the four windows from the start to the end. For 1 MiB the step is (1,048,576 -
        // 32,768) / 3 = 338,602, so the last begins at 1,015,806 and ends two bytes short of the
        // end. Dividing before multiplying rounds down, which keeps it inside the data.
        const std::string_view piece = data.substr((data.size() - window) / (windows - 1) * k, window);
        const auto result = Deflate::compress(Deflate::Codec::rawDeflate, piece, Deflate::compressCap, level);
        raw += piece.size();
        // A window that fails to deflate counts at full size, as if nothing were saved.
        packed += result.status == Deflate::Status::ok ? result.bytes.size() : piece.size();
    }
    // In whole numbers: of 131,072 sampled bytes, 128,450 packed passes and 128,451 does not.
    return packed * 100 < raw * 98;
}

void writePieces(int fd, std::string_view bytes, const fs::path& name) {
    if (fd < 0) throw FileError(FileIO::describe(name, EBADF), EBADF);
    // The kernel takes a large payload faster in pieces than in one call.
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (const int error = FileIO::writeAll(fd, bytes.substr(at, piece)); error != 0)
            throw FileError(FileIO::describe(name, error), error);
    }
}

// pwrite leaves the file position alone, so the next ordinary write carries on at the end of the
// archive.
void overwrite(int fd, std::uint64_t offset, std::string_view bytes, const fs::path& name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 is treated as an I/O error, or the loop could spin without progress.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            throw FileError(FileIO::describe(name, error), error);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

DosStamp dosStamp(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) return DosStamp{};
    const int year = local.tm_year + 1900;
    if (year > 2107)
        return DosStamp{static_cast<std::uint16_t>(23 * 2048 + 59 * 32 + 29),
                        static_cast<std::uint16_t>(127 * 512 + 12 * 32 + 31)};
    const int years = year < 1980 ? 0 : year - 1980;
    // Packs the fields by multiplication: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28,079, and 5
    // March 2024 gives 44 * 512 + 3 * 32 + 5 = 22,629. Before 1980 the month and day are kept and
    // only the year becomes 0.
    return DosStamp{static_cast<std::uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2),
                    static_cast<std::uint16_t>(years * 512 + (local.tm_mon + 1) * 32 + local.tm_mday)};
}

// Splits at either kind of slash and rebuilds the path from the segments that count: "/a/./b/../c"
// becomes "a/c". A ".." with nothing before it is dropped, so "../../x" becomes "x" and the result
// cannot climb above the root. A path with no real segment gives an empty string.
std::string normalizeMemberPath(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::string joined;
    for (const auto segment : kept) {
        if (!joined.empty()) joined.push_back('/');
        joined.append(segment);
    }
    return joined;
}

FileSink::FileSink(const fs::path& destination)
    : destination_(destination), temporary_(FileIO::temporaryBeside(destination)) {
    // O_EXCL insists on a new file. Should this fail, the constructor throws and the destructor
    // does not run, so a file already holding the temporary name is not unlinked.
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        throw FileError(FileIO::describe(destination_, error), error);
    }
}

FileSink::~FileSink() {
    if (fd_ >= 0) ::close(fd_);
    // Still set when finish did not complete: an abandoned archive vanishes and the destination
    // stays as it was.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// Takes over the descriptor, which finish or the destructor closes.
DescriptorSink::DescriptorSink(int fd, fs::path name) : fd_(fd), name_(std::move(name)) {}

DescriptorSink::~DescriptorSink() {
    if (fd_ >= 0) ::close(fd_);
}

void DescriptorSink::write(std::string_view bytes) {
    writePieces(fd_, bytes, name_);
}

void DescriptorSink::finish() {
    if (fd_ < 0) throw FileError(FileIO::describe(name_, EBADF), EBADF);
    const int closed = ::close(fd_);
    // Cleared whatever close returned: the number may soon belong to another file, and the
    // destructor must not close it a second time.
    fd_ = -1;
    if (closed != 0) {
        const int error = errno;
        throw FileError(FileIO::describe(name_, error), error);
    }
}

void DescriptorSink::patch(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0) throw FileError(FileIO::describe(name_, EBADF), EBADF);
    overwrite(fd_, offset, bytes, name_);
}

void FileSink::write(std::string_view bytes) {
    writePieces(fd_, bytes, destination_);
}

void FileSink::finish() {
    auto fail = [&](int error) { throw FileError(FileIO::describe(destination_, error), error); };
    if (fd_ < 0) fail(EBADF);
    // The data is synced before the rename, so that the final name does not come to stand for
    // unsaved contents after a crash.
    if (::fsync(fd_) != 0) fail(errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail(errno);
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(errno);
    // The temporary name is gone after the rename; clearing it stops the destructor from unlinking
    // that path.
    temporary_.clear();
    // A bare file name has no parent path, so the current folder is synced instead.
    FileIO::syncFolder(destination_.has_parent_path() ? destination_.parent_path() : fs::path("."));
}

// The default for sinks that cannot rewrite. They can still take add and beginStored, whose
// headers are complete when written; only a deflated entry's end patches.
void Sink::patch(std::uint64_t, std::string_view) { throw std::logic_error("this ZIP sink cannot go back"); }

void MemorySink::patch(std::uint64_t offset, std::string_view bytes) {
    // Replaces bytes already written and does not extend the archive.
    if (offset + bytes.size() > bytes_.size()) throw std::logic_error("ZIP patch past the end");
    bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
}

void FileSink::patch(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0) throw FileError(FileIO::describe(destination_, EBADF), EBADF);
    overwrite(fd_, offset, bytes, destination_);
}

// The entry being streamed: its deflated bytes gather into a buffer that goes
// to the sink a megabyte at a time.
struct Writer::Open {
    std::string name;
    // Where the entry's local header begins, for the patch in end and the directory record.
    std::uint64_t start = 0;
    std::uint32_t crc = 0;
    std::uint64_t usize = 0, csize = 0;
    std::string pending;
    std::unique_ptr<Deflate::Stream> deflate; // none for a stored entry
    DosStamp stamp;
    // What beginStored put in the header; append and end hold the actual bytes to it.
    std::uint32_t declaredCrc = 0;
    std::uint64_t declaredSize = 0;
};

void Writer::writeLocalHeader(std::string_view name, std::uint16_t method, DosStamp stamp, std::uint32_t crc,
                              std::uint32_t csize, std::uint32_t usize) {
    std::string header;
    header.reserve(localHeaderBytes);
    put32(header, 0x04034B50);
    put16(header, versionNeeded);
    put16(header, utf8Names);
    put16(header, method);
    put16(header, stamp.time);
    put16(header, stamp.date);
    put32(header, crc);
    put32(header, csize);
    put32(header, usize);
    put16(header, static_cast<std::uint32_t>(name.size()));
    put16(header, 0);
    write(header);
    write(name);
}

Writer::Writer(Profile profile, std::unique_ptr<Sink> sink) : profile_(std::move(profile)), sink_(std::move(sink)) {}

Writer::~Writer() = default;

std::optional<std::string> Writer::entryName(std::string_view given) {
    const bool normalized = profile_.names == NameRule::normalizedFirstWins;
    std::string name = normalized ? normalizeMemberPath(given) : std::string(given);
    // Compared after normalising, so "a/b" and "./a//b" are one entry and the second is dropped. A
    // name too long is refused before it is remembered.
    if (normalized && (name.empty() || names_.contains(name))) return std::nullopt;
    if (name.size() > profile_.maxNameBytes) refuse(profile_.nameTooLong);
    if (normalized) names_.insert(name);
    return name;
}

std::optional<std::string> Writer::opening(std::string_view given) {
    usable();
    if (open_ || skipping_) throw std::logic_error("a ZIP entry is already open");
    std::optional<std::string> name = entryName(given);
    // Lets the caller go through append and end as usual for a dropped entry: both do nothing, and
    // end clears the flag.
    if (!name) skipping_ = true;
    return name;
}

bool Writer::begin(std::string_view given) {
    std::optional<std::string> name = opening(given);
    if (!name) return false;
    if (offset_ + localHeaderBytes + name->size() >= profile_.sizeLimit) refuse(profile_.tooLarge);
    auto open = std::make_unique<Open>();
    open->name = std::move(*name);
    open->start = offset_;
    open->stamp = profile_.stamp;
    // The header's CRC and sizes are zero until `end` writes them in.
    writeLocalHeader(open->name, 8, open->stamp, 0, 0, 0);
    offset_ += localHeaderBytes + open->name.size();
    Open* entry = open.get();
    open->deflate = std::make_unique<Deflate::Stream>(
        [this, entry](std::string_view compressed) {
            entry->csize += compressed.size();
            if (offset_ + entry->csize >= profile_.sizeLimit) refuse(profile_.tooLarge);
            entry->pending.append(compressed);
            if (entry->pending.size() >= (std::size_t{1} << 20)) {
                write(entry->pending);
                entry->pending.clear();
            }
        },
        profile_.deflateLevel);
    open_ = std::move(open);
    return true;
}

bool Writer::beginStored(std::string_view given, std::uint32_t crc, std::uint64_t size, DosStamp stamp) {
    std::optional<std::string> name = opening(given);
    if (!name) return false;
    // The size is tested alone first, so that a huge value cannot wrap the sum around and slip
    // under the limit.
    if (size >= profile_.sizeLimit || offset_ + localHeaderBytes + name->size() + size >= profile_.sizeLimit)
        refuse(profile_.tooLarge);
    auto open = std::make_unique<Open>();
    open->name = std::move(*name);
    open->start = offset_;
    open->stamp = stamp;
    open->declaredCrc = crc;
    open->declaredSize = size;
    const auto size32 = static_cast<std::uint32_t>(size);
    writeLocalHeader(open->name, 0, stamp, crc, size32, size32);
    offset_ += localHeaderBytes + open->name.size();
    open_ = std::move(open);
    return true;
}

void Writer::append(std::string_view piece) {
    usable();
    if (skipping_) return;
    if (!open_) throw std::logic_error("no ZIP entry is open");
    open_->usize += piece.size();
    if (open_->usize >= profile_.sizeLimit) refuse(profile_.tooLarge);
    open_->crc = static_cast<std::uint32_t>(
        crc32_z(open_->crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<z_size_t>(piece.size())));
    if (open_->deflate) {
        open_->deflate->write(piece);
        return;
    }
    // Checked before writing, so the surplus does not reach the sink. The header is already out
    // and cannot be met, hence the writer is spoilt.
    if (open_->usize > open_->declaredSize) {
        spoilt_ = std::make_exception_ptr(std::runtime_error("a stored ZIP entry grew past its header's size"));
        std::rethrow_exception(spoilt_);
    }
    write(piece);
    open_->csize += piece.size();
}

void Writer::end() {
    usable();
    if (skipping_) {
        skipping_ = false;
        return;
    }
    if (!open_) throw std::logic_error("no ZIP entry is open");
    if (!open_->deflate) {
        if (open_->usize != open_->declaredSize || open_->crc != open_->declaredCrc) {
            spoilt_ = std::make_exception_ptr(std::runtime_error("a stored ZIP entry differs from its header"));
            std::rethrow_exception(spoilt_);
        }
        central_.push_back(Central{std::move(open_->name), open_->crc, static_cast<std::uint32_t>(open_->usize),
                                   static_cast<std::uint32_t>(open_->usize), static_cast<std::uint32_t>(open_->start),
                                   0, open_->stamp});
        // Only the data is added here; beginStored already moved past the header and name.
        offset_ += open_->usize;
        open_.reset();
        return;
    }
    // Flushes the last compressed bytes through the callback. Only then is csize final and the
    // remainder in pending, so this must come before the write and the patch.
    open_->deflate->finish();
    write(open_->pending);
    std::string sizes;
    put32(sizes, open_->crc);
    put32(sizes, static_cast<std::uint32_t>(open_->csize));
    put32(sizes, static_cast<std::uint32_t>(open_->usize));
    try {
        // The CRC lies 14 bytes into the header, after the 4-byte signature and five 2-byte
        // fields, with the compressed and plain sizes right behind it.
        sink_->patch(open_->start + 14, sizes);
    } catch (...) {
        spoilt_ = std::current_exception();
        throw;
    }
    central_.push_back(Central{std::move(open_->name), open_->crc, static_cast<std::uint32_t>(open_->csize),
                               static_cast<std::uint32_t>(open_->usize), static_cast<std::uint32_t>(open_->start), 8,
                               open_->stamp});
    offset_ += open_->csize;
    open_.reset();
}

// Does not return: if the profile's handler comes back, Refusal is thrown, and callers rely on
// that by carrying on without a check.
void Writer::refuse(const std::string& message) const {
    if (profile_.refuse) profile_.refuse(message);
    throw Refusal(message);
}

void Writer::usable() const {
    if (closed_) throw std::logic_error("ZIP archive already closed");
    if (spoilt_) std::rethrow_exception(spoilt_);
}

void Writer::write(std::string_view bytes) {
    try {
        sink_->write(bytes);
    } catch (...) {
        // Offsets past this point would no longer match the file.
        spoilt_ = std::current_exception();
        throw;
    }
}

void Writer::add(std::string_view given, std::string_view data, bool compress, std::optional<DosStamp> stamp) {
    usable();
    if (open_ || skipping_) throw std::logic_error("a ZIP entry is still open");
    std::optional<std::string> named = entryName(given);
    if (!named) return;
    std::string name = std::move(*named);

    const std::uint64_t limit = profile_.sizeLimit;
    if (data.size() >= limit) refuse(profile_.tooLarge);
    // Taken over the plain data, whichever way the entry is stored, as ZIP requires.
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
    // Declared out here because payload may point into it until the write below.
    std::string deflated;
    std::string_view payload = data;
    std::uint16_t method = 0;
    if (compress && profile_.judgeBySample && !worthDeflating(data, profile_.deflateLevel)) compress = false;
    if (compress && data.size() > profile_.storeUpTo) {
        auto result = Deflate::compress(Deflate::Codec::rawDeflate, data, Deflate::compressCap, profile_.deflateLevel);
        // Kept only if strictly smaller; otherwise payload still views the input and method stays
        // 0, stored.
        if (result.status == Deflate::Status::ok && result.bytes.size() < data.size()) {
            deflated = std::move(result.bytes);
            payload = deflated;
            method = 8;
        }
    }
    // Comes before the first byte is written, so a refused entry leaves nothing in the archive.
    if (payload.size() >= limit || offset_ + localHeaderBytes + name.size() + payload.size() >= limit)
        refuse(profile_.tooLarge);

    const DosStamp entryStamp = stamp.value_or(profile_.stamp);
    writeLocalHeader(name, method, entryStamp, crc, static_cast<std::uint32_t>(payload.size()),
                     static_cast<std::uint32_t>(data.size()));
    write(payload);
    central_.push_back(Central{std::move(name), crc, static_cast<std::uint32_t>(payload.size()),
                               static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(offset_), method,
                               entryStamp});
    // The name was moved into the record above, so its length is read from there. Until this line
    // offset_ was still the header's start, which that record needed.
    offset_ += localHeaderBytes + central_.back().name.size() + payload.size();
}

void Writer::close() {
    usable();
    if (open_ || skipping_) throw std::logic_error("a ZIP entry is still open");
    if (central_.size() > profile_.maxEntries) refuse(profile_.tooManyEntries);
    std::size_t size = endRecordBytes;
    for (const auto& entry : central_) size += centralHeaderBytes + entry.name.size();
    // Two entries with 5-byte names make a directory of 2 * (46 + 5) = 102 bytes and a tail of
    // 124.
    const std::uint64_t directoryBytes = size - endRecordBytes;
    // Headers and names can carry the directory past what the end record holds.
    if (offset_ >= profile_.sizeLimit || directoryBytes >= profile_.sizeLimit) refuse(profile_.tooLarge);

    std::string tail;
    tail.reserve(size);
    for (const auto& entry : central_) {
        put32(tail, 0x02014B50);
        put16(tail, profile_.madeBy);
        put16(tail, versionNeeded);
        put16(tail, utf8Names);
        put16(tail, entry.method);
        put16(tail, entry.stamp.time);
        put16(tail, entry.stamp.date);
        put32(tail, entry.crc);
        put32(tail, entry.csize);
        put32(tail, entry.usize);
        put16(tail, static_cast<std::uint32_t>(entry.name.size()));
        put16(tail, 0); // extra field
        put16(tail, 0); // comment
        put16(tail, 0); // disk
        put16(tail, 0); // internal attributes
        put32(tail, profile_.externalAttributes);
        put32(tail, entry.offset);
        tail.append(entry.name);
    }
    const auto count = static_cast<std::uint32_t>(central_.size());
    put32(tail, 0x06054B50);
    put16(tail, 0);
    put16(tail, 0);
    // Written twice: the entries on this disk and in the whole archive, the same for a single
    // file.
    put16(tail, count);
    put16(tail, count);
    put32(tail, static_cast<std::uint32_t>(directoryBytes));
    // The directory starts where the last entry ended.
    put32(tail, static_cast<std::uint32_t>(offset_));
    put16(tail, 0);
    write(tail);
    try {
        // Must follow the tail, as a file sink puts the archive in place here. closed_ is set only
        // after success; a failure spoils the writer instead.
        sink_->finish();
    } catch (...) {
        spoilt_ = std::current_exception();
        throw;
    }
    closed_ = true;
}

} // namespace KestCore::ZipPackage
