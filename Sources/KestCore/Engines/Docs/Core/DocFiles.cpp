/*
 * Reads input files under a size cap, decodes text of unknown charset, and makes names and folders
 * for output. The one-shot read and Opened both start in openChecked, so they refuse the same
 * files. System failures surface as FileError through fail, while input that is refused or changes
 * underneath becomes DocError.
 */
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/Descriptor.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::DocFiles {

namespace {

[[noreturn]] void fail(const fs::path& path, int error) { throw FileError(FileIO::describe(path, error), error); }

std::string tooBig(std::int64_t max) { return "파일이 너무 커요 (최대 " + Numbers::decimal(max / 1'048'576) + "MB)."; }

// Line breaks and controls never belong in a name; a colon is the separator
// some file managers show for "/".
bool dropped(std::string_view character) {
    // These separators take several bytes in UTF-8, none below 0x20, so the byte test below would
    // miss them.
    if (character == ":" || character == "\u0085" || character == "\u2028" || character == "\u2029") return true;
    for (char byte : character)
        if (static_cast<unsigned char>(byte) < 0x20) return true;
    return false;
}

// The first limit is in bytes and decides whether a name is cut at all; then both others apply.
// 300 ASCII letters end at 120 characters, while 120 Hangul syllables of three bytes each would
// take 360 bytes and are cut to 80.
constexpr std::size_t longName = 200;
constexpr std::size_t keptCharacters = 120;
constexpr std::size_t keptBytes = 240;

} // namespace

namespace {

// A regular file of at most `max` bytes, opened without blocking so that a
// pipe given as input is refused, not waited on.
Descriptor openChecked(const fs::path& file, std::int64_t max, std::uint64_t& size) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) fail(file, errno);
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // that is read afterwards.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail(file, errno);
    if (!S_ISREG(info.st_mode)) throw DocError("일반 파일을 선택하세요.");
    if (max < 0 || info.st_size > max) throw DocError(tooBig(max));
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

} // namespace

std::string read(const fs::path& file, std::int64_t max) {
    std::uint64_t size = 0;
    const Descriptor opened = openChecked(file, max, size);
    const int fd = opened.get();
    std::string bytes = FileIO::readAt(fd, 0, static_cast<std::size_t>(size));
    // A file that grows while it is read still stops at the cap.
    for (;;) {
        std::string more = FileIO::readAt(fd, bytes.size(), 1 << 16);
        if (more.empty()) break;
        bytes += more;
        if (static_cast<std::int64_t>(bytes.size()) > max) throw DocError(tooBig(max));
    }
    // Fewer bytes than at opening: a file that shrank is returned as it now is, unlike in
    // Opened::read, which refuses it.
    if (bytes.size() < size) {
        // readAt stops quietly on an error; tell it from a file that shrank.
        char probe;
        if (::pread(fd, &probe, 1, static_cast<off_t>(bytes.size())) < 0) fail(file, errno);
    }
    return bytes;
}

Opened::Opened(const fs::path& file, std::int64_t max) : file_(file) { fd_ = openChecked(file, max, size_); }

std::string Opened::read(std::uint64_t offset, std::size_t length) const {
    std::string bytes = FileIO::readAt(fd_.get(), offset, length);
    if (bytes.size() == length) return bytes;
    char probe;
    // Probes the first missing byte: a read error becomes FileError, anything else means the file
    // no longer reaches that far.
    if (::pread(fd_.get(), &probe, 1, static_cast<off_t>(offset + bytes.size())) < 0) fail(file_, errno);
    throw DocError("읽는 동안 파일이 바뀌었어요.");
}

std::string decode(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return Unicode::repairedUTF8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        // The UTF-16 converter takes the byte order from the mark and drops it.
        if (auto text = Charset::decode(bytes, "UTF-16")) return *text;
    }
    // Tested before Korean because the bytes of UTF-8 text can also decode as windows-949, only to
    // the wrong characters.
    if (Unicode::isValidUTF8(bytes)) return std::string(bytes);
    if (auto text = Charset::decode(bytes, koreanCharset)) return *text;
    if (auto text = Charset::decode(bytes, "ISO-8859-1")) return *text;
    return Unicode::repairedUTF8(bytes);
}

// A UTF-8 mark is itself valid UTF-8, so the marks are ruled out first; otherwise it would stay in
// the returned text.
std::string decode(std::string&& bytes) {
    if (!bytes.starts_with("\xEF\xBB\xBF") && !bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF") &&
        Unicode::isValidUTF8(bytes))
        return std::move(bytes);
    return decode(std::string_view(bytes));
}

std::string safeName(std::string_view name, std::string_view fallback) {
    // Backslashes count as separators too, so "C:\docs\a.txt" yields "a.txt".
    std::string slashed(name);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    std::string_view last = slashed;
    while (last.ends_with('/')) last.remove_suffix(1);
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);

    std::string kept;
    for (std::string_view character : Graphemes::split(last))
        if (!dropped(character)) kept += character;
    std::string text = Unicode::trimSpaces(kept);
    // For a name of dots alone the search returns npos; min turns that into the full length,
    // everything goes and the fallback steps in.
    text.erase(0, std::min(text.find_first_not_of('.'), text.size()));
    if (text.empty()) text = fallback;

    if (text.size() > longName) {
        const auto characters = Graphemes::split(text);
        if (characters.size() > keptCharacters) {
            const auto& lastKept = characters[keptCharacters - 1];
            // The pieces are views into text, so the distance from its start to the end of the
            // last kept one is the new length.
            text.resize(static_cast<std::size_t>(lastKept.data() + lastKept.size() - text.data()));
        }
        text.resize(Graphemes::prefixLength(text, keptBytes));
    }
    return text;
}

fs::path unique(const fs::path& folder, std::string_view name) {
    fs::path candidate = folder / name;
    if (!SafeMove::exists(candidate)) return candidate;
    std::string extension = fs::path(name).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Only the last extension is split off: "a.tar.gz" continues as "a.tar (2).gz".
    const std::string stem(extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1));
    for (std::int64_t counter = 2;; ++counter) {
        std::string next = stem + " (" + Numbers::decimal(counter) + ")";
        if (!extension.empty()) next += "." + extension;
        candidate = folder / next;
        if (!SafeMove::exists(candidate)) return candidate;
    }
}

void ensureFolder(const fs::path& folder) { FileIO::makeFolders(folder, 0777); }

std::int64_t size(const fs::path& file) noexcept { return FileIO::fileSize(file); }

ScratchFolder::ScratchFolder(std::string_view prefix)
    : path_(fs::temp_directory_path() / (std::string(prefix) + makeUUID())) {
    FileIO::makeFolders(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error code, a folder that cannot be removed is left behind instead of an exception
    // leaving the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace KestCore::DocFiles
