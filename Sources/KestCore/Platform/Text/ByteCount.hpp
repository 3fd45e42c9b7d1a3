#pragma once
#include <cstdint>
#include <string>

// A file size as people read it: decimal units, whole bytes and kilobytes,
// one decimal for megabytes, two beyond. Only the number and the unit are
// chosen here; the words around them belong to the interface language.
namespace KestCore::ByteCount {

enum class Unit { byte, bytes, kilo, mega, giga, tera };

struct Parts {
    std::string number;
    Unit unit = Unit::bytes;
    bool operator==(const Parts&) const = default;
};

// Rounding that reaches 1000 moves up a unit (999,600 bytes is "1 MB", not
// "1000 KB"); a negative count reads as 0 bytes.
Parts parts(std::int64_t bytes);

} // namespace KestCore::ByteCount
