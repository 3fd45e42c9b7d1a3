/*
 * Packs files and folders into archives, lone compressed streams and ISO images through
 * ArchiveWriter. For archives and images, a list of items such as the one items builds from a
 * folder is turned by writeItems into headers and data. The writer needs its steps in order:
 * format, filter, options and passphrase first, then open, the entries, and close, whose result is
 * checked before the output is put in place. pack and compressStream leave the temporary file and
 * its placing to FileIO::writeThrough, while makeISO handles both itself.
 */
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <archive.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::DocArchiveKit {

namespace {

constexpr const char* noPackingLibrary = "이 컴퓨터의 압축 라이브러리로는 압축 파일을 만들 수 없어요.";
constexpr const char* noStreamLibrary = "이 컴퓨터의 압축 라이브러리로는 만들 수 없어요.";
constexpr const char* noEncryptedZip = "암호 ZIP을 만들 수 없어요.";

// An empty library text leaves the sentence alone, without a trailing blank.
std::string withDetail(const std::string& sentence, const std::string& detail) {
    return detail.empty() ? sentence : sentence + " " + detail;
}

[[noreturn]] void throwFileError(const fs::path& path) {
    // Saved before anything else can change errno, so this function has to be called straight
    // after the failed system call.
    const int error = errno;
    throw FileError(FileIO::describe(path, error), error);
}

// Owns a read-only descriptor for one scope, so the throws in the copying code still close it.
// Copying is barred because two owners would close the same number twice.
class OpenFile {
public:
    // O_CLOEXEC keeps the descriptor from programs started meanwhile. When opening fails the
    // constructor throws, so the destructor never sees a negative number.
    explicit OpenFile(const fs::path& path, int flags) : fd_(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throwFileError(path);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// levelOption("xz", 6) gives "xz:compression-level=6", the form libarchive's option strings take.
std::string levelOption(const char* module, int level) {
    return std::string(module) + ":compression-level=" + Numbers::decimal(level);
}

// libarchive hands a 7z level to liblzma as its preset, whose dictionaries
// are half or a quarter of 7-Zip's at the same level (8 MiB at 5 and 6,
// 16 MiB at 7); a level is the preset with 7-Zip's dictionary for it, and no
// level is 7-Zip's default, 5.
int sevenZipPreset(int level) {
    static constexpr std::array<int, 10> presets{0, 1, 1, 3, 5, 7, 8, 8, 9, 9};
    // The clamp keeps the index within the ten presets: level 5 gives preset 7, and a level of 12
    // is read as 9.
    return presets[static_cast<std::size_t>(std::clamp(level, 0, 9))];
}

// Has to run before the writer is opened. Only a refused format or filter throws here; the results
// of the option calls are not looked at, so a refused level does not by itself stop the packing.
void configure(ArchiveWriter& writer, Kind kind, std::optional<int> level) {
    // No level stays no level, which leaves the choice to the library, except for 7z, where 5 is
    // filled in below.
    const std::optional<int> n = level ? std::optional<int>(std::clamp(*level, 0, 9)) : std::nullopt;
    using Format = ArchiveWriter::Format;
    using Filter = ArchiveWriter::Filter;
    bool formatSet = false;
    switch (kind) {
    case Kind::zip:
        formatSet = writer.setFormat(Format::zip);
        if (n) writer.setOptions(levelOption("zip", *n));
        break;
    case Kind::sevenZip:
        formatSet = writer.setFormat(Format::sevenZip);
        writer.setOptions("7zip:compression=lzma2");
        writer.setOptions(levelOption("7zip", sevenZipPreset(n.value_or(5))));
        break;
    // pax is tar with extended headers, so long names and very large files are not held to the old
    // fixed-width fields.
    case Kind::tar: formatSet = writer.setFormat(Format::pax); break;
    case Kind::tgz:
        formatSet = writer.setFormat(Format::pax) && writer.addFilter(Filter::gzip);
        if (n) writer.setOptions(levelOption("gzip", *n));
        break;
    case Kind::tbz2:
        formatSet = writer.setFormat(Format::pax) && writer.addFilter(Filter::bzip2);
        // The levels of bzip2 start at 1, so 0 is raised.
        if (n) writer.setOptions(levelOption("bzip2", std::max(*n, 1)));
        break;
    case Kind::txz:
        formatSet = writer.setFormat(Format::pax) && writer.addFilter(Filter::xz);
        if (n) writer.setOptions(levelOption("xz", *n));
        break;
    }
    if (!formatSet) throw DocError(withDetail("압축 파일을 만들 수 없어요.", writer.errorText()));
}

void writeItems(ArchiveWriter& writer, const std::vector<Item>& items, const CancelToken* cancel,
                const Progress& progress) {
    // The first pass only adds up sizes for the progress figure. A path that cannot be read is
    // passed over here and reported by the second pass. Folders have a size of their own on many
    // file systems and are counted with it, so the last fraction may stay below 1.
    std::uint64_t divisor = 0;
    for (const auto& item : items) {
        struct stat info;
        if (::lstat(item.file.c_str(), &info) == 0 && info.st_size > 0)
            divisor += static_cast<std::uint64_t>(info.st_size);
    }
    // Keeps the division below valid when every item is empty.
    divisor = std::max<std::uint64_t>(divisor, 1);
    std::uint64_t written = 0;
    for (const auto& item : items) {
        if (cancel) cancel->check();
        ArchiveEntry entry(writer.library());
        if (!entry.get()) throw DocError("메모리가 부족해요.");
        struct stat info;
        // lstat shows a link as itself, so it is dropped below and not followed.
        if (::lstat(item.file.c_str(), &info) != 0) throwFileError(item.file);
        if (S_ISDIR(info.st_mode)) {
            entry.setPath(item.path);
            entry.setModified(info.st_mtim.tv_sec);
            entry.setType(S_IFDIR);
            entry.setPermissions(0755);
            // libarchive's codes fall as they get worse, so a warning still passes and only failed
            // or fatal results stop the packing.
            if (writer.writeHeader(entry) < ARCHIVE_WARN)
                throw DocError(withDetail("압축 항목을 쓰지 못했어요.", writer.errorText()));
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue; // links, devices, pipes and sockets
        // Opened before the header, never through a link, so the size written is the file's.
        OpenFile file(item.file, O_NOFOLLOW);
        // The path may name another file than it did at the lstat, so size, time and kind are
        // taken again from the open descriptor.
        if (::fstat(file.fd(), &info) != 0) throwFileError(item.file);
        if (!S_ISREG(info.st_mode)) continue;
        entry.setPath(item.path);
        entry.setModified(info.st_mtim.tv_sec);
        entry.setType(S_IFREG);
        // A fixed mode: the source's own permissions, such as an executable bit, are not carried
        // into the archive.
        entry.setPermissions(0644);
        entry.setSize(info.st_size);
        if (writer.writeHeader(entry) < ARCHIVE_WARN)
            throw DocError(withDetail("압축 항목을 쓰지 못했어요.", writer.errorText()));
        // written is shared by all the items and never reset, so the progress runs over the whole
        // list.
        switch (writer.copyData(file.fd(), cancel, written)) {
        case ArchiveWriter::CopyResult::done: break;
        case ArchiveWriter::CopyResult::readFailed:
            throw DocError("파일을 읽지 못했어요: " + item.file.filename().string());
        case ArchiveWriter::CopyResult::refused:
            throw DocError(withDetail("압축 데이터를 쓰지 못했어요.", writer.errorText()));
        }
        writer.finishEntry();
        // The cap covers files that grew after the first pass added up their sizes.
        if (progress) progress(std::min(1.0, static_cast<double>(written) / static_cast<double>(divisor)));
    }
}

} // namespace

// Ids are matched exactly, case included. cbz, cb7 and cbt are comic book archives, which are
// plain ZIP, 7z and tar files under another extension.
std::optional<Kind> kind(const FormatID& format) {
    const std::string& id = format.raw;
    if (id == "zip" || id == "cbz") return Kind::zip;
    if (id == "7z" || id == "cb7") return Kind::sevenZip;
    if (id == "tar" || id == "cbt") return Kind::tar;
    if (id == "tgz" || id == "tar.gz") return Kind::tgz;
    if (id == "tbz2" || id == "tbz") return Kind::tbz2;
    if (id == "txz") return Kind::txz;
    return std::nullopt;
}

std::vector<Item> items(const fs::path& folder, const std::string& prefix, LeftOut* leftOut) {
    char resolved[PATH_MAX];
    // Links in the folder's own path are resolved here, so a folder given through a link is packed
    // from its target, although links found inside it are left out.
    if (!::realpath(folder.c_str(), resolved)) throwFileError(folder);
    const fs::path base(resolved);
    const std::string lead = prefix.empty() ? std::string() : prefix + "/";
    std::vector<Item> list{{lead, base}};
    const int probe = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0) return list;
    ::close(probe);
    FolderWalkOptions options;
    // A part of the tree that cannot be walked should fail the packing, not yield an archive with
    // silent gaps.
    options.failOnError = true;
    walkFolder(base, options, [&](const FolderEntry& entry) {
        // With the prefix "docs", the file "a/b.txt" becomes "docs/a/b.txt" and the folder "a"
        // becomes "docs/a/".
        if (entry.kind == FolderEntry::Kind::file) list.push_back({lead + entry.relative.generic_string(), entry.path});
        else if (entry.kind == FolderEntry::Kind::folder)
            list.push_back({lead + entry.relative.generic_string() + "/", entry.path});
        else if (leftOut) leftOut->add(lead + entry.relative.generic_string());
    });
    // Without a prefix the folder's own item has an empty name, which cannot serve as an entry.
    std::erase_if(list, [](const Item& item) { return item.path.empty(); });
    return list;
}

void pack(const std::vector<Item>& items, const fs::path& output, Kind kind, std::optional<int> level,
          const std::optional<std::string>& password, const CancelToken* cancel, const Progress& progress,
          const DocLibArchive& library) {
    if (!library.writeAvailable()) throw DocError(noPackingLibrary);
    // An empty password counts as none, so it is accepted for every kind.
    const bool encrypt = password && !password->empty();
    if (encrypt && kind != Kind::zip) throw DocError("암호는 ZIP 형식에서만 지원해요.");
    FileIO::writeThrough(
        output,
        [&](const fs::path& temporary) {
            // The writer lives inside the callback, so it is gone before the finished file is put
            // in place.
            ArchiveWriter writer(library);
            if (!writer.get()) throw DocError(noPackingLibrary);
            configure(writer, kind, level);
            // Stricter than the level options: a warning or a missing result counts as failure
            // too, since the user would otherwise get a ZIP that is not encrypted as asked.
            if (encrypt && (writer.setOptions("zip:encryption=aes256") != std::optional<int>(ARCHIVE_OK) ||
                            writer.setPassphrase(*password) != std::optional<int>(ARCHIVE_OK)))
                throw DocError(noEncryptedZip);
            if (!writer.open(temporary)) throw DocError(withDetail("압축 파일을 만들 수 없어요.", writer.errorText()));
            writeItems(writer, items, cancel, progress);
            // Closing writes the tail of the archive, for a ZIP its central directory, so a
            // failure here means the file is unusable.
            if (!writer.close()) throw DocError(withDetail("압축 파일을 마무리하지 못했어요.", writer.errorText()));
        },
        false);
}

void compressStream(const fs::path& input, const fs::path& output, const std::string& filter, std::optional<int> level,
                    const CancelToken* cancel, const DocLibArchive& library) {
    FileIO::writeThrough(
        output,
        [&](const fs::path& temporary) {
            ArchiveWriter writer(library);
            // The raw format puts no container round the data, so the filter's output is the whole
            // file.
            if (!writer.get() || !writer.setFormat(ArchiveWriter::Format::raw)) throw DocError(noStreamLibrary);
            const char* module = nullptr;
            if (filter == "gz") {
                module = "gzip";
                writer.addFilter(ArchiveWriter::Filter::gzip);
            } else if (filter == "bz2") {
                module = "bzip2";
                writer.addFilter(ArchiveWriter::Filter::bzip2);
            } else if (filter == "xz") {
                module = "xz";
                writer.addFilter(ArchiveWriter::Filter::xz);
            } else {
                throw DocError("지원하지 않는 압축 형식이에요.");
            }
            // Level 0 is raised to 1 for all three filters; with no level the library's default
            // stands.
            if (level) writer.setOptions(levelOption(module, std::clamp(*level, 1, 9)));
            // No O_NOFOLLOW, unlike in writeItems: an input that is a link is read through to its
            // target.
            OpenFile file(input, 0);
            struct stat info;
            if (::fstat(file.fd(), &info) != 0) throwFileError(input);
            if (!writer.open(temporary)) throw DocError("압축 파일을 만들 수 없어요.");
            ArchiveEntry entry(library);
            if (!entry.get()) throw DocError("압축 파일을 만들 수 없어요.");
            // libarchive wants an entry header before it takes data, even in a format that has no
            // place for one.
            entry.setPath(input.filename().string());
            entry.setType(S_IFREG);
            entry.setSize(info.st_size);
            if (writer.writeHeader(entry) < ARCHIVE_WARN)
                throw DocError(withDetail("압축 데이터를 쓰지 못했어요.", writer.errorText()));
            std::uint64_t written = 0;
            switch (writer.copyData(file.fd(), cancel, written)) {
            case ArchiveWriter::CopyResult::done: break;
            case ArchiveWriter::CopyResult::readFailed:
                throw DocError("파일을 읽지 못했어요: " + input.filename().string());
            case ArchiveWriter::CopyResult::refused: throw DocError("압축 데이터를 쓰지 못했어요.");
            }
            if (!writer.close()) throw DocError("압축 파일을 마무리하지 못했어요.");
        },
        false);
}

// makeISO puts the result into a comma-separated option string, so dropping all but letters,
// digits and "_" also keeps a label from adding options of its own.
std::string volumeLabel(const std::optional<std::string>& label, const fs::path& folder) {
    const std::string source = label && !label->empty() ? *label : folder.filename().string();
    std::string kept;
    // Other characters are dropped, not replaced: "My Photos-24" becomes "MYPHOTOS24". A label
    // with nothing usable in it gives the fixed name and does not fall back to the folder's.
    for (unsigned char c : source) {
        if (kept.size() == 32) break;
        if (c >= 'a' && c <= 'z') kept += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') kept += static_cast<char>(c);
    }
    return kept.empty() ? "KESTRAND" : kept;
}

void makeISO(const fs::path& folder, const fs::path& output, const std::optional<std::string>& label,
             const CancelToken* cancel, const DocLibArchive& library) {
    // The ISO slot is tested apart from general writing, because a library may have one without
    // the other.
    if (!library.writeAvailable() || !library.setFormatIso9660) throw DocError(noStreamLibrary);
    // Listed before the temporary file exists, so an output placed inside the folder does not
    // bring that file into its own image.
    const std::vector<Item> list = items(folder, "");
    // Beside the output, so the move is a rename within one folder; the UUID keeps runs at the
    // same time apart.
    const fs::path temporary = output.parent_path() / (".kestrand-iso-" + makeUUID() + ".iso");
    try {
        {
            // The inner block ends the writer's life before the file is moved.
            ArchiveWriter writer(library);
            if (!writer.get() || !writer.setFormat(ArchiveWriter::Format::iso9660)) throw DocError(noStreamLibrary);
            if (writer.setOptions("iso9660:joliet,iso9660:volume-id=" + volumeLabel(label, folder)) !=
                std::optional<int>(ARCHIVE_OK))
                throw DocError(withDetail("압축 파일을 만들 수 없어요.", writer.errorText()));
            if (!writer.open(temporary)) throw DocError(withDetail("압축 파일을 만들 수 없어요.", writer.errorText()));
            writeItems(writer, list, cancel, {});
            if (!writer.close()) throw DocError(withDetail("압축 파일을 마무리하지 못했어요.", writer.errorText()));
        }
        // The error comes back as a value, 0 for success. The throw lands in the handler below,
        // which removes the temporary file.
        if (const int error = SafeMove::rename(temporary, output); error != 0)
            throw FileError(FileIO::describe(output, error), error);
    } catch (...) {
        ::unlink(temporary.c_str());
        // A cancel from writeItems passes through here as well, and the caller gets the first
        // error unchanged.
        throw;
    }
}

EngineStatus writeStatus(const DocLibArchive& library) {
    // Speaks for writing in general only; makeISO can still refuse when the ISO slot is empty.
    if (library.writeAvailable()) return EngineStatus::ready();
    return EngineStatus::missing("libarchive", "이 컴퓨터의 libarchive에서 압축 쓰기 기능을 찾지 못했어요.");
}

} // namespace KestCore::DocArchiveKit
