/*
 * Works out the settings of a merge: paper size from the locale variables, canvas colour from
 * text, image and canvas sizes, and the order of the inputs. The paper functions form a chain,
 * with userPaperSize passing the result of paperTerritory to paperSize, while background relies on
 * parseColor and canvas clamps its spacing through gap. No state is kept between calls.
 */
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/HexChannels.hpp"

#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace KestCore::MergeRules {

namespace {

// "en_US.UTF-8@euro" → "US"; "C.UTF-8" and "POSIX" have none.
std::string territoryOf(std::string_view locale) {
    std::size_t cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    // Searched only after the cut, so an underscore in the encoding or modifier is not taken for
    // the one before the territory.
    std::size_t sep = locale.find('_');
    if (sep == std::string_view::npos) return {};
    std::string territory;
    // Folds ASCII letters by hand, independent of the process locale, so "en_us" also gives the
    // "US" that paperSize matches.
    for (char c : locale.substr(sep + 1)) territory += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return territory;
}

} // namespace

std::string paperTerritory(const std::function<const char*(const char*)>& getenv) {
    // The first variable that is set decides, as it does for the C library's LC_PAPER category.
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = getenv ? getenv(name) : std::getenv(name);
        // An empty value counts as unset and the search goes on. A set value ends it even without
        // a territory: LC_ALL=C with LANG=en_US gives an empty string.
        if (value && *value) return territoryOf(value);
    }
    return {};
}

PaperSize paperSize(std::string_view territory) {
    // The match is exact and upper case; an empty or unlisted territory gets A4.
    return territory == "US" || territory == "CA" || territory == "MX" || territory == "PH" ? letter : a4;
}

PaperSize userPaperSize() { return paperSize(paperTerritory()); }

std::optional<RGBColor> parseColor(std::string_view text) {
    // The length includes the '#', so 9 is the form with eight digits, refused because RGBColor
    // has no place for alpha.
    if (text.empty() || text[0] != '#' || text.size() == 9) return std::nullopt;
    auto rgba = hexChannels(text.substr(1));
    if (!rgba) return std::nullopt;
    return RGBColor{(*rgba)[0], (*rgba)[1], (*rgba)[2]};
}

RGBColor background(const std::optional<std::string>& text) {
    if (!text) return {};
    return parseColor(*text).value_or(RGBColor{});
}

int gap(int gap) { return std::max(gap, 0); }

MergeCanvas canvas(const MergeOptions& options, const std::vector<PixelSize>& images) {
    MergeCanvas out;
    bool vertical = options.layout == MergeLayout::vertical;
    std::int64_t across = 0; // the side shared by all: width when stacked, height side by side
    for (const PixelSize& s : images) across = std::max(across, vertical ? s.width : s.height);
    std::int64_t along = 0;
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    for (const PixelSize& s : images) {
        PixelSize drawn = s;
        // Scales each image to the largest shared side, keeping its ratio. Stacking 100x50 and
        // 200x80 gives across = 200, so the first is drawn 200x100, the second stays, and along
        // reaches 180. An image with a zero side keeps its size, as scaling could divide by zero.
        if (options.sameWidth && s.width > 0 && s.height > 0) {
            if (vertical) drawn = {across, ImageRules::roundHalfAway(static_cast<double>(s.height) * across / s.width)};
            else drawn = {ImageRules::roundHalfAway(static_cast<double>(s.width) * across / s.height), across};
        }
        along = std::min(limit, along + (vertical ? drawn.height : drawn.width));
        out.sizes.push_back(drawn);
    }
    // Gaps lie only between images: two images with a gap of 10 turn 180 into 190. The factors are
    // widened first because their product may not fit an int.
    if (images.size() > 1)
        along = std::min(limit, along + static_cast<std::int64_t>(gap(options.gap)) *
                                            static_cast<std::int64_t>(images.size() - 1));
    out.canvas = vertical ? PixelSize{across, along} : PixelSize{along, across};
    ImageRules::checkPixelCount(out.canvas);
    return out;
}

std::vector<std::filesystem::path>
order(MergeSort sort, std::vector<std::filesystem::path> inputs,
      const std::function<std::optional<FileDate>(const std::filesystem::path&)>& modified) {
    switch (sort) {
    case MergeSort::asGiven: break;
    case MergeSort::name:
        std::stable_sort(inputs.begin(), inputs.end(), [](const auto& a, const auto& b) {
            return NaturalOrder::less(a.filename().string(), b.filename().string());
        });
        break;
    case MergeSort::date: {
        auto read = [&](const std::filesystem::path& p) -> std::optional<FileDate> {
            if (modified) return modified(p);
            // The error_code overload reports failure instead of throwing, so one unreadable file
            // does not abort the merge order.
            std::error_code error;
            auto t = std::filesystem::last_write_time(p, error);
            if (error) return std::nullopt;
            return t;
        };
        std::vector<std::pair<std::optional<FileDate>, std::filesystem::path>> dated;
        // Each date is read once, before sorting, so the comparison stays consistent if a file
        // changes meanwhile. std::move is only a cast here; the path is still intact when read
        // uses it.
        for (auto& p : inputs) dated.emplace_back(read(p), std::move(p));
        // nullopt orders before every date.
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        inputs.clear();
        for (auto& [date, p] : dated) inputs.push_back(std::move(p));
        break;
    }
    }
    return inputs;
}

} // namespace KestCore::MergeRules

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(MetadataEdit)
KEST_DEFINE_OPTION_RECORD(MetadataOptions)
KEST_DEFINE_OPTION_RECORD(MergeOptions)

} // namespace KestCore
