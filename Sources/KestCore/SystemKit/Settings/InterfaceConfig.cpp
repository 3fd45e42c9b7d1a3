/*
 * Converts the interface record to and from JSON and answers two questions about it: how many
 * entries a layout holds and whether a fixed surface is shown. One field table drives both
 * encoding and decoding, so the two directions cannot drift apart. Maps with text keys pass
 * through TextMap, which hands each value to the record codec.
 */
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

// A JSON object from text keys to values the record codec knows.
template <class V> struct TextMap {
    static Json encode(const std::map<std::string, V>& map) {
        Json out = Json::object();
        for (const auto& [key, value] : map) out[key] = Record::Detail::encodeValue(value);
        return out;
    }
    static std::map<std::string, V> decode(const Json& value, const std::string& path) {
        if (!value.is_object()) throw JsonError("expected an object", path);
        std::map<std::string, V> out;
        // The key is added to the path so an error names the exact entry: path "byType" with key
        // "pdf" reports "byType.pdf".
        for (const auto& [key, item] : value.items())
            out.emplace(key, Record::Detail::decodeValue<V>(item, path + "." + key, Record::Wording::reader));
        return out;
    }
};

// A field added to the record is neither saved nor loaded until it is listed here.
constexpr auto fields() {
    using R = InterfaceConfig;
    using namespace Record;
    return std::tuple{
        required("layout", &R::layout),
        optional("notchPrimary", &R::notchPrimary),
        required("accent", &R::accent),
        required("scale", &R::scale),
        required("opacity", &R::opacity),
        required("animate", &R::animate),
        required("edgeSide", &R::edgeSide),
        required("enabled", &R::enabled),
        required("favorites", &R::favorites),
        optional("counts", &R::counts).via<TextMap<std::int64_t>>(),
        optional("gridCols", &R::gridCols),
        optional("gridRows", &R::gridRows),
        optional("pinnedByGroup", &R::pinnedByGroup).via<TextMap<std::vector<std::string>>>(),
        required("byType", &R::byType).via<TextMap<MenuKit::CursorLayout>>(),
    };
}

std::int64_t gridSide(std::int64_t value) { return std::clamp<std::int64_t>(value, 1, 4); }

} // namespace

std::optional<std::int64_t> InterfaceConfig::capacity(MenuKit::CursorLayout of) const {
    if (of == MenuKit::CursorLayout::grid) {
        // Grid sides take precedence over counts, and a missing side counts as 3. Columns 5
        // without rows gives 4 * 3 = 12; columns 2 with rows 9 gives 2 * 4 = 8. With neither side
        // set, the grid uses counts like other layouts.
        if (gridCols) return gridSide(*gridCols) * (gridRows ? gridSide(*gridRows) : 3);
        if (gridRows) return gridSide(*gridRows) * 3;
    }
    if (!counts) return std::nullopt;
    auto found = counts->find(std::string(rawValue(of)));
    if (found == counts->end()) return std::nullopt;
    // Returned as stored, without the limits applied to grid sides.
    return found->second;
}

bool InterfaceConfig::shows(FixedSurface surface) const {
    // A primary island is shown even when the enabled set does not list it.
    if (surface == FixedSurface::island && notchPrimary.value_or(false)) return true;
    return enabled.count(std::string(rawValue(surface))) > 0;
}

Json InterfaceConfig::toJson() const {
    // JSON has no number form for NaN or infinity, so encoding stops here with an error naming the
    // field.
    if (!std::isfinite(scale)) throw JsonError("not a finite number", "scale");
    if (!std::isfinite(opacity)) throw JsonError("not a finite number", "opacity");
    return Record::encode(*this, fields());
}

InterfaceConfig InterfaceConfig::fromJson(const Json& value, const std::string& path) {
    return Record::decode<InterfaceConfig>(value, path, fields(), {Record::Mode::strict, Record::Wording::reader});
}

} // namespace KestCore
