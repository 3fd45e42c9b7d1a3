#pragma once
#include "KestCore/Formats/Packages/ZipPackage.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace KestCore {

// A whole ZIP archive built in memory from named byte blocks, for the
// packages the visual engines write (workbooks, slide decks, KMZ, 3MF). The
// one package writer does the work under a fixed profile: version 20, UTF-8
// names, every entry dated 1 January 1980 at midnight, no attributes, names
// as given (duplicates too), stored up to 64 bytes, else deflated when that
// is strictly smaller.
struct VisualZip {
    struct Entry {
        std::string name, data;
    };
    std::vector<Entry> entries;

    // The archive's bytes. An entry, offset or directory past 32 bits, more
    // than 65,535 entries or a name over 65,535 bytes fail with VisualError
    // (tooLargeText) rather than make an archive readers misread.
    std::string data() const;

    static ZipPackage::Profile profile();
    // The ZIP CRC-32 table (reflected 0xEDB88320): zlib's own, which the writer checksums with.
    static const std::uint32_t* crcTable();

    static constexpr const char* tooLargeText = "파일이 너무 커서 압축할 수 없어요.";
};

} // namespace KestCore
