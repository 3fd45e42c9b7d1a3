/*
 * Turns DXF or G-code text into line segments and draws them as one SVG path. Both readers keep
 * state across lines: the DXF one gathers an entity's values until the next entity starts, the
 * G-code one tracks position, unit and positioning mode. Their segments share one form, so svg
 * needs no knowledge of the source; it measures the extent first, then shifts and flips each point
 * into the view box.
 */
#include "KestCore/Recipes/Data/Drawings.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextLines.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Recipes/Data/DataFiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace KestCore::Drawings {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The byte length of the Unicode white-space character at `at`, or 0.
std::size_t whiteAt(std::string_view text, std::size_t at) {
    // Reads text[at] unchecked, so callers must pass an offset inside the text.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c < 0x80) return 0;
    const auto [scalar, length] = Unicode::scalarAt(text, at);
    const bool white = scalar == 0x85 || scalar == 0xA0 || scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) ||
                       scalar == 0x2028 || scalar == 0x2029 || scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
    return white ? length : 0;
}

// The length of the number at `at`: [-+]?(digits(.digits*)?|.digits+), or 0.
std::size_t numberAt(std::string_view text, std::size_t at) {
    // For example "-12.5mm" gives 5, "5." gives 2 and "+.5" gives 3, while "-" or "." alone gives
    // 0. An offset at the very end is allowed and gives 0.
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && digit(text[i])) ++i;
    if (i > start) {
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && digit(text[i])) ++i;
        }
        return i - at;
    }
    if (i < text.size() && text[i] == '.' && i + 1 < text.size() && digit(text[i + 1])) {
        i += 2;
        while (i < text.size() && digit(text[i])) ++i;
        return i - at;
    }
    return 0;
}

// Strips ASCII blanks only and returns a view into the same text, which must outlive it.
std::string_view trimmed(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// Finds letter and number pairs from left to right without allocating. "G1 X10.5Y-3" yields G 1 at
// offset 0, X 10.5 at 3 and Y -3 at 8, with lengths 2, 5 and 3.
template <class Visit> void scanWords(std::string_view line, Visit&& visit) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const char letter = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (letter < 'A' || letter > 'Z') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < line.size()) {
            const std::size_t white = whiteAt(line, j);
            if (!white) break;
            j += white;
        }
        const std::size_t length = numberAt(line, j);
        if (!length) {
            // Steps past the letter alone, so the next character can still start a word: "AX5"
            // yields X 5.
            ++i;
            continue;
        }
        // The scanned form is what the parser takes, "1." and ".5" included.
        const auto value = Numbers::parseDouble(line.substr(j, length));
        visit(Word{letter, value.value_or(0), i, j + length - i});
        i = j + length;
    }
}

} // namespace

std::vector<Word> words(std::string_view line) {
    std::vector<Word> out;
    scanWords(line, [&](const Word& word) { out.push_back(word); });
    return out;
}

// Lines alternate between a group code and its value; `code` holds the code while its value is
// awaited. Codes 10 and 20 give a line's start, 11 and 21 its end.
std::vector<Line> dxf(std::string_view text) {
    std::vector<Line> lines;
    std::string type;
    std::map<std::string, double, std::less<>> values;
    // An entity is complete only when the next one begins or the text ends, so its segment is
    // added then. A LINE lacking one of the four coordinates adds nothing.
    const auto flush = [&] {
        if (type != "LINE") return;
        const auto x1 = values.find("10"), y1 = values.find("20"), x2 = values.find("11"), y2 = values.find("21");
        if (x1 == values.end() || y1 == values.end() || x2 == values.end() || y2 == values.end()) return;
        lines.push_back({{x1->second, y1->second}, {x2->second, y2->second}});
    };
    std::optional<std::string> code;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimmed(text.substr(start, end - start));
        // Declared outside the branch because `line` may view it for the rest of the pass.
        std::string wide;
        if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            wide = Unicode::trimWhitespace(line);
            line = wide;
        }
        // After a last line without a newline, start is one past the size, which ends the loop.
        start = end + 1;
        if (!code) {
            code = std::string(line);
            continue;
        }
        if (*code == "0") {
            flush();
            type = std::string(line);
            // Keeps coordinates of the finished entity from completing the next one.
            values.clear();
        } else if (const auto number = Numbers::parseDouble(line)) {
            values[*code] = *number;
        }
        code.reset();
    }
    // The last entity may have no group code 0 after it to trigger the flush.
    flush();
    return lines;
}

