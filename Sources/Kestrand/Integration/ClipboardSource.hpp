#pragma once
#include <chrono>
#include <filesystem>
#include "KestCore/Platform/Base/UserError.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QMimeData;

namespace Kestrand::ClipboardSource {

// What a read found: the files that were listed, or the one file it wrote.
struct Files {
    std::vector<std::filesystem::path> files;
    bool operator==(const Files&) const = default;
};
struct SavedImage {
    std::filesystem::path file;
    bool operator==(const SavedImage&) const = default;
};
struct SavedText {
    std::filesystem::path file;
    bool operator==(const SavedText&) const = default;
};
using Content = std::variant<Files, SavedImage, SavedText>;

// Nothing usable was there; its text is "clipboard.empty".
class ClipboardError : public KestCore::UserError {
public:
    enum class Kind { empty };
    explicit ClipboardError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The image types a clipboard or a drop is searched for, in the order of
// preference, with the extension a saved one gets.
struct ImageType {
    std::string_view mimeType;
    std::string_view ext;
};
const std::vector<ImageType>& imageTypes();

// The stamp of generated names: "yyyy-MM-dd HH.mm.ss" in local time, ASCII digits.
std::string stamp(std::chrono::system_clock::time_point time);

// TIFF bytes as PNG through the image layer (its pixel limits hold); nothing
// when they do not decode. `scratch` is a folder for the one temporary file.
std::optional<std::string> pngFromTIFF(std::string_view tiff, const std::filesystem::path& scratch);

// Places `bytes` in `folder` under `name`, or the first free form of it
// ("name (2).ext" ...): written whole under a hidden name first, then moved
// into place without ever replacing a file, so that a writer taking the name
// meanwhile only moves this one to the next free name. Returns where it went.
// Fails with FileError.
std::filesystem::path placeNew(const std::filesystem::path& folder, const std::string& name, std::string_view bytes);

// The clipboard's contents as files: the local files it lists (nothing is
// written then); else the first image type with data, saved as "Clipboard
// <stamp>.<ext>" (TIFF as PNG when it decodes); else its text, when not empty,
// saved as "<clipboard.text> <stamp>.txt". Files go into `folder`, which is
// made; with `cleanOlderThan`, its entries older than that many seconds go
// first. Throws FileError (the folder, the write, an image over 500,000,000
// bytes: "file.tooLarge") or ClipboardError (nothing usable).
Content read(const QMimeData& data, const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
             std::optional<double> cleanOlderThan = std::nullopt);

// Removes the folder's direct entries (a subfolder whole) last modified more
// than `olderThan` seconds before `now`. Never throws; what cannot be read or
// removed is left.
void cleanup(const std::filesystem::path& folder, double olderThan, std::chrono::system_clock::time_point now);

// The listed files, or the one saved file.
std::vector<std::filesystem::path> urls(const Content& content);

} // namespace Kestrand::ClipboardSource
