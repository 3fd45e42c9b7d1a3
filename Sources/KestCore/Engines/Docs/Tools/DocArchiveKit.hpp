#pragma once
#include "KestCore/Engines/Docs/Tools/DocArchiveExtract.hpp"
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// User archives: packing into ZIP, 7z and tar, lone compressed streams and
// disk images, all written in process through the one libarchive write layer.
// Every result is written beside its destination under a hidden temporary name
// and moved into place without replacing anything; a failure or a cancel
// leaves neither a part nor the temporary behind. Failures are DocError with
// a sentence for the user, file-system failures FileError, a cancel
// CancelledError. Passwords go to libarchive by its passphrase call only.
namespace KestCore::DocArchiveKit {

namespace fs = std::filesystem;

enum class Kind { zip, sevenZip, tar, tgz, tbz2, txz };

// The packing kind of a target format, or nothing.
std::optional<Kind> kind(const FormatID& format);

// One entry to pack: its name inside the archive ("/"-separated, relative,
// ending in "/" for a folder) and the file or folder it is made from.
struct Item {
    std::string path;
    fs::path file;
    bool operator==(const Item&) const = default;
};

// The folder and everything below it, each folder before its contents, in the
// order the file system lists them. Hidden files are included; links are left
// out and never followed; devices, pipes and sockets are left out. With a
// prefix every name starts with "prefix/" and the folder itself is the first
// item "prefix/"; without one the folder's contents form the top level.
// What is left out is named in `leftOut` when given, by its would-be path.
std::vector<Item> items(const fs::path& folder, const std::string& prefix, LeftOut* leftOut = nullptr);

// The note for links and special files a packing left out.
inline constexpr std::string_view packLeftOutKey = "archive.pack.leftOut";

using Progress = std::function<void(double fraction)>;

// Packs the items into `output`. The level is clamped to 0...9; a password
// makes an AES-256 ZIP and is refused for the other kinds.
void pack(const std::vector<Item>& items, const fs::path& output, Kind kind, std::optional<int> level,
          const std::optional<std::string>& password, const CancelToken* cancel, const Progress& progress = {},
          const DocLibArchive& library = DocLibArchive::linked());

// Compresses one file into a lone "gz", "bz2" or "xz" stream; the level is
// clamped to 1...9.
void compressStream(const fs::path& input, const fs::path& output, const std::string& filter, std::optional<int> level,
                    const CancelToken* cancel, const DocLibArchive& library = DocLibArchive::linked());

// The volume name of a disk image: the label, else the folder's name, upper
// case, ASCII letters, digits and "_" only, at most 32; "KESTRAND" when empty.
std::string volumeLabel(const std::optional<std::string>& label, const fs::path& folder);

// An ISO 9660 image with Joliet and Rock Ridge names of the folder's contents.
void makeISO(const fs::path& folder, const fs::path& output, const std::optional<std::string>& label,
             const CancelToken* cancel, const DocLibArchive& library = DocLibArchive::linked());

// Whether packing can work with this library: ready, or missing with the
// libarchive install hint.
EngineStatus writeStatus(const DocLibArchive& library = DocLibArchive::linked());

} // namespace KestCore::DocArchiveKit
