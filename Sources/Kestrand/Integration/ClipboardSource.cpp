/*
 * Turns what the clipboard holds into files. read goes from listed files to pictures to text and
 * returns the first that has content, along with where it was put; urls reduces that result to
 * paths. Pictures and text go through placeNew, which the browser drops use as well, so one
 * routine decides how a new file gets a free name without replacing another. stamp and pngFromTIFF
 * are shared with those drops in the same way.
 */
#include "Kestrand/Integration/ClipboardSource.hpp"

#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QMimeData>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrand::ClipboardSource {

namespace fs = std::filesystem;
using KestCore::FileError;
namespace FileIO = KestCore::FileIO;

namespace {

// The largest image a read takes; a larger first one fails the read.
constexpr qsizetype maxImageBytes = 500'000'000;
// Names taken by other writers in a row before a placement gives up.
constexpr int placementAttempts = 100;

// Pads with zeros up to width and never cuts: 7 at width 2 gives "07", 123 at width 2 gives "123".
// Twelve characters hold any 32-bit int with its sign.
void appendNumber(std::string& out, int value, int width) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, width - (end - digits))), '0');
    out.append(digits, end);
}

} // namespace

ClipboardError::ClipboardError(Kind kind) : KestCore::UserError(KestCore::L10n::t("clipboard.empty")), kind_(kind) {}

const std::vector<ImageType>& imageTypes() {
    // The order is the preference, as callers take the first type that has data. TIFF stands last,
    // so it is converted only when no other listed type came with it.
    static const std::vector<ImageType> types{
        {"image/png", "png"},  {"image/jpeg", "jpg"},    {"image/heic", "heic"},     {"image/webp", "webp"},
        {"image/gif", "gif"},  {"image/svg+xml", "svg"}, {"application/pdf", "pdf"}, {"image/tiff", "tiff"},
    };
    return types;
}

// Local time, with the parts from largest to smallest, so names sort by time. Two calls within one
// second give the same text; placeNew then finds a different name.
std::string stamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::string out;
    // tm_year counts from 1900 and tm_mon from 0, so 99 becomes "1999" and 0 becomes "01".
    appendNumber(out, local.tm_year + 1900, 4);
    out += '-';
    appendNumber(out, local.tm_mon + 1, 2);
    out += '-';
    appendNumber(out, local.tm_mday, 2);
    out += ' ';
    appendNumber(out, local.tm_hour, 2);
    out += '.';
    appendNumber(out, local.tm_min, 2);
    out += '.';
    appendNumber(out, local.tm_sec, 2);
    return out;
}

std::optional<std::string> pngFromTIFF(std::string_view tiff, const fs::path& scratch) {
    // The picture loader takes a path, so the bytes have to pass through a file for a moment.
    const fs::path temporary = FileIO::temporaryBeside(scratch / "clipboard.tiff");
    std::optional<std::string> png;
    try {
        FileIO::writeAtomically(temporary, tiff, 0600, 0700, FileIO::Durability::whenPlaced);
        if (auto picture = KestCore::ToolPictures::load(temporary, std::nullopt)) {
            KestCore::ToolPictures::Encoding encoding;
            encoding.ext = "png";
            png = KestCore::ToolPictures::encode(*picture, encoding);
        }
    } catch (const std::exception&) {
        // A failure is swallowed so that the temporary file is still removed below and the caller
        // can go on with the TIFF itself.
        png.reset();
    }
    ::unlink(temporary.c_str());
    return png;
}

