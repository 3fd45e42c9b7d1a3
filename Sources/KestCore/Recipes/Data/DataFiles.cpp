/*
 * Reads whole input files under a size limit, optionally insisting on UTF-8, and writes results
 * atomically. The limit is tested both before and after reading, because the file can change in
 * between.
 */
#include "KestCore/Recipes/Data/DataFiles.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <sys/stat.h>

namespace KestCore::DataFiles {

std::string read(const fs::path& path, std::uint64_t maxBytes, const char* tooLarge) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw FileError(FileIO::describe(path, errno), errno);
    // Folders, pipes and other non-regular files get the same message as a file over the limit; a
    // file of exactly maxBytes passes.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxBytes) throw WorkError(tooLarge);
    FileIO::ReadResult result = FileIO::read(path);
    if (result.status != FileIO::ReadStatus::ok)
        throw FileError(FileIO::describe(path, result.error ? result.error : ENOENT), result.error);
    // A file that grew after the size was read is no smaller for it.
    if (result.bytes.size() > maxBytes) throw WorkError(tooLarge);
    // A member of a local object is not moved implicitly on return, so std::move spares a copy of
    // the bytes.
    return std::move(result.bytes);
}

std::string readText(const fs::path& path, std::uint64_t maxBytes, const char* tooLarge) {
    std::string bytes = read(path, maxBytes, tooLarge);
    if (!Unicode::isValidUTF8(bytes)) throw WorkError("UTF-8 텍스트가 아니에요.");
    return bytes;
}

void write(const fs::path& path, std::string_view bytes) {
    FileIO::writeAtomically(path, bytes, 0600, 0700, FileIO::Durability::whenPlaced);
}

} // namespace KestCore::DataFiles
