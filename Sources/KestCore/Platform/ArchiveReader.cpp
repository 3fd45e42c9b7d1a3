/*
 * Streams the entries of an archive through libarchive into a Sink and throws an Error as soon as
 * a header, the data or a limit is not acceptable. Reading opens the file in its constructor;
 * run() then takes the headers in order, lets the sink's begin() decide whether an entry is
 * wanted, passes its data on in chunks and asks end() whether it counts. Sizes and counts add up
 * over the whole archive, so one Reading serves one pass. MemorySink is a sink that holds regular
 * files in memory by name.
 */
#include "KestCore/Platform/ArchiveReader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <memory>
#include <system_error>

namespace KestCore::ArchiveReader {

namespace {

constexpr std::size_t blockSize = 65536;
// The buffer for unpacked data, and also the slack MemorySink::end() tolerates before it trims.
constexpr std::size_t chunkSize = 65536;

struct Freer {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Handle = std::unique_ptr<archive, Freer>;

std::string libraryMessage(archive* a, const char* fallback) {
    // The library has no text when no error was recorded. The result is a copy, so it survives the
    // handle being freed while the exception travels.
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
    // Added separately because the library's "all formats" does not include raw, which presents
    // any stream as a single entry.
    if (kinds.raw) archive_read_support_format_raw(a);
}

EntryType typeOf(archive_entry* entry) {
    // Tested first because a hard link can also report the regular file type and would then pass
    // for a file with its own data.
    if (archive_entry_hardlink(entry)) return EntryType::hardlink;
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return EntryType::regular;
    case AE_IFDIR: return EntryType::directory;
    case AE_IFLNK: return EntryType::symlink;
    default: return EntryType::other;
    }
}

// What is left of a limit, held at 0 instead of wrapping: 100 with 30 used gives 70, with 120 used
// 0.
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
        // On success newlocale takes over base, so base is freed only on failure. The names are
        // then converted with whatever locale the thread already has.
        mine_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (!mine_) {
            ::freelocale(base);
            return;
        }
        previous_ = ::uselocale(mine_);
    }
    ~UTF8Names() {
        // Nothing was installed, so nothing is restored. Otherwise the old locale goes back first,
        // since one still in use must not be freed.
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

class Reading {
public:
    Reading(const fs::path& path, const Options& options, Sink& sink)
        : options_(options), limits_(options.limits), sink_(sink) {
        handle_.reset(archive_read_new());
        if (!handle_) throw Error(Reason::noReader, "no archive reader");
        archive* a = handle_.get();
        enableKinds(a, options.kinds);
        if (options.passphrase) archive_read_add_passphrase(a, options.passphrase->c_str());
        if (archive_read_open_filename(a, path.c_str(), blockSize) != ARCHIVE_OK)
            throw Error(Reason::cannotOpen, libraryMessage(a, "cannot open the archive"));
        std::error_code error;
        std::uintmax_t size = fs::file_size(path, error);
        // At least 1, because the ratio test divides by it.
        ratioBase_ = error || size < 2 ? 1 : size;
        buffer_.resize(chunkSize);
    }

    void run() {
        archive* a = handle_.get();
        for (;;) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(a, &entry);
            if (status == ARCHIVE_EOF) return;
            // A warning passes only when the options accept it; any other status ends the whole
            // reading.
            if (status != ARCHIVE_OK && !(status == ARCHIVE_WARN && options_.acceptWarnings))
                throw Error(Reason::badHeader, libraryMessage(a, "bad entry header"));
            if (!entry) throw Error(Reason::badHeader, "no entry");
            const char* name = archive_entry_pathname_utf8(entry);
            if (!name) name = archive_entry_pathname(entry);
            if (!name) throw Error(Reason::noName, "an entry without a name");
            if (options_.cancel) options_.cancel->check();
            // Counts entries the sink kept, not headers seen. With a limit of 3, the next header
            // after three kept entries throws, even if the sink would have declined it.
            if (limits_.entries && kept_ >= *limits_.entries) throw Error(Reason::tooManyEntries, "too many entries");
            Entry item;
            item.name = name;
            item.type = typeOf(entry);
            item.mode = archive_entry_perm(entry);
            if (const char* target = archive_entry_hardlink(entry)) item.linkTarget = target;
            else if (const char* link = archive_entry_symlink_utf8(entry) ? archive_entry_symlink_utf8(entry)
                                                                          : archive_entry_symlink(entry))
                item.linkTarget = link;
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0) {
                std::uint64_t declared = static_cast<std::uint64_t>(archive_entry_size(entry));
                // The declared size is only a hint, cut to what the limits still allow because a
                // sink may reserve it: 500 declared, 100 per member and 50 left of the total gives
                // 50.
                item.size = std::min({declared, room(limits_.memberBytes, 0), room(limits_.totalBytes, total_)});
            }
            // The unread data needs no handling, as the next header call skips it.
            if (!sink_.begin(item)) continue;
            readData(a);
            if (sink_.end()) ++kept_;
        }
    }

private:
    void readData(archive* a) {
        std::uint64_t member = 0;
        for (;;) {
            la_ssize_t got = archive_read_data(a, buffer_.data(), buffer_.size());
            if (got == 0) return;
            // Warnings are negative too, so acceptWarnings does not extend to data.
            if (got < 0) throw Error(Reason::badData, libraryMessage(a, "bad entry data"));
            auto length = static_cast<std::uint64_t>(got);
            member += length;
            total_ += length;
            // Tested before the chunk is handed on, so a sink never grows past a limit.
            if ((limits_.memberBytes && member > *limits_.memberBytes) ||
                (limits_.totalBytes && total_ > *limits_.totalBytes))
                throw Error(Reason::tooLarge, "unpacked size over the limit");
            // Whole-number division: for a 1000-byte file and a ratio of 100, 100999 bytes still
            // pass and 101000 throw. Totals below ratioFrom are exempt.
            if (limits_.ratio && total_ >= limits_.ratioFrom && total_ / ratioBase_ > *limits_.ratio)
                throw Error(Reason::tooLarge, "unpacked size out of proportion to the file");
            sink_.write(std::string_view(buffer_.data(), length));
        }
    }

    // Declared first, so the locale is in place before the archive is opened and is restored only
    // after handle_ is freed.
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

bool MemorySink::begin(const Entry& entry) {
    if (entry.type != EntryType::regular) return false;
    // The key may map different names to one, and end() then treats them as duplicates.
    name_ = key_ ? key_(entry.name) : entry.name;
    data_.clear();
    // Only address space is taken until bytes arrive; a false size costs nothing but the trim below.
    if (entry.size) data_.reserve(*entry.size);
    return true;
}

void MemorySink::write(std::string_view chunk) { data_.append(chunk); }

bool MemorySink::end() {
    // For 100000 bytes the bound is 100000 + 50000 + 65536 = 215536; only a larger capacity is
    // trimmed.
    if (data_.capacity() > data_.size() + data_.size() / 2 + chunkSize) data_.shrink_to_fit();
    auto found = members_.find(name_);
    // The last duplicate wins but keeps the first one's place in names_; false keeps it from being
    // counted twice.
    if (found != members_.end()) {
        found->second = std::move(data_);
        data_ = std::string();
        return false;
    }
    // Copied before the next line moves name_ away.
    names_.push_back(name_);
    members_.emplace(std::move(name_), std::move(data_));
    data_ = std::string();
    return true;
}

} // namespace KestCore::ArchiveReader
