#pragma once
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/ToolKit/Metadata/MetadataDocument.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A photo's metadata between the file and the field model, through the image
// module's metadata layer. Every function works on its arguments only and may
// run on any thread; write blocks while it works.
namespace KestCore::MetadataIO {

namespace fs = std::filesystem;

inline constexpr const char* unreadableText = "이 파일의 메타데이터를 읽을 수 없어요. 손상되었거나 사진이 아닌 파일이에요.";
inline constexpr const char* inPlaceNeedsCopyText =
    "이 형식은 화질 손실 없이 원본에 저장할 수 없어요. \"사본으로\"를 골라 저장하세요.";
inline constexpr const char* severalImagesText = "여러 장이 든 이미지라 메타데이터만 바꿔 저장할 수 없어요.";
inline constexpr const char* formatNotWritableText = "이 형식으로는 메타데이터를 저장할 수 없어요.";
inline constexpr const char* notSavedText = "메타데이터를 저장하지 못했어요.";
// The text key for a photo that may not be written: its copy is offered instead.
inline constexpr const char* readOnlyFileText = "tool.metadata.readOnlyFile";

// One value as the field list shows it.
std::pair<std::string, MetadataField::Kind> display(const ToolPictures::MetadataValue& value);

// The file's fields sorted by group, then by key in natural order; nothing
// when the file is no readable picture.
std::optional<std::vector<MetadataField>> read(const fs::path& file);

// Whether write keeps the picture's bytes for this file (JPEG, PNG, TIFF;
// HEIC, HEIF and AVIF where exiftool is installed).
bool writable(const fs::path& file);

// The hidden name a save or a clean makes its result under beside where it
// goes: "." + UUID + "." + extension. While one lives, sweep() in this
// process leaves that name alone; its file is removed with it unless it was
// moved away.
class HiddenName {
public:
    HiddenName(const fs::path& folder, const std::string& ext);
    ~HiddenName();
    HiddenName(const HiddenName&) = delete;
    HiddenName& operator=(const HiddenName&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Removes the hidden copies that a killed save or clean left in `folder`
// (regular files under a HiddenName's form that no live one holds); how many.
std::size_t sweep(const fs::path& folder);

// Called after the result is made and before it is placed (tests make a file at the name there).
using BeforePlacing = std::function<void()>;

// Writes the document's changes into `destination`: `source` itself saves in
// place (a symbolic link's target is replaced, keeping mode, owner where
// allowed and the user and ACL attributes), any other path is a copy that
// never replaces a file and takes the next " (n)" name when its own was
// taken. The picture's bytes are copied as stored, and on disk before they
// replace anything. A file its owner may not write is never saved in place
// (readOnlyFileText). Answers where the result
// went. Fails with ToolError (the texts above, or a value an item cannot
// hold) or FileError of the final rename; the source and the folder are then
// as they were.
fs::path write(const MetadataDocument& doc, const fs::path& source, const fs::path& destination,
               const BeforePlacing& beforePlacing = {});

} // namespace KestCore::MetadataIO
