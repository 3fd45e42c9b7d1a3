#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The straight lines of an ASCII DXF drawing or a G-code program as a
// one-line SVG outline.
namespace KestCore::Drawings {

inline constexpr std::uint64_t inputLimit = 32'000'000;

struct Line {
    Point from, to;
    bool operator==(const Line&) const = default;
};

// The LINE entities of DXF group-code pairs, in file order; malformed pairs are skipped.
std::vector<Line> dxf(std::string_view text);
// The linear cutting moves (G1) of a program, in order; unknown words are skipped.
std::vector<Line> gcode(std::string_view text);

// One program line's words: a letter A to Z, blanks, then a decimal number
// (optional sign, digits with an optional point, or a point and digits).
// `at` of each word is its letter's offset. The text is taken as upper case.
struct Word {
    char letter;
    double value;
    std::size_t at, length;
};
std::vector<Word> words(std::string_view line);

// The SVG of the lines; WorkError when there are none or they spread too far.
std::string svg(const std::vector<Line>& lines);

// "gcode-svg" reads G-code, any other id DXF.
void run(std::string_view id, const fs::path& input, const fs::path& output);

} // namespace KestCore::Drawings
