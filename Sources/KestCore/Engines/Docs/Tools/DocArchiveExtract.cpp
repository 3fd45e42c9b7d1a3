/*
 * Unpacks an archive or a lone compressed stream into a folder by letting ArchiveReader::read
 * drive an Extraction sink, which vets each entry's name and kind before a DiskSink writes it.
 * extract sets the formats and limits for the reader and turns reader and disk errors into
 * sentences for the user. An entry goes through begin, its data through write, and end closes it;
 * the counters kept on the way feed the entry limit, the progress figure and the returned file
 * count. Skipped entries gather in a LeftOut, which leftOutNote turns into one line of text.
 */
#include "KestCore/Engines/Docs/Tools/DocArchiveExtract.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <archive.h>

namespace KestCore::DocArchiveKit {

namespace {

// The wait keeps small inputs that merely compress very well, such as 10 MiB of zeros, from being
// refused for their ratio.
constexpr std::int64_t ratioFrom = 256LL << 20;
constexpr std::size_t shownNameLength = 80;
// A listed name is cut shorter: several share one sentence.
constexpr std::size_t listedNameLength = 40;

// Libarchive's name for the one entry of a bare compressed stream.
constexpr std::string_view rawEntryName = "data";

bool isSingleStream(std::string_view extension) {
    return std::find(singleStream.begin(), singleStream.end(), extension) != singleStream.end();
}

// The first `count` code points of UTF-8 text (bytes that are not UTF-8 count one each).
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        // Takes one byte and then the continuation bytes (10xxxxxx) behind it, so a cut never
        // splits a character: "é" is C3 A9, and a count of 1 gives end = 2.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

// Spaces and tabs only; a library text may end in other white space that belongs to it.
std::string trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// A negative limit becomes 0 instead of wrapping round to a huge unsigned number.
std::uint64_t bound(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

// The extraction rules over the safe disk sink: names, entry count, cancel points, progress.
class Extraction : public ArchiveReader::Sink {
public:
    // cancel, progress and limits are held by reference and must outlive this object.
    Extraction(const fs::path& archive, const fs::path& root, const CancelToken& cancel,
               const std::function<void(double)>& progress, const Limits& limits, LeftOut* skipped)
        : disk_(sinkOptions(root)), cancel_(cancel), progress_(progress), limits_(limits), skipped_(skipped) {
        // The reader calls the entry of a bare stream "data", so the file's own name without its
        // last extension takes over: "notes.txt.gz" gives "notes.txt". For other extensions
        // streamName_ stays empty and an entry named "data" keeps its name.
        if (isSingleStream(Paths::lowerExtension(archive)))
            streamName_ = DocFiles::safeName(archive.stem().string(), rawEntryName);
        // Kept at 1 or more because end divides by it.
        std::int64_t size = DocFiles::size(archive);
        size_ = size < 1 ? 1 : size;
    }

    bool begin(const ArchiveReader::Entry& entry) override {
        // Skipped entries count too, so the limit bounds all entries met and not just the files
        // written. extract also relies on 0 here to mean that the reader found nothing.
        ++entries_;
        if (entries_ > limits_.maxEntries)
            throw DocError("항목이 너무 많은 압축 파일이에요 (최대 " + Numbers::decimal(limits_.maxEntries) + "개).");
        std::string name = entry.name;
        if (!streamName_.empty() && name == rawEntryName) name = streamName_;
        // The name is judged before the kind, so a path leading outside stops the extraction even
        // if its entry is a link that would have been skipped.
        auto relative = safeRelative(name);
        if (!relative)
            throw DocError("경로가 압축 폴더 밖을 가리키는 위험한 항목이 있어요: " +
                           firstCharacters(name, shownNameLength));
        if (relative->empty()) return false;
        using Type = ArchiveReader::EntryType;
        // No link is created, so a later entry cannot be written through one that this archive
        // brought along.
        if (entry.type == Type::symlink || entry.type == Type::hardlink || entry.type == Type::other) {
            if (skipped_) skipped_->add(*relative);
            return false;
        }
        ArchiveReader::Entry clean = entry;
        clean.name = *relative;
        if (!disk_.begin(clean)) return false;
        cancel_.check();
        return true;
    }

    void write(std::string_view chunk) override {
        // Serves the progress figure only; the byte and ratio limits are handed to the reader in
        // extract.
        written_ += static_cast<std::int64_t>(chunk.size());
        disk_.write(chunk);
        // Checked after each chunk so that one huge entry can be stopped midway.
        cancel_.check();
    }

    bool end() override {
        disk_.end();
        ++files_;
        // The unpacked total is unknown, so it is guessed as three times the archive's size and
        // capped at 0.95: 15 MB written from a 10 MB archive reports 0.5. entries_ includes
        // folders and skipped entries, so a report comes only when the file just ended is entry
        // 32, 64 and so on.
        if (progress_ && entries_ % 32 == 0)
            progress_(std::min(static_cast<double>(written_) / (3.0 * static_cast<double>(size_)), 0.95));
        return true;
    }

    std::int64_t files() const { return files_; }
    std::int64_t entries() const { return entries_; }

private:
    static ArchiveReader::DiskSinkOptions sinkOptions(const fs::path& root) {
        ArchiveReader::DiskSinkOptions options;
        options.destination = root;
        options.fileMode = 0644;
        options.folderMode = 0755;
        options.freeName = [](const fs::path& folder, std::string_view name) {
            return DocFiles::unique(folder, name).filename().string();
        };
        return options;
    }

    ArchiveReader::DiskSink disk_;
    const CancelToken& cancel_;
    const std::function<void(double)>& progress_;
    const Limits& limits_;
    // Null when the caller does not want the skipped names.
    LeftOut* skipped_;
    std::string streamName_;
    std::int64_t size_ = 1;
    std::int64_t entries_ = 0;
    std::int64_t files_ = 0;
    std::int64_t written_ = 0;
};

[[noreturn]] void fail(const ArchiveReader::Error& error, const Limits& limits) {
    using R = ArchiveReader::Reason;
    switch (error.reason()) {
    case R::noReader: throw DocError("압축 읽기 실패");
    case R::cannotOpen: throw DocError("지원하지 않거나 손상된 압축 파일이에요.");
    case R::badHeader:
    case R::noName:
    // Trimming drops the blank after the sentence when the library gives no text.
    case R::tooManyEntries: throw DocError(trimmed(std::string("압축 항목을 읽지 못했어요. ") + error.what()));
    case R::badData: throw DocError(std::string("압축 데이터가 손상됐거나 암호가 맞지 않아요. ") + error.what());
    case R::tooLarge:
        if (error.bound() == ArchiveReader::Bound::ratio)
            throw DocError("압축률이 비정상적으로 높아요 (압축 폭탄 의심).");
        // Whole GiB, rounded down: a limit of 1.5 GiB is shown as 1GB.
        throw DocError("압축 해제 크기가 한도(" + Numbers::decimal(limits.maxBytes / (1LL << 30)) + "GB)를 넘었어요.");
    }
    throw DocError("압축 읽기 실패");
}

} // namespace

void LeftOut::add(std::string_view name) {
    // The count goes on after the names stop: five calls leave count at 5 and three names in
    // first.
    ++count;
    if (first.size() < shown) first.emplace_back(name);
}

std::optional<std::string> leftOutNote(std::string_view key, const LeftOut& leftOut) {
    if (leftOut.count <= 0) return std::nullopt;
    std::string names;
    for (const std::string& name : leftOut.first) {
        if (!names.empty()) names += ", ";
        std::string shown = firstCharacters(name, listedNameLength);
        // A name may hold line breaks or terminal escapes; the note is one plain line.
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        names += shown;
        // Swapping control characters for "?" keeps the length, so a shorter text can only mean
        // that the name was cut.
        if (shown.size() < name.size()) names += "…";
    }
    if (leftOut.count > static_cast<std::int64_t>(leftOut.first.size())) names += ", …";
    return L10n::t(key, leftOut.count, names);
}

std::optional<std::string> safeRelative(std::string_view name) {
    std::string text(name);
    // Comes first so that the tests below see one separator: "..\x" is refused just like "../x",
    // and "\x" counts as absolute.
    std::replace(text.begin(), text.end(), '\\', '/');
    if (!text.empty() && text.front() == '/') return std::nullopt;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (text.size() >= 2 && isLetter(text[0]) && text[1] == ':') return std::nullopt;
    std::string joined;
    std::size_t start = 0;
    // For "a//./b" the parts are "a", "", "." and "b", and the result is "a/b". The last part sets
    // start to one past the size, which ends the loop.
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string::npos) slash = text.size();
        std::string_view part = std::string_view(text).substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        // Refused wherever it stands, even in "a/../b", which would stay inside the folder.
        if (part == "..") return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

std::int64_t extract(const fs::path& archive, const fs::path& into, const std::optional<std::string>& password,
                     const CancelToken& cancel, const std::function<void(double)>& progress, const Limits& limits,
                     LeftOut* skipped) {
    const std::string extension = Paths::lowerExtension(archive);
    // Tested before the folder is made, so this refusal leaves nothing behind.
    if ((extension == "zst" || extension == "tzst") && !ArchiveReader::readsZstd())
        throw DocError("Zstandard 압축을 풀려면 zstd 엔진이 필요해요.");
    DocFiles::ensureFolder(into);
    ArchiveReader::Options options;
    // Every archive format but mtree: a manifest lists names without their
    // content, and any text inside a lone stream would read as one.
    options.kinds.allFormats = false;
    options.kinds.formats = {ARCHIVE_FORMAT_7ZIP,   ARCHIVE_FORMAT_AR,      ARCHIVE_FORMAT_CAB,  ARCHIVE_FORMAT_CPIO,
                             ARCHIVE_FORMAT_EMPTY,  ARCHIVE_FORMAT_ISO9660, ARCHIVE_FORMAT_LHA,  ARCHIVE_FORMAT_RAR,
                             ARCHIVE_FORMAT_RAR_V5, ARCHIVE_FORMAT_TAR,     ARCHIVE_FORMAT_WARC, ARCHIVE_FORMAT_XAR,
                             ARCHIVE_FORMAT_ZIP};
    options.kinds.raw = true;
    options.kinds.rawNeedsFilter = true;
    if (password && !password->empty()) options.passphrase = password;
    options.acceptWarnings = true;
    options.cancel = &cancel;
    options.limits.totalBytes = bound(limits.maxBytes);
    options.limits.ratio = bound(limits.maxRatio);
    options.limits.ratioFrom = ratioFrom;
    Extraction extraction(archive, into, cancel, progress, limits, skipped);
    cancel.check();
    try {
        ArchiveReader::read(archive, options, extraction);
        // A stream that starts with zero blocks reads as an empty tar; a lone
        // stream that gave nothing is read again as what its name says it is.
        if (extraction.entries() == 0 && isSingleStream(extension) && Paths::lowerExtension(archive.stem()) != "tar") {
            // Leaves only the raw reading, so the content is no longer tried as an archive. A
            // "disk.img.gz" full of zeros gives no entry at first and "disk.img" now, while
            // "x.tar.gz" may rightly be an empty tar and is not read again.
            options.kinds.allFormats = false;
            options.kinds.formats.clear();
            ArchiveReader::read(archive, options, extraction);
        }
    } catch (const ArchiveReader::Error& error) {
        // DocError from begin, a cancel and FileError are not caught here and reach the caller
        // unchanged.
        fail(error, limits);
    } catch (const ArchiveReader::DiskError& error) {
        if (error.fault() == ArchiveReader::DiskFault::cannotCreate)
            throw DocError("파일을 만들 수 없어요: " + firstCharacters(error.path(), shownNameLength));
        throw DocError("안전하지 않은 압축 경로예요.");
    }
    return extraction.files();
}

} // namespace KestCore::DocArchiveKit
