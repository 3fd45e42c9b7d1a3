/*
 * Types cell texts and converts between sheets and plain rows of strings. fromStrings asks
 * sheetKind for each text when it infers, and sheetKind leaves the number grammar to isDecimal.
 * The way back through strings keeps the texts alone, so the kinds are lost.
 */
#include "KestCore/Formats/Sheets/DocSheet.hpp"

namespace KestCore {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool DocCell::isDecimal(std::string_view t, const DecimalShape& shape) {
    std::size_t at = 0;
    if (at < t.size() && t[at] == '-') ++at;
    if (at >= t.size() || !digit(t[at])) return false;
    // A leading zero is taken alone: "0.5" goes on to its fraction, but "007" leaves "07" unread
    // and fails at the final check.
    if (t[at] == '0' && !shape.leadingZeros) {
        ++at;
    } else {
        const std::size_t start = at;
        while (at < t.size() && digit(t[at])) ++at;
        // With the default shape a 16-digit number is refused, so sheetKind leaves it as text.
        if (at - start > shape.maxIntegerDigits) return false;
    }
    if (at < t.size() && t[at] == '.') {
        const std::size_t start = ++at;
        while (at < t.size() && digit(t[at])) ++at;
        if (at == start) return false;
    }
    if (shape.exponent && at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
        ++at;
        if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
        const std::size_t start = at;
        while (at < t.size() && digit(t[at])) ++at;
        if (at == start) return false;
    }
    // Anything left over, such as a trailing space or a unit, makes the whole text no number.
    return at == t.size();
}

DocCell::Kind DocCell::sheetKind(std::string_view text) {
    if (text.empty()) return Kind::string;
    // -?(0|[1-9][0-9]{0,14})(\.[0-9]+)?([eE][-+]?[0-9]+)?
    if (isDecimal(text, {})) return Kind::number;
    if (text == "TRUE" || text == "FALSE") return Kind::boolean;
    return Kind::string;
}

DocSheet DocSheet::fromStrings(std::string name, std::vector<std::vector<std::string>> rows, bool infer) {
    DocSheet sheet{std::move(name), {}};
    sheet.rows.reserve(rows.size());
    for (auto& row : rows) {
        DocCellRow cells;
        cells.reserve(row.size());
        for (auto& text : row) {
            // The kind must be found before the next line moves the text away.
            const DocCell::Kind kind = infer ? DocCell::sheetKind(text) : DocCell::Kind::string;
            cells.push_back({std::move(text), kind});
        }
        // Each row goes as soon as its cells stand, so a large table is not held twice.
        std::vector<std::string>().swap(row);
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

std::vector<std::vector<std::string>> DocSheet::strings() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<std::string> texts;
        texts.reserve(row.size());
        for (const auto& cell : row) texts.push_back(cell.text);
        out.push_back(std::move(texts));
    }
    return out;
}

void DocSheet::trim() {
    // Cells go first, so that a row of nothing but empty cells becomes an empty row the second
    // loop can drop. Empty rows between filled ones stay.
    for (auto& row : rows)
        while (!row.empty() && row.back().text.empty()) row.pop_back();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
}

} // namespace KestCore
