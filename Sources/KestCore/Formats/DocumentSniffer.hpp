#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>

// What a document is by its first bytes, for the checks that must not trust
// a file's name. Only the signature is read: a file cut after it still sniffs
// as its kind, and the reader of that kind finds the damage.
namespace KestCore::DocumentSniffer {

enum class Container {
    unknown,
    // A local file header first: every OOXML, ODF, EPUB and HWPX package.
    zip,
    // Only the end record: an archive with no entries.
    emptyZip,
    // The OLE compound file: the old binary office formats, Outlook
    // messages, and OOXML packages once they are encrypted.
    compoundFile,
    pdf,
    rtf,
};

// Readers take a PDF whose header lies anywhere within its first kilobyte,
// so that much decides.
inline constexpr std::size_t headLength = 1024;

// The kind of the bytes a file starts with; more than headLength are not looked at.
Container sniff(std::string_view head);

// The same for a file's first bytes; unknown when it cannot be read (a
// folder, a missing file). A pipe or other special file is never waited on.
Container sniffFile(const std::filesystem::path& file);

inline bool isZip(Container kind) { return kind == Container::zip || kind == Container::emptyZip; }

} // namespace KestCore::DocumentSniffer