std::vector<Line> gcode(std::string_view text) {
    std::vector<Line> lines;
    Point at;
    bool absolute = true;
    double scale = 1;
    TextLines::forEach(text, [&](std::string_view line) {
        // Cuts the line at its first ";" or "("; without either, find_first_of gives npos and the
        // whole line stays.
        line = line.substr(0, line.find_first_of(";("));
        // One slot per letter, so the order of words on a line does not matter.
        std::array<std::optional<double>, 26> word;
        scanWords(line, [&](const Word& w) { word[static_cast<std::size_t>(w.letter - 'A')] = w.value; });
        const auto& g = word['G' - 'A'];
        if (!g) return;
        if (*g == 90) absolute = true;
        else if (*g == 91) absolute = false;
        else if (*g == 20) scale = 25.4;
        else if (*g == 21) scale = 1;
        else if (*g == 0 || *g == 1 || *g == 92) {
            // From x = 10 in millimetres, X2 leads to 2 in absolute mode and to 12 in relative
            // mode. G92 states the current position outright, so it ignores the mode. An axis that
            // is not named keeps its value.
            const bool fromZero = absolute || *g == 92;
            Point next = at;
            if (const auto& x = word['X' - 'A']) next.x = (fromZero ? 0 : at.x) + scale * *x;
            if (const auto& y = word['Y' - 'A']) next.y = (fromZero ? 0 : at.y) + scale * *y;
            // G0 and G92 change the position without drawing, so the next G1 starts from there.
            if (*g == 1) lines.push_back({at, next});
            at = next;
        }
    });
    return lines;
}

std::string svg(const std::vector<Line>& lines) {
    if (lines.empty()) throw WorkError("표시할 직선 경로가 없어요.");
    double minX = lines[0].from.x, maxX = minX, minY = lines[0].from.y, maxY = minY;
    for (const Line& line : lines)
        for (const Point& p : {line.from, line.to}) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
    double width = maxX - minX, height = maxY - minY;
    // A purely horizontal or vertical drawing has no extent on one axis; at least 1 keeps the view
    // box from collapsing.
    if (width <= 1) width = 1;
    if (height <= 1) height = 1;
    const double size = std::max(width, height);
    if (!std::isfinite(width) || !std::isfinite(height) || size >= 1e12) throw WorkError("도면 범위가 너무 커요.");
    // Margin and stroke follow the longer side: a 100 by 40 drawing gets a margin of 2.5, the view
    // box "-2.5 -2.5 105 45" and a stroke width of 0.2.
    const double margin = size * 0.025;
    using Numbers::dataText;
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + dataText(-margin) + ' ' +
                      dataText(-margin) + ' ' + dataText(width + 2 * margin) + ' ' + dataText(height + 2 * margin) +
                      "\"><path d=\"";
    for (const Line& line : lines) {
        out += 'M';
        out += dataText(line.from.x - minX);
        out += ',';
        // SVG's y axis points down, so y is measured from the top: with maxY 40, a point at y 40
        // lands on 0 and one at y 0 on 40.
        out += dataText(maxY - line.from.y);
        out += 'L';
        out += dataText(line.to.x - minX);
        out += ',';
        out += dataText(maxY - line.to.y);
    }
    out += "\" fill=\"none\" stroke=\"#182c30\" stroke-width=\"" + dataText(size / 500) +
           "\" stroke-linecap=\"round\"/></svg>";
    return out;
}

void run(std::string_view id, const fs::path& input, const fs::path& output) {
    // Input that is too large or not UTF-8 throws here, and a drawing without lines throws in svg,
    // so the output is written only on success.
    const std::string text = DataFiles::readText(input, inputLimit, "32MB 이하 파일을 선택하세요.");
    DataFiles::write(output, svg(id == "gcode-svg" ? gcode(text) : dxf(text)));
}

} // namespace KestCore::Drawings
