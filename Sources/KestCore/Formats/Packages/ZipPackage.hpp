#pragma once
#include "KestCore/Platform/Archives/Deflate.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The one writer of ZIP packages made by our own code: stored or deflated
// entries, UTF-8 names, no extra fields, comments, data descriptors or ZIP64.
// What differs between its users (version made by, attributes, stamp, how
// names are treated, limits, the error a refusal raises) is a Profile; where
// the bytes go is a Sink.
namespace KestCore::ZipPackage {

namespace fs = std::filesystem;

struct DosStamp {
    std::uint16_t time = 0;
    std::uint16_t date = 0x21; // 1980-01-01
    friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// The moment in the current time zone, to the even second below. Years before
// 1980 keep month and day with year 0; moments after 2107 record the last
// stamp the format holds, 2107-12-31 23:59:58.
DosStamp dosStamp(std::chrono::system_clock::time_point moment);

enum class NameRule {
    // Backslashes become slashes, empty and "." segments go, ".." drops the
    // segment before it; an empty result or a name already written is skipped.
    normalizedFirstWins,
    // Names are written as given, duplicates included.
    asGiven,
};

// The member-path normalisation of NameRule::normalizedFirstWins.
std::string normalizeMemberPath(std::string_view path);

// Thrown by `refuse` when the profile gives none of its own.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Profile {
    std::uint16_t madeBy = 20;
    std::uint32_t externalAttributes = 0;
    DosStamp stamp;
    NameRule names = NameRule::asGiven;
    // Entries of at most this many bytes are stored without trying to deflate.
    std::size_t storeUpTo = 64;
    int deflateLevel = Deflate::deflateLevel;
    // Large entries are deflated only when a few windows of them shrink:
    // data already compressed (pictures, archives) is stored without a
    // deflate of the whole whose result would be thrown away.
    bool judgeBySample = false;
    // A data size, a payload size or an archive offset reaching this is refused.
    std::uint64_t sizeLimit = 0xFFFFFFFFu;
    std::size_t maxEntries = 65534;
    std::size_t maxNameBytes = 65535;
    std::string tooLarge, tooManyEntries, nameTooLong;
    // Raises the refusal with one of the messages above; must throw.
    std::function<void(const std::string& message)> refuse;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Writes every byte or throws.
    virtual void write(std::string_view bytes) = 0;
    // Called once, after the end record is written.
    virtual void finish() {}
    // Overwrites bytes already written at `offset`, for a header completed
    // after its entry; a sink that cannot go back throws std::logic_error.
    virtual void patch(std::uint64_t offset, std::string_view bytes);
};

class MemorySink : public Sink {
public:
    void write(std::string_view bytes) override { bytes_.append(bytes); }
    void patch(std::uint64_t offset, std::string_view bytes) override;
    // Room for an archive of about this size, so that it never grows by copying.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Writes to a fresh ".kestrand-<uuid>.tmp" beside `destination`; `finish`
// syncs it and renames it over `destination`. Without a finish the temporary
// file is removed, so an abandoned archive never sits at the destination.
// Creating the temporary file throws FileError.
class FileSink : public Sink {
public:
    explicit FileSink(const fs::path& destination);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    void write(std::string_view bytes) override;
    void finish() override;
    void patch(std::uint64_t offset, std::string_view bytes) override;

private:
    fs::path destination_, temporary_;
    int fd_ = -1;
};

// Writes straight to a descriptor it owns, named `name` in messages; `finish`
// closes it and reports a failed close. For an archive the caller removes
// itself when it is abandoned, or a device.
class DescriptorSink : public Sink {
public:
    DescriptorSink(int fd, fs::path name);
    ~DescriptorSink() override;
    DescriptorSink(const DescriptorSink&) = delete;
    DescriptorSink& operator=(const DescriptorSink&) = delete;
    void write(std::string_view bytes) override;
    void finish() override;
    void patch(std::uint64_t offset, std::string_view bytes) override;
    int fd() const { return fd_; }

private:
    int fd_;
    fs::path name_;
};

// Entries go to the sink as they are added; only names and numbers stay in
// memory until `close` writes the directory. After a failed write the writer
// is spoilt: every later add and close throws that failure again. Calls after
// a successful close throw std::logic_error.
class Writer {
public:
    Writer(Profile profile, std::unique_ptr<Sink> sink);
    // `stamp` replaces the profile's for this entry.
    void add(std::string_view name, std::string_view data, bool compress, std::optional<DosStamp> stamp = {});
    // An entry whose data arrives in pieces and is always deflated, for
    // data too large to hold: its header is completed in place when it ends,
    // so the sink must take patches. No other entry may start until `end`.
    // False (and the pieces are dropped) for a name the rule skips.
    bool begin(std::string_view name);
    // A stored entry whose pieces arrive after its header, which is written
    // whole from the CRC and size known beforehand, so no sink has to go
    // back. Pieces that differ from them in size or CRC make `append` or
    // `end` throw std::runtime_error and spoil the writer. A size that
    // would carry the archive to the profile's limit is refused before
    // anything is written.
    bool beginStored(std::string_view name, std::uint32_t crc, std::uint64_t size, DosStamp stamp);
    void append(std::string_view piece);
    void end();
    // Bytes written so far: where the next entry's header starts.
    std::uint64_t offset() const { return offset_; }
    void close();
    Sink& sink() { return *sink_; }

private:
    struct Open;
    struct Central {
        std::string name;
        std::uint32_t crc, csize, usize, offset;
        std::uint16_t method;
        DosStamp stamp;
    };
    void writeLocalHeader(std::string_view name, std::uint16_t method, DosStamp stamp, std::uint32_t crc,
                          std::uint32_t csize, std::uint32_t usize);
    [[noreturn]] void refuse(const std::string& message) const;
    void usable() const;
    void write(std::string_view bytes);

    Profile profile_;
    std::unique_ptr<Sink> sink_;
    std::vector<Central> central_;
    std::uint64_t offset_ = 0;
    std::set<std::string, std::less<>> names_;
    std::exception_ptr spoilt_;
    bool closed_ = false;
    std::unique_ptr<Open> open_;
    bool skipping_ = false;
    // The name as the rule writes it, or nothing for one it skips.
    std::optional<std::string> entryName(std::string_view given);
    // The same, for an entry that streams: one it skips drops its pieces until `end`.
    std::optional<std::string> opening(std::string_view given);

public:
    ~Writer();
};

} // namespace KestCore::ZipPackage
