#pragma once
#include "KestCore/Kernel/Model/FormatID.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KestCore {

enum class FormatFamily {
    image,
    vector,
    pdf,
    document,
    hwp,
    spreadsheet,
    presentation,
    text,
    ebook,
    video,
    audio,
    archive,
    cad,
    font,
    subtitle,
    data,
    model3d,
    geo,
    folder
};

struct FormatFamilyInfo {
    FormatFamily family;
    std::string_view raw;
    std::string_view koreanName;
    std::string_view symbol;
};

namespace FormatFamilies {
// The 19 families in their fixed order.
const std::array<FormatFamilyInfo, 19>& all();
const FormatFamilyInfo& info(FormatFamily family);
std::string_view raw(FormatFamily family);
std::optional<FormatFamily> fromRaw(std::string_view raw);
Json toJson(FormatFamily family);
// Fails with JsonError on a text outside the 19 raw values.
FormatFamily fromJson(const Json& value, const std::string& path);
} // namespace FormatFamilies

struct FormatInfo {
    FormatID id;
    FormatFamily family = FormatFamily::image;
    std::vector<std::string> extensions; // own name first, then aliases, as written
    bool readOnly = false;
    bool cameraRaw = false;
    bool package = false;

    std::string label() const; // id in upper case
    bool operator==(const FormatInfo&) const = default;
};

class FormatRegistry {
public:
    FormatRegistry();
    explicit FormatRegistry(std::vector<FormatInfo> formats);

    // The built-in table of 361 formats plus the folder entry; made once, on first ask.
    static const std::vector<FormatInfo>& builtIn();
    // The one registry the process uses; immutable, safe from several threads.
    // Its lookups read constant tables made at compile time.
    static const FormatRegistry& shared();
    // Parses one family's table string ("jpg|jpeg png !astc …").
    static std::vector<FormatInfo> family(FormatFamily family, std::string_view text, bool raw = false);

    // These three are made on their first ask.
    const std::vector<FormatInfo>& formats() const;
    const std::unordered_map<FormatID, FormatInfo>& byID() const;
    const std::unordered_map<std::string, FormatID>& byExtension() const;

    const FormatInfo* info(const FormatID& id) const;
    std::optional<FormatFamily> familyOf(const FormatID& id) const;
    bool isKnown(const FormatID& id) const;
    bool isRasterImage(const FormatID& id) const;
    // Archives of page pictures: cbz, cbr, cb7, cbt.
    static bool isComicBook(const FormatID& id);
    bool isReadOnly(const FormatID& id) const;
    std::optional<FormatID> canonical(std::string_view text) const;
    FormatID normalize(std::string_view text) const;
    std::vector<FormatID> formatsIn(FormatFamily family) const;
    std::vector<FormatID> cameraRaw() const;
    // One file-system query; a path that cannot be examined counts as missing.
    std::optional<FormatID> formatFor(const std::filesystem::path& path) const;
    std::optional<std::vector<FormatID>> formatsFor(const std::vector<std::filesystem::path>& paths) const;

    // Only ids of [a-z0-9+_-] with inner dots may become part of a file name.
    static bool isSafeExtension(std::string_view id);

    // One format as the lookups see it; the texts are views into the table.
    // Public only so that the built-in table can be made at compile time.
    struct Row {
        std::string_view id;
        FormatFamily family = FormatFamily::image;
        bool readOnly = false;
        bool cameraRaw = false;
        bool package = false;
        std::uint32_t firstName = 0;
        std::uint32_t nameCount = 0;
    };
    // Names and ids are found through open-addressing slots: each holds an
    // index plus one (0 is empty), and the first row of a repeated text keeps it.
    struct Tables {
        std::span<const Row> rows;
        std::span<const std::string_view> names; // each row's names, rows in order
        std::span<const std::uint32_t> nameRows; // the row of each name
        std::span<const std::uint32_t> nameSlots;
        std::span<const std::uint32_t> idSlots;
    };

private:
    struct Owned;
    struct Maps;
    explicit FormatRegistry(Tables tables);
    const Row* row(std::string_view id) const;
    const Row* rowNamed(std::string_view name) const;

    Tables tables_;
    std::shared_ptr<const Owned> owned_; // what a registry made from a list holds; null for the built-in one
    std::shared_ptr<Maps> maps_;
};

} // namespace KestCore
