/*
 * Reads delimited text into rows and writes rows back. The reading is done in scan, which asks
 * sniff for a delimiter when the caller gives none and moves each row to a sink as soon as it
 * ends; parse is scan with a sink that collects. An error can therefore come after earlier rows
 * have reached the sink. Both write overloads and writeRow share appendRow, so they quote alike.
 */
#include "KestCore/Formats/Sheets/DocCSV.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Sheets/CellBudget.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace KestCore::DocCSV {

namespace {

constexpr const char* unclosedText = "닫히지 않은 따옴표가 있어요.";
constexpr const char* tooManyRowsText = "행이 너무 많아요.";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `limit` characters, a CR LF pair counting once.
std::string_view sample(std::string_view text, std::size_t limit) {
    std::size_t count = 0, at = 0;
    while (at < text.size()) {
        if (!continuation(text[at])) {
            // Tested at the first byte of a character, before it is counted, so the bytes of the
            // last counted character are taken whole and the cut never splits one.
            if (count == limit) break;
            if (!(text[at] == '\n' && at > 0 && text[at - 1] == '\r')) ++count;
        }
        ++at;
    }
    return text.substr(0, at);
}

template <typename Row, typename Text> void appendRow(std::string& out, const Row& row, char delimiter, Text text) {
    bool first = true;
    for (const auto& field : row) {
        if (!first) out.push_back(delimiter);
        first = false;
        const std::string& value = text(field);
        // A space at either end also calls for quotes, while an empty value is written as nothing
        // at all.
        const bool quote = value.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
        if (!quote) {
            out.append(value);
            continue;
        }
        out.push_back('"');
        for (char c : value) {
            // Doubling is what scan undoes: a"b is written as "a""b".
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    // A row without fields becomes a bare line end, which scan reads back as one empty field.
    out.append("\r\n");
}

const std::string& same(const std::string& field) { return field; }
const std::string& cellText(const DocCell& cell) { return cell.text; }

} // namespace

char sniff(std::string_view text) {
    const std::string_view part = sample(text, 8192);
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < part.size() && lines.size() < 10;) {
        std::size_t end = part.find('\n', at);
        // A CR LF pair is one character and does not cut the line.
        while (end != std::string_view::npos && end > 0 && part[end - 1] == '\r') end = part.find('\n', end + 1);
        if (end == std::string_view::npos) end = part.size();
        // Empty lines are left out, since an empty first line would give every candidate a count
        // of zero and rule them all out.
        if (end > at) lines.push_back(part.substr(at, end - at));
        at = end + 1;
    }
    char best = ',';
    std::int64_t bestScore = -1;
    for (char candidate : std::array{',', ';', '\t', '|'}) {
        if (lines.empty()) break;
        std::vector<std::int64_t> counts;
        for (std::string_view line : lines)
            counts.push_back(static_cast<std::int64_t>(std::count(line.begin(), line.end(), candidate)));
        const std::int64_t c = counts.front();
        if (c == 0) continue;
        // Agreement with the first line outweighs sheer number. Three lines with two semicolons
        // each score 2 + 300 = 302; a comma found once in the first line and in neither of the
        // others scores 1 + 100 = 101.
        const std::int64_t score = c + 100 * std::count(counts.begin(), counts.end(), c);
        // A tie keeps the earlier candidate, so the comma comes before the others.
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

std::size_t scan(std::string_view text, std::optional<char> given, const RowSink& sink) {
    if (text.starts_with(bomText)) text.remove_prefix(bomText.size());
    const char delimiter = given ? *given : sniff(text);
    std::size_t rows = 0;
    std::vector<std::string> row;
    std::string field;
    // Remembers that the current field opened with a quote. A second quote then cannot open it
    // again, and an empty quoted field at the end of the text still counts as a field.
    bool quoted = false;
    std::int64_t cells = 0;
    const char stops[] = {delimiter, '"', '\r', '\n', '\0'};
    // The length of four leaves the closing NUL out of the stops, so a NUL in the text is ordinary
    // data.
    const std::string_view stopSet(stops, 4);

    const auto endField = [&] {
        // Counted over the whole text, not per row, and before the field is stored.
        if (++cells > tableCellBudget) throw DocError(tableTooLargeText);
        row.push_back(std::move(field));
        field.clear();
        quoted = false;
    };
    const auto endRow = [&] {
        endField();
        sink(std::move(row));
        // A sink may leave the row unmoved, so it is emptied here before the next one.
        row.clear();
        if (++rows > maxRows) throw DocError(tooManyRowsText);
    };

    std::size_t at = 0;
    const std::size_t size = text.size();
    while (at < size) {
        const char c = text[at];
        if (c == '"' && field.empty() && !quoted) {
            quoted = true;
            ++at;
            if (at >= size) throw DocError(unclosedText);
            // Inside quotes up to the quote that is not doubled.
            for (;;) {
                const std::size_t close = text.find('"', at);
                if (close == std::string_view::npos) throw DocError(unclosedText);
                field.append(text.substr(at, close - at));
                at = close + 1;
                // Two quotes in a row stand for one and keep the field open: "a""b" gives a, then
                // a quote, then b.
                if (at < size && text[at] == '"') {
                    field.push_back('"');
                    ++at;
                    continue;
                }
                break;
            }
            // The field stays open after its closing quote, and text up to the next delimiter is
            // joined to it: "a"b reads as ab.
            continue;
        }
        if (c == delimiter) {
            endField();
            ++at;
            continue;
        }
        if (c == '\n' || c == '\r') {
            // CR LF is passed in one step, or its LF would end a second, empty row.
            at += (c == '\r' && at + 1 < size && text[at + 1] == '\n') ? 2 : 1;
            endRow();
            continue;
        }
        // A run of ordinary characters, a quote inside a field included.
        std::size_t end = text.find_first_of(stopSet, at + 1);
        if (end == std::string_view::npos) end = size;
        field.append(text.substr(at, end - at));
        at = end;
        // A quote after other text is plain data, so 5" stays as it is and no closing quote is
        // sought.
        if (at < size && text[at] == '"') {
            field.push_back('"');
            ++at;
        }
    }
    // Takes the last row when no line end follows it. "a," still gives a second, empty field
    // because the row holds one already, while a text that ends in a line break gets no extra row.
    if (!field.empty() || !row.empty() || quoted) {
        if (++cells > tableCellBudget) throw DocError(tableTooLargeText);
        row.push_back(std::move(field));
        sink(std::move(row));
        ++rows;
    }
    return rows;
}

std::vector<std::vector<std::string>> parse(std::string_view text, std::optional<char> delimiter) {
    std::vector<std::vector<std::string>> rows;
    scan(text, delimiter, [&](std::vector<std::string>&& row) { rows.push_back(std::move(row)); });
    return rows;
}

std::string write(const std::vector<std::vector<std::string>>& rows, char delimiter, bool bom) {
    std::string out(bom ? bomText : "");
    for (const auto& row : rows) appendRow(out, row, delimiter, same);
    return out;
}

std::string write(const DocSheet& sheet, char delimiter, bool bom) {
    std::string out(bom ? bomText : "");
    for (const auto& row : sheet.rows) appendRow(out, row, delimiter, cellText);
    return out;
}

void writeRow(std::string& out, const std::vector<std::string>& row, char delimiter) {
    appendRow(out, row, delimiter, same);
}

} // namespace KestCore::DocCSV
