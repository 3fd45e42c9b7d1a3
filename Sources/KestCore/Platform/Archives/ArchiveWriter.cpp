/*
 * Writes archives through libarchive, reached through a table of function pointers. The table is
 * filled once from the linked library; ArchiveEntry and ArchiveWriter keep a reference to it and
 * test a slot before calling it, so an empty slot becomes a reported failure or a skipped step. A
 * caller makes a writer, sets format, filters and options, opens the file, sends each entry's
 * header before its data, and closes last. A writer destroyed before close() is treated as given
 * up.
 */
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace KestCore {

const DocLibArchive& DocLibArchive::linked() {
    // Built on the first call, under the language's lock for local statics, and alive until exit,
    // so the references that entries and writers keep stay valid.
    static const DocLibArchive table = [] {
        DocLibArchive t;
        t.writeNew = archive_write_new;
        t.writeFree = archive_write_free;
        t.writeClose = archive_write_close;
        t.setFormatZip = archive_write_set_format_zip;
        t.setFormat7zip = archive_write_set_format_7zip;
        t.setFormatPax = archive_write_set_format_pax_restricted;
        t.setFormatRaw = archive_write_set_format_raw;
        t.addGzip = archive_write_add_filter_gzip;
        t.addBzip2 = archive_write_add_filter_bzip2;
        t.addXz = archive_write_add_filter_xz;
        t.setOptions = archive_write_set_options;
        t.setPassphrase = archive_write_set_passphrase;
        t.openFilename = archive_write_open_filename;
        t.writeHeader = archive_write_header;
        t.writeData = archive_write_data;
        t.finishEntry = archive_write_finish_entry;
        t.entryNew = archive_entry_new;
        t.entryFree = archive_entry_free;
        // UTF-8 names whatever the process locale.
        t.entrySetPath = archive_entry_set_pathname_utf8;
        t.entrySetSize = archive_entry_set_size;
        t.entrySetType = archive_entry_set_filetype;
        t.entrySetPerm = archive_entry_set_perm;
        t.entrySetMtime = archive_entry_set_mtime;
        t.errorString = archive_error_string;
        t.readSupportRaw = archive_read_support_format_raw;
        t.readAddPassphrase = archive_read_add_passphrase;
        t.entryPathUTF8 = archive_entry_pathname_utf8;
        t.setFormatIso9660 = archive_write_set_format_iso9660;
        t.entryCopyStat = archive_entry_copy_stat;
        t.entrySetSymlink = archive_entry_set_symlink_utf8;
        t.writeFail = archive_write_fail;
        return t;
    }();
    return table;
}

bool DocLibArchive::writeAvailable() const {
    // Slots outside this list are tested where they are used: with setFormatIso9660 empty this is
    // still true, and setFormat(Format::iso9660) is what fails.
    return writeNew && setFormatZip && setFormat7zip && setFormatPax && openFilename && writeHeader && writeData &&
           entryNew && entrySetPath;
}

ArchiveEntry::ArchiveEntry(const DocLibArchive& library) : library_(library) {
    // entry_ stays null when the slot is empty or the allocation failed; the setters then do
    // nothing and writeHeader answers ARCHIVE_FATAL.
    if (library_.entryNew) entry_ = library_.entryNew();
}

ArchiveEntry::~ArchiveEntry() {
    if (entry_ && library_.entryFree) library_.entryFree(entry_);
}

void ArchiveEntry::setPath(const std::string& utf8) {
    // A file name need not be UTF-8. libarchive drops a name it cannot read
    // as UTF-8, and its ZIP writer then crashes on the nameless entry; the
    // file goes in under its name with the stray bytes replaced.
    if (!entry_ || !library_.entrySetPath) return;
    // ASCII is valid UTF-8 already and skips the repair. The cast matters where char is signed:
    // byte 0xC3 would be -61 there and pass as below 0x80.
    const bool ascii =
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    library_.entrySetPath(entry_, ascii ? utf8.c_str() : Unicode::repairedUTF8(utf8).c_str());
}

void ArchiveEntry::setSize(std::int64_t size) {
    if (entry_ && library_.entrySetSize) library_.entrySetSize(entry_, size);
}

// Type and permissions share the entry's mode, and libarchive's two setters change only their own
// bits, so either may come first.
void ArchiveEntry::setType(mode_t type) {
    if (entry_ && library_.entrySetType) library_.entrySetType(entry_, static_cast<unsigned int>(type));
}

void ArchiveEntry::setPermissions(mode_t permissions) {
    if (entry_ && library_.entrySetPerm) library_.entrySetPerm(entry_, permissions);
}

void ArchiveEntry::setModified(time_t seconds) {
    if (entry_ && library_.entrySetMtime) library_.entrySetMtime(entry_, seconds, 0);
}

void ArchiveEntry::setSymlink(const std::string& utf8) {
    if (entry_ && library_.entrySetSymlink) library_.entrySetSymlink(entry_, utf8.c_str());
}

// Fills mode, owner, times and size in one go, so it belongs before any setter whose value is to
// win.
void ArchiveEntry::copyStat(const struct stat& info) {
    if (entry_ && library_.entryCopyStat) library_.entryCopyStat(entry_, &info);
}

ArchiveWriter::ArchiveWriter(const DocLibArchive& library) : library_(library) {
    if (library_.writeNew) archive_ = library_.writeNew();
}

ArchiveWriter::~ArchiveWriter() {
    // Freed unclosed, libarchive would close it: compress what its filters
    // and the 7z writer hold back, seconds of work for an archive that a
    // cancel or a failure has already given up.
    if (archive_ && !closed_ && library_.writeFail) library_.writeFail(archive_);
    // Runs after a close too: closing finishes the archive, but only this releases the handle.
    if (archive_ && library_.writeFree) library_.writeFree(archive_);
}

bool ArchiveWriter::setFormat(Format format) {
    // Stays null for an empty slot, so the one test at the end covers a missing handle, a missing
    // function and a refusal by the library.
    int (*slot)(archive*) = nullptr;
    switch (format) {
    case Format::zip: slot = library_.setFormatZip; break;
    case Format::sevenZip: slot = library_.setFormat7zip; break;
    case Format::pax: slot = library_.setFormatPax; break;
    case Format::raw: slot = library_.setFormatRaw; break;
    case Format::iso9660: slot = library_.setFormatIso9660; break;
    }
    return archive_ && slot && slot(archive_) == ARCHIVE_OK;
}

bool ArchiveWriter::addFilter(Filter filter) {
    int (*slot)(archive*) = nullptr;
    switch (filter) {
    case Filter::gzip: slot = library_.addGzip; break;
    case Filter::bzip2: slot = library_.addBzip2; break;
    case Filter::xz: slot = library_.addXz; break;
    }
    if (!archive_) return false;
    // Any status but ARCHIVE_OK is a failure, even ARCHIVE_WARN, which libarchive gives when it
    // would run an external program for the filter.
    return !slot || slot(archive_) == ARCHIVE_OK;
}

std::optional<int> ArchiveWriter::setOptions(const std::string& options) {
    if (!archive_ || !library_.setOptions) return std::nullopt;
    return library_.setOptions(archive_, options.c_str());
}

std::optional<int> ArchiveWriter::setPassphrase(const std::string& passphrase) {
    if (!archive_ || !library_.setPassphrase) return std::nullopt;
    return library_.setPassphrase(archive_, passphrase.c_str());
}

// Format, filters and options must be set by now: libarchive takes them only on a handle that is
// not yet open.
bool ArchiveWriter::open(const fs::path& file) {
    return archive_ && library_.openFilename && library_.openFilename(archive_, file.c_str()) == ARCHIVE_OK;
}

int ArchiveWriter::writeHeader(const ArchiveEntry& entry) {
    if (!archive_ || !entry.get() || !library_.writeHeader) return ARCHIVE_FATAL;
    return library_.writeHeader(archive_, entry.get());
}

ArchiveWriter::CopyResult ArchiveWriter::copyData(int fd, const CancelToken* token, std::uint64_t& written) {
    if (!archive_ || !library_.writeData) return CopyResult::refused;
    // One buffer for every entry of the archive: a fresh one per file is a
    // heap grow and trim per file at the top of the heap.
    if (buffer_.size() != chunkSize) buffer_.resize(chunkSize);
    std::vector<char>& buffer = buffer_;
    for (;;) {
        // A cancel leaves through here as an exception with fd still open; the caller owns fd on
        // every way out.
        if (token) token->check();
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal came before any byte was read, so nothing is lost. The retry polls the
            // token again first.
            if (errno == EINTR) continue;
            return CopyResult::readFailed;
        }
        if (n == 0) return CopyResult::done;
        // libarchive takes no more than the size in the header. If that says 100,000 and the file
        // has since grown to 150,000, the first chunk of 65,536 passes, but only 34,464 bytes of
        // the second are accepted, and the copy ends as refused.
        if (library_.writeData(archive_, buffer.data(), static_cast<size_t>(n)) != n) return CopyResult::refused;
        written += static_cast<std::uint64_t>(n);
    }
}

// The status is dropped and the slot may be empty, because libarchive ends an open entry itself at
// the next header or at close.
void ArchiveWriter::finishEntry() {
    if (archive_ && library_.finishEntry) library_.finishEntry(archive_);
}

bool ArchiveWriter::close() {
    if (!archive_ || !library_.writeClose) return false;
    // Set before the call and whatever its outcome, so the destructor does not mark an archive as
    // given up once its close was tried.
    closed_ = true;
    // Held-back data and a ZIP's central directory are written only now, so a full disk may first
    // show here.
    return library_.writeClose(archive_) == ARCHIVE_OK;
}

std::string ArchiveWriter::errorText() const {
    const char* text = archive_ && library_.errorString ? library_.errorString(archive_) : nullptr;
    return text ? std::string(text) : std::string();
}

} // namespace KestCore
