#pragma once
#include "KestCore/Engines/Visual/Modules/MetadataValues.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// Declaration order is the order of groups in the field list and in the
// property dictionary.
enum class MetadataGroup { exif, gps, tiff, iptc, xmp, other };

inline constexpr std::array<MetadataGroup, 6> allMetadataGroups{MetadataGroup::exif, MetadataGroup::gps,
                                                                MetadataGroup::tiff, MetadataGroup::iptc,
                                                                MetadataGroup::xmp,  MetadataGroup::other};

// "Exif", "GPS", "TIFF", "IPTC", "XMP", "기타": the first part of a field id.
std::string_view rawValue(MetadataGroup group);
// Nothing for an unknown raw value (compared exactly).
std::optional<MetadataGroup> metadataGroupNamed(std::string_view raw);

struct MetadataField {
    enum class Kind { text, number, list };

    MetadataGroup group = MetadataGroup::exif;
    std::string key;
    std::string value;
    Kind kind = Kind::text;

    // "Group.key", compared exactly.
    std::string id() const;
    // The value converted by kind; a text that does not parse stays the stored text.
    MetadataTyped typedValue() const;

    bool operator==(const MetadataField&) const = default;
};

namespace MetadataNumbers {
// A decimal number in the C locale, the whole text consumed; "inf" and "nan"
// count, hexadecimal and a leading white-space or NUL character do not.
std::optional<double> parse(std::string_view text);
// The number as a whole number when it is one below 1e15 in magnitude, else as it is.
MetadataScalar typed(double number);
} // namespace MetadataNumbers

} // namespace KestCore
