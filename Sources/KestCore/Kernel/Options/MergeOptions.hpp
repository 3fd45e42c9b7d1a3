#pragma once
// Metadata and merge option records.
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KestCore {

struct MetadataEdit {
    std::string tag;
    std::optional<std::string> value; // absent removes the tag

    static constexpr auto fields() {
        using R = MetadataEdit;
        using namespace Record;
        return std::tuple{required("tag", &R::tag), optional("value", &R::value)};
    }
    KEST_OPTION_RECORD(MetadataEdit)
};

struct MetadataOptions {
    bool removeAll = false;
    bool removeLocation = false;
    std::vector<MetadataEdit> edits;

    static constexpr auto fields() {
        using R = MetadataOptions;
        using namespace Record;
        return std::tuple{
            required("removeAll", &R::removeAll),
            required("removeLocation", &R::removeLocation),
            required("edits", &R::edits),
        };
    }
    KEST_OPTION_RECORD(MetadataOptions)
};

enum class MergeLayout { vertical, horizontal };
enum class MergeSort { asGiven, name, date };

template <> struct RawEnum<MergeLayout> {
    static constexpr auto cases = rawCases<MergeLayout>({
        {MergeLayout::vertical, "vertical"},
        {MergeLayout::horizontal, "horizontal"},
    });
};
template <> struct RawEnum<MergeSort> {
    static constexpr auto cases = rawCases<MergeSort>({
        {MergeSort::asGiven, "asGiven"},
        {MergeSort::name, "name"},
        {MergeSort::date, "date"},
    });
};

struct MergeOptions {
    MergeSort sort = MergeSort::asGiven;
    MergeLayout layout = MergeLayout::vertical;
    bool sameWidth = true;
    int gap = 0;
    std::optional<std::string> background;
    bool bookmarks = true;
    bool fitPaper = false;

    static constexpr auto fields() {
        using R = MergeOptions;
        using namespace Record;
        return std::tuple{
            required("sort", &R::sort),
            required("layout", &R::layout),
            required("sameWidth", &R::sameWidth),
            required("gap", &R::gap),
            optional("background", &R::background),
            required("bookmarks", &R::bookmarks),
            required("fitPaper", &R::fitPaper),
        };
    }
    KEST_OPTION_RECORD(MergeOptions)
};

struct RGBColor {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
    bool operator==(const RGBColor&) const = default;
};

struct PaperSize {
    double width = 0; // points
    double height = 0;
    bool operator==(const PaperSize&) const = default;
};

struct MergeCanvas {
    PixelSize canvas;
    std::vector<PixelSize> sizes; // each image as drawn, in input order
};

namespace MergeRules {

inline constexpr PaperSize letter{612, 792};
inline constexpr PaperSize a4{595.28, 841.89};

// Territory of the user's paper from the first of LC_ALL, LC_PAPER and LANG that is set
// ("en_US.UTF-8" is "US"; "C.UTF-8" has none).
// `getenv` is injectable for tests.
std::string paperTerritory(const std::function<const char*(const char*)>& getenv = nullptr);
PaperSize paperSize(std::string_view territory);
PaperSize userPaperSize();

// "#RGB" or "#RRGGBB" (either case); nothing when unreadable.
std::optional<RGBColor> parseColor(std::string_view text);
// The canvas colour: white when absent or unreadable.
RGBColor background(const std::optional<std::string>& text);
int gap(int gap); // below 0 counts as 0

// Canvas and image sizes of an image merge (placement is the merge's own); fails with ImageRules::tooLargeMessage
// before anything is drawn when the canvas would exceed the pixel limit.
MergeCanvas canvas(const MergeOptions& options, const std::vector<PixelSize>& images);

// Merge order of the inputs; ties keep the given order. `modified` reads a file's date
// (nothing when unreadable, which counts as older than every date).
using FileDate = std::filesystem::file_time_type;
std::vector<std::filesystem::path>
order(MergeSort sort, std::vector<std::filesystem::path> inputs,
      const std::function<std::optional<FileDate>(const std::filesystem::path&)>& modified = nullptr);

} // namespace MergeRules

} // namespace KestCore
