#pragma once
#include "KestCore/Kernel/Model/FormatID.hpp"
#include "KestCore/Kernel/Model/FormatSet.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// What an edge (and a preset) does: an ordinary change of format, or one of
// the special operations that the planner places on a route by its own rules.
enum class EdgeMode { convert, ocr, caption, translate, metadata, upscale, frames, motionPhoto, livePhoto };

template <> struct RawEnum<EdgeMode> {
    static constexpr auto cases = rawCases<EdgeMode>({
        {EdgeMode::convert, "convert"},
        {EdgeMode::ocr, "ocr"},
        {EdgeMode::caption, "caption"},
        {EdgeMode::translate, "translate"},
        {EdgeMode::metadata, "metadata"},
        {EdgeMode::upscale, "upscale"},
        {EdgeMode::frames, "frames"},
        {EdgeMode::motionPhoto, "motionPhoto"},
        {EdgeMode::livePhoto, "livePhoto"},
    });
};

namespace EdgeModes {
// The nine modes in their fixed order.
constexpr auto all() { return allCases<EdgeMode>(); }
constexpr std::string_view raw(EdgeMode mode) { return rawValue(mode); }
constexpr std::optional<EdgeMode> fromRaw(std::string_view raw) { return fromRawValue<EdgeMode>(raw); }
Json toJson(EdgeMode mode);
// Fails with JsonError on a text outside the nine raw values.
EdgeMode fromJson(const Json& value, const std::string& path);
} // namespace EdgeModes

// One conversion an engine offers. Never stored in files.
struct ConversionEdge {
    FormatID from;
    FormatID to; // FormatID::folder: the result is a folder
    int cost = 0;
    EdgeMode mode = EdgeMode::convert;
    // Only as the whole route: first hop, and nothing after it.
    bool directOnly = false;
    // Absent: no condition; true: only when the route's source file is a
    // raster image; false: only when it is not.
    std::optional<bool> imageSources;
    // Absent: no condition; present: only when the route's source format is
    // in the set (an empty set never admits).
    std::optional<FormatSet> originals;

    bool operator==(const ConversionEdge&) const = default;

    // Every source against every target in list order; a convert pair whose
    // two sides are equal is left out, other modes keep it.
    static std::vector<ConversionEdge> matrix(const std::vector<FormatID>& sources,
                                              const std::vector<FormatID>& targets, int cost,
                                              EdgeMode mode = EdgeMode::convert, bool directOnly = false,
                                              std::optional<bool> imageSources = std::nullopt);
    // The edges without repeats (equal in every field), the first of each
    // kept, in their order.
    static std::vector<ConversionEdge> distinct(std::vector<ConversionEdge> edges);
};

} // namespace KestCore

template <> struct std::hash<KestCore::ConversionEdge> {
    std::size_t operator()(const KestCore::ConversionEdge& edge) const noexcept;
};