fs::path placeNew(const fs::path& folder, const std::string& name, std::string_view bytes) {
    const fs::path temporary = FileIO::temporaryBeside(folder / name);
    // The bytes are complete under a temporary name before the rename, so no reader finds a
    // half-written file under the final one.
    FileIO::writeAtomically(temporary, bytes, 0644, 0755);
    for (int attempt = 0; attempt < placementAttempts; ++attempt) {
        // A name that is free here can be taken by another writer before the rename. The rename
        // then reports EEXIST and the next round picks a new name, up to placementAttempts times.
        const fs::path target = KestCore::SharedFolderPolicy::uniqueURL(folder / name, KestCore::SafeMove::exists);
        const int error = KestCore::SafeMove::rename(temporary, target);
        if (error == 0) {
            // The rename changes the folder, not the file, so the folder is synced for the new
            // name to last.
            FileIO::syncFolder(folder);
            return target;
        }
        // Another error would not go away with another name, so it ends the attempts at once.
        if (error != EEXIST) {
            ::unlink(temporary.c_str());
            throw FileError(FileIO::describe(target, error), error);
        }
    }
    ::unlink(temporary.c_str());
    throw FileError(FileIO::describe(folder / name, EEXIST), EEXIST);
}

Content read(const QMimeData& data, const fs::path& folder, std::chrono::system_clock::time_point now,
             std::optional<double> cleanOlderThan) {
    const Pasteboard board(data);
    Files listed{board.fileURLs()};
    // Returns before the folder is made or cleaned: a clipboard of files leaves the disk
    // untouched.
    if (!listed.files.empty()) return listed;

    FileIO::makeFolders(folder, 0755);
    // Runs before anything is saved, so it sees only entries from earlier reads.
    if (cleanOlderThan) cleanup(folder, *cleanOlderThan, now);
    const std::string when = stamp(now);

    for (const ImageType& type : imageTypes()) {
        QByteArray bytes = board.data(QString::fromUtf8(type.mimeType.data(), type.mimeType.size()));
        if (bytes.isEmpty()) continue;
        if (bytes.size() > maxImageBytes) throw FileError(KestCore::L10n::t("file.tooLarge"), EFBIG);
        std::string ext(type.ext);
        std::string image = bytes.toStdString();
        bytes.clear();
        if (ext == "tiff") {
            if (std::optional<std::string> png = pngFromTIFF(image, folder)) {
                image = std::move(*png);
                ext = "png";
            }
        }
        return SavedImage{placeNew(folder, "Clipboard " + when + "." + ext, image)};
    }

    if (const std::optional<QString> text = board.text(); text && !text->isEmpty()) {
        // Must outlive the call below, which is given only a view of these bytes.
        const QByteArray utf8 = text->toUtf8();
        return SavedText{placeNew(folder, KestCore::L10n::t("clipboard.text") + " " + when + ".txt",
                                  std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))};
    }
    throw ClipboardError(ClipboardError::Kind::empty);
}

void cleanup(const fs::path& folder, double olderThan, std::chrono::system_clock::time_point now) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // Old entries are gathered first and removed afterwards, since it is unspecified whether a
    // running directory iteration notices removals.
    std::vector<fs::path> old;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        // lstat takes the age of a link itself, not of its target. An entry that has vanished
        // since it was listed is skipped.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // With olderThan at 3600, an entry 3601 seconds old goes and one of exactly 3600 stays. A
        // time in the future gives a negative age and stays too. A folder is judged by its own
        // time, not by that of its contents.
        if (std::chrono::duration<double>(now - modified).count() > olderThan) old.push_back(it->path());
    }
    for (const fs::path& entry : old) {
        std::error_code failed;
        // Takes folders with all they contain, but removes a link without following it. An entry
        // that cannot be removed is passed over, so the rest still go.
        fs::remove_all(entry, failed);
    }
}

std::vector<std::filesystem::path> urls(const Content& content) {
    if (const Files* listed = std::get_if<Files>(&content)) return listed->files;
    if (const SavedImage* image = std::get_if<SavedImage>(&content)) return {image->file};
    // Whatever is neither of the two above has to be SavedText; std::get throws
    // std::bad_variant_access for anything else.
    return {std::get<SavedText>(content).file};
}

} // namespace Kestrand::ClipboardSource
