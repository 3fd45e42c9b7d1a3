/*
 * Grows, marks and flattens the attributed paragraphs that rich-text readers hand on. append
 * builds a paragraph run by run, prependListMarker puts a marker framed by two tabs in front of
 * it, and docCellText strips that frame again when a cell is reduced to plain text. The tabs are
 * thus a contract between the last two: changing the frame in one breaks the other. docListMarker
 * supplies what stands between them.
 */
#include "KestCore/Engines/Docs/Core/DocAttributed.hpp"

#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace KestCore {

// Compares everything but the text. append merges runs on this answer, so an attribute left out
// here would be lost whenever two runs differ in it alone.
bool DocAttributedRun::sameAttributes(const DocAttributedRun& other) const {
    return pointSize == other.pointSize && bold == other.bold && italic == other.italic &&
           monospace == other.monospace && link == other.link && attachment == other.attachment;
}

std::string DocAttributedParagraph::text() const {
    std::string out;
    for (const DocAttributedRun& run : runs) out += run.text;
    return out;
}

void DocAttributedParagraph::append(std::string text, const DocAttributedRun& attributes) {
    if (text.empty()) return;
    // Each attachment stays a run of its own, as its character carries the file.
    if (!runs.empty() && !attributes.attachment && runs.back().sameAttributes(attributes)) {
        runs.back().text += text;
        return;
    }
    // Only the formatting of `attributes` counts; whatever text it carries is replaced.
    DocAttributedRun run = attributes;
    run.text = std::move(text);
    runs.push_back(std::move(run));
}

std::string docCellText(const std::vector<DocAttributedParagraph>& paragraphs) {
    std::vector<std::string> lines;
    for (const DocAttributedParagraph& paragraph : paragraphs) {
        if (paragraph.table) {
            for (const std::vector<std::string>& cells : paragraph.table->rows) lines.push_back(joined(cells, " | "));
            continue;
        }
        std::string line;
        for (const DocAttributedRun& run : paragraph.runs)
            if (!run.attachment) line += run.text;
        // Only list paragraphs lose a marker; a tab at the start of ordinary text stays. In
        // "\t3.\tMilk" the search starts past the opening tab, finds the second at index 3 and
        // erases four characters, leaving "Milk". Without a second tab the line is kept whole.
        if (paragraph.lists && line.starts_with('\t')) {
            const std::size_t end = line.find('\t', 1);
            if (end != std::string::npos) line.erase(0, end + 1);
        }
        lines.push_back(replacedAll(line, "\u2028", "\n"));
    }
    return Unicode::trimWhitespace(joined(lines, "\n"));
}

namespace {

// Counts in base 26 without a zero digit, hence the n - 1 in both places. For 28 with 'a': 27 % 26
// gives 'b', n becomes 1 and gives 'a' in front, so "ab". A number below 1 yields an empty string.
std::string letters(int number, char first) {
    std::string out;
    for (int n = number; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>(first + (n - 1) % 26));
    return out;
}

// Takes the largest value that still fits, over and over. The subtractive pairs must stand before
// the smaller values: 1994 gives m, cm, xc, iv, while without 900 the second step would start with
// "d".
std::string roman(int number, bool upper) {
    static const std::array<std::pair<int, const char*>, 13> parts{{{1000, "m"},
                                                                    {900, "cm"},
                                                                    {500, "d"},
                                                                    {400, "cd"},
                                                                    {100, "c"},
                                                                    {90, "xc"},
                                                                    {50, "l"},
                                                                    {40, "xl"},
                                                                    {10, "x"},
                                                                    {9, "ix"},
                                                                    {5, "v"},
                                                                    {4, "iv"},
                                                                    {1, "i"}}};
    std::string out;
    for (auto [value, text] : parts)
        for (; number >= value; number -= value) out += text;
    if (upper)
        for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

std::string docListMarker(const std::string& markerFormat, int number) {
    static const std::array<std::pair<const char*, const char*>, 7> bullets{{{"{disc}", "\u2022"},
                                                                             {"{circle}", "\u25E6"},
                                                                             {"{square}", "\u25AA"},
                                                                             {"{hyphen}", "\u2043"},
                                                                             {"{check}", "\u2713"},
                                                                             {"{diamond}", "\u25C6"},
                                                                             {"{box}", "\u25A1"}}};
    for (auto [format, glyph] : bullets)
        if (markerFormat == format) return glyph;
    // letters and roman return nothing for zero or less, which would leave a bare full stop.
    if (number < 1) number = 1;
    std::string text;
    if (markerFormat == "{lower-alpha}" || markerFormat == "{lower-latin}") text = letters(number, 'a');
    else if (markerFormat == "{upper-alpha}" || markerFormat == "{upper-latin}") text = letters(number, 'A');
    else if (markerFormat == "{lower-roman}" && number < 4000) text = roman(number, false);
    else if (markerFormat == "{upper-roman}" && number < 4000) text = roman(number, true);
    else text = std::to_string(number);
    return text + ".";
}

// Leaves paragraph.lists alone. docCellText strips the marker only when that is set, so the caller
// has to set it as well.
void prependListMarker(DocAttributedParagraph& paragraph, const std::string& markerFormat, int number) {
    std::string marker(1, '\t');
    marker += docListMarker(markerFormat, number);
    marker += '\t';
    auto& runs = paragraph.runs;
    auto first = std::find_if(runs.begin(), runs.end(), [](const DocAttributedRun& r) { return !r.attachment; });
    if (first == runs.begin()) {
        first->text.insert(0, marker);
        return;
    }
    // An attachment leads here. If no text run exists at all, the front attachment lends its
    // attributes, and its flag is cleared so that the marker counts as text.
    DocAttributedRun run = first == runs.end() ? runs.front() : *first;
    run.attachment = false;
    run.text = std::move(marker);
    runs.insert(runs.begin(), std::move(run));
}

} // namespace KestCore
