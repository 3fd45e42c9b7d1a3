/*
 * Names the metadata groups and turns a field's text into a typed value. The group name and key
 * form the id by which fields are found. typedValue() goes by the field's kind and uses
 * MetadataNumbers twice, first to parse the text, then to choose between integer and double. Text
 * that does not parse is kept as text, not rejected.
 */
#include "KestCore/ToolKit/Metadata/MetadataField.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <charconv>
#include <cmath>

namespace KestCore {

namespace {

// Indexed by the enum's number, so the order must follow MetadataGroup. The names are also the
// first part of every id; changing one changes the ids.
constexpr std::array<std::string_view, 6> rawValues{"Exif", "GPS", "TIFF", "IPTC", "XMP", "기타"};

// A variant does not convert to a wider variant by itself, so the value held is taken out and
// wrapped again.
MetadataTyped widened(MetadataScalar scalar) {
    return std::visit([](auto&& value) -> MetadataTyped { return value; }, std::move(scalar));
}

} // namespace

std::string_view rawValue(MetadataGroup group) { return rawValues[static_cast<std::size_t>(group)]; }

std::optional<MetadataGroup> metadataGroupNamed(std::string_view raw) {
    for (const MetadataGroup group : allMetadataGroups)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string MetadataField::id() const { return std::string(rawValue(group)) + "." + key; }

namespace MetadataNumbers {

std::optional<double> parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars skips none of these itself, but the rule is stated for them all.
    if (std::string_view(" \t\n\v\f\r", 6).find(text.front()) != std::string_view::npos || text.front() == '\0')
        return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
    // The whole text must be used up: "1e3" gives 1000, while "12px" stops at the p and gives
    // nothing, as does "1e999", which overflows.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

MetadataScalar typed(double number) {
    // 3.0 becomes the integer 3, 2.5 stays a double. Below 1e15 a double holds whole numbers
    // exactly and the cast cannot overflow.
    if (number == std::round(number) && std::fabs(number) < 1e15) return static_cast<std::int64_t>(number);
    return number;
}

} // namespace MetadataNumbers

MetadataTyped MetadataField::typedValue() const {
    switch (kind) {
    case Kind::text: return value;
    case Kind::number: {
        if (const auto number = MetadataNumbers::parse(Unicode::trimSpaces(value)))
            return widened(MetadataNumbers::typed(*number));
        return value;
    }
    case Kind::list: {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // "1, 2,,3" gives the pieces "1", "2" and "3", as an empty stretch between commas is
        // skipped. The last piece ends at size(), which puts `start` past it and ends the loop.
        while (start <= value.size()) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            if (comma > start) pieces.push_back(Unicode::trimSpaces(std::string_view(value).substr(start, comma - start)));
            start = comma + 1;
        }
        std::vector<MetadataScalar> numbers;
        for (const std::string& piece : pieces) {
            const auto number = MetadataNumbers::parse(piece);
            if (!number) break;
            numbers.push_back(MetadataNumbers::typed(*number));
        }
        std::vector<MetadataScalar> out;
        // Numbers only if every piece is one: "1, 2" gives two integers, "1, a" gives the texts
        // "1" and "a". An empty value gives an empty list.
        if (!pieces.empty() && numbers.size() == pieces.size()) return numbers;
        for (std::string& piece : pieces) out.emplace_back(std::move(piece));
        return out;
    }
    }
    return value;
}

} // namespace KestCore
