/*
 * Rebuilds tables from the places of characters on PDF pages and can turn them into CSV.
 * Characters are paired with their boxes, grouped into lines by vertical centre and split into
 * cells at wide gaps. Cell starts that recur on several lines then become the columns into which
 * each line's cells are sorted. A budget of cells is counted down along the way, and when tables
 * handles several pages they all draw on the same one.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::PdfExtract {

namespace {

// How far apart, in points, two cell starts still belong to one column.
constexpr double columnReach = 8;

double centre(const Glyph& g) { return g.rect.y + g.rect.height / 2; }

// Splits one line at its gaps, measured against the mean glyph width, which is taken as at least
// 2. With a mean of 5, a gap of 7 exceeds 6 and starts a cell, a gap of 3 exceeds 2.25 and adds a
// space, and a gap of 1 just joins. The line must not be empty, as its size is a divisor, and it
// is left sorted by x.
std::vector<Cell> cellsOf(std::vector<const Glyph*>& line) {
    std::stable_sort(line.begin(), line.end(), [](const Glyph* a, const Glyph* b) { return a->rect.x < b->rect.x; });
    double widths = 0;
    for (const Glyph* g : line) widths += g->rect.width;
    const double w = std::max(widths / static_cast<double>(line.size()), 2.0);
    std::vector<Cell> cells;
    const Glyph* before = nullptr;
    for (const Glyph* g : line) {
        const double right = g->rect.x + g->rect.width;
        // Negative when glyphs overlap, which joins them without a space.
        const double gap = before ? g->rect.x - (before->rect.x + before->rect.width) : 0;
        if (!before || gap > 1.2 * w) {
            cells.push_back(Cell{g->ch, g->rect.x, right});
        } else {
            Cell& cell = cells.back();
            if (gap > 0.45 * w) cell.text += ' ';
            cell.text += g->ch;
            // An overlapping glyph can end further left than an earlier one, so the edge never
            // moves back.
            cell.maxX = std::max(cell.maxX, right);
        }
        before = g;
    }
    return cells;
}

} // namespace

// A page whose characters cannot be read yields no glyphs, so it becomes an empty table and the
// other pages still go through.
std::vector<Glyph> glyphs(const PdfDocument& document, int index) {
    try {
        const PdfDocument::Characters characters = document.characters(index);
        return glyphs(characters.text, characters.boxes);
    } catch (const PdfError&) {
        return {};
    }
}

// Walks text and boxes in step, ending when either runs out or at glyphPositionLimit. Skipped
// characters still use up their box; otherwise every later glyph would get the wrong position.
std::vector<Glyph> glyphs(std::string_view text, const std::vector<PdfBox>& boxes) {
    std::vector<Glyph> out;
    const std::size_t n = std::min<std::size_t>(boxes.size(), glyphPositionLimit);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n && at < text.size(); ++i) {
        // poppler gives one box a code point of the page's text, line breaks included.
        const Unicode::ScalarAt scalar = Unicode::scalarAt(text, at);
        // Moves on by at least one byte, so a reported length of 0 cannot stall the walk.
        const std::string_view ch(text.data() + at, std::max<std::size_t>(scalar.length, 1));
        at += ch.size();
        if (Unicode::isWhitespace(scalar.scalar)) continue;
        const PdfBox& box = boxes[i];
        // Zero width is allowed, but height must be positive. A NaN x must not get through,
        // because the later sort by x needs a consistent order.
        if (box.width < 0 || !(box.height > 0) || !std::isfinite(box.x)) continue;
        if (!out.empty()) {
            // Drops a character drawn again at exactly the same place, as some PDFs do to imitate
            // bold. Only the last kept glyph is compared.
            const Glyph& last = out.back();
            if (last.ch == ch && last.rect.x == box.x && last.rect.y == box.y && last.rect.width == box.width &&
                last.rect.height == box.height)
                continue;
        }
        out.push_back(Glyph{std::string(ch), box});
    }
    return out;
}

Rows rows(std::vector<Glyph> glyphs) {
    std::int64_t cellsLeft = tableCellBudget;
    return rows(std::move(glyphs), cellsLeft);
}

Rows rows(std::vector<Glyph> glyphs, std::int64_t& cellsLeft) {
    if (glyphs.empty()) return {};
    // Sorted by address: moving the glyphs themselves costs more than the sort.
    std::vector<const Glyph*> sorted;
    sorted.reserve(glyphs.size());
    for (const Glyph& g : glyphs) sorted.push_back(&g);
    // Highest centre first, which is top to bottom when y grows upwards as in PDF space.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Glyph* a, const Glyph* b) { return centre(*a) > centre(*b); });

    std::vector<std::vector<const Glyph*>> glyphLines;
    for (const Glyph* g : sorted) {
        if (!glyphLines.empty()) {
            const Glyph& last = *glyphLines.back().back();
            // Half the smaller height, but at least 2. Glyphs 12 and 8 high share a line if their
            // centres are less than 4 apart. The comparison is with the glyph added last, so a
            // slightly sloping line stays together.
            const double reach = std::max(0.5 * std::min(g->rect.height, last.rect.height), 2.0);
            if (std::abs(centre(*g) - centre(last)) < reach) {
                glyphLines.back().push_back(g);
                continue;
            }
        }
        glyphLines.push_back({g});
    }
    std::vector<std::vector<Cell>> lines;
    lines.reserve(glyphLines.size());
    for (auto& line : glyphLines) lines.push_back(cellsOf(line));

    std::vector<double> starts;
    std::size_t multi = 0;
    for (const auto& line : lines) {
        // Lines with a single cell, such as headings, have no say in where columns lie.
        if (line.size() < 2) continue;
        ++multi;
        for (const Cell& cell : line) starts.push_back(cell.minX);
    }
    Rows out;
    out.reserve(lines.size());
    // No line has two cells, so the page becomes one column with one cell charged per line. Each
    // line holds at least one glyph, so front() exists.
    if (multi == 0) {
        cellsLeft -= static_cast<std::int64_t>(lines.size());
        if (cellsLeft < 0) throw VisualError(tableTooLargeText);
        for (auto& line : lines) out.push_back({std::move(line.front().text)});
        return out;
    }

    std::sort(starts.begin(), starts.end());
    std::vector<double> anchors;
    // Starts at 10, 14 and 19 give anchors 10 and 19: 14 is within 8 of the first, while 19 is
    // past 18.
    for (double x : starts)
        if (anchors.empty() || x >= anchors.back() + columnReach) anchors.push_back(x);
    // Each line counts once for every anchor one of its cells starts near;
    // anchors are 8 points apart, so a start is near at most two of them.
    std::vector<std::size_t> support(anchors.size(), 0), seenOnLine(anchors.size(), SIZE_MAX);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (lines[l].size() < 2) continue;
        for (const Cell& cell : lines[l]) {
            auto a = std::upper_bound(anchors.begin(), anchors.end(), cell.minX - columnReach);
            for (; a != anchors.end() && *a < cell.minX + columnReach; ++a) {
                const auto k = static_cast<std::size_t>(a - anchors.begin());
                // Keeps two cells of one line from counting twice for an anchor. The initial
                // SIZE_MAX matches no line index.
                if (std::abs(cell.minX - *a) < columnReach && seenOnLine[k] != l) {
                    seenOnLine[k] = l;
                    ++support[k];
                }
            }
        }
    }
    std::vector<double> columns;
    for (std::size_t k = 0; k < anchors.size(); ++k)
        if (support[k] >= 2) columns.push_back(anchors[k]);
    // A column normally needs support from two lines. If fewer than two pass, as when only one
    // line has several cells, all anchors are used instead.
    if (columns.size() < 2) columns = anchors;

    for (auto& line : lines) {
        std::vector<std::string> row;
        for (Cell& cell : line) {
            // Picks the last column that starts no more than 8 points to the right of the cell.
            // With columns at 10 and 100, a cell at 95 goes to the second and one at 60 to the
            // first; cells left of all columns also go to the first.
            const auto past = std::upper_bound(columns.begin(), columns.end(), cell.minX + columnReach);
            const std::size_t column = past == columns.begin() ? 0 : std::size_t(past - columns.begin()) - 1;
            // Only as wide as its last filled column: the empty tail is dropped anyway.
            if (row.size() <= column) {
                // Charges only the slots being added, and before the resize, so an oversized table
                // stops before its memory is taken. Growing a row from 1 slot to reach column 3
                // costs 3.
                cellsLeft -= static_cast<std::int64_t>(column + 1 - row.size());
                if (cellsLeft < 0) throw VisualError(tableTooLargeText);
                row.resize(column + 1);
            }
            std::string& slot = row[column];
            // Cells that land in the same column are joined with a space, in left to right order.
            if (slot.empty()) slot = std::move(cell.text);
            else {
                slot += ' ';
                slot += cell.text;
            }
        }
        while (!row.empty() && row.back().empty()) row.pop_back();
        out.push_back(std::move(row));
    }
    return out;
}

Rows table(const PdfDocument& document, int index) { return rows(glyphs(document, index)); }

namespace {

Rows table(const PdfDocument& document, int index, std::int64_t& cellsLeft) {
    return rows(glyphs(document, index), cellsLeft);
}

} // namespace

// Makes one table per valid page index, in the order pageIndices gives. Cancellation is checked
// before each page, and indices outside the document are passed over without a progress call.
// Running out of budget throws, so no partial list is returned.
std::vector<Table> tables(const PdfDocument& document, const std::optional<std::string>& pages,
                          const ProgressAction& progress, CancelToken& cancel) {
    const int count = document.pageCount();
    const std::vector<int> indices = VisualKit::pageIndices(pages, count);
    std::vector<Table> out;
    std::int64_t cellsLeft = tableCellBudget;
    const auto n = static_cast<double>(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) {
        cancel.check();
        const int index = indices[k];
        if (index < 0 || index >= count) continue;
        // The label counts from one: index 0 becomes "1쪽".
        out.push_back(Table{Numbers::decimal(index + 1) + "쪽", table(document, index, cellsLeft)});
        if (progress) progress(static_cast<double>(k + 1) / n);
    }
    return out;
}

std::string csv(const Rows& rows) {
    // An empty table still gives one line break, so the text is never empty here.
    if (rows.empty()) return "\r\n";
    std::string out;
    for (const auto& row : rows) DocCSV::writeRow(out, row, ',');
    return out;
}

} // namespace KestCore::PdfExtract
