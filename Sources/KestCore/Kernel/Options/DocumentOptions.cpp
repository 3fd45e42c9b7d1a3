/*
 * Turns the raw document options into values a converter can use: page lists, page groups, sheet
 * positions, a password and a few checked settings. Page and sheet numbers are typed from 1, while
 * page lists, groups and sheetIndex() count from 0. Malformed page ranges, unknown sheets and a
 * missing required password throw a UserError, whereas unsupported split sizes and sheet layouts
 * fall back to a default.
 */
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <limits>

namespace KestCore {

namespace {

// Empty parts are kept, so there is always at least one: "3-" gives "3" and "", and empty text
// gives a single "". pageIndices() relies on this when it reads bounds[0].
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// Whole decimal number with an optional "+"; values too large to matter saturate.
std::optional<std::int64_t> wholeNumber(const std::string& text, bool allowPlus) {
    std::size_t i = allowPlus && !text.empty() && text[0] == '+' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Capping at each digit keeps the product within 64 bits however long the text is, and
        // lets callers narrow the result to int.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
    }
    return value;
}

} // namespace

namespace PDFRules {

// Pages come out in the order typed, and repeats are kept: "3,1-2,3" gives 2, 0, 1, 2. Missing or
// blank text selects every page, and with a count of 0 that is an empty list, not an error.
std::vector<int> pageIndices(const std::optional<std::string>& text, int count) {
    std::vector<int> out;
    if (!text || Unicode::trimSpaces(*text).empty()) {
        for (int i = 0; i < count; ++i) out.push_back(i);
        return out;
    }
    for (const std::string& rawPiece : splitAt(*text, ',')) {
        std::string piece = Unicode::lowercase(Unicode::trimSpaces(rawPiece));
        if (piece.empty()) continue;
        if (piece == "last" || piece == "end") {
            if (count > 0) out.push_back(count - 1);
            continue;
        }
        std::vector<std::string> bounds = splitAt(piece, '-');
        if (bounds.size() > 2) throw UserError(badRangeMessage);
        // An open end takes the fallback: with 10 pages, "8-" means 8 to 10 and "-3" means 1 to 3.
        auto read = [&](const std::string& part, std::int64_t fallback) -> std::int64_t {
            std::string t = Unicode::trimSpaces(part);
            if (t.empty()) return fallback;
            if (t == "last" || t == "end") return count;
            auto n = wholeNumber(t, true);
            if (!n) throw UserError(badRangeMessage);
            return *n;
        };
        std::int64_t first = read(bounds[0], 1);
        // A single number serves as both ends, so "5" reads as 5 to 5.
        std::int64_t last = read(bounds.size() == 2 ? bounds[1] : bounds[0], count);
        // The start must exist, but the end may run past the document: with 10 pages, "8-99" gives
        // 8 to 10 while "12" throws.
        if (first < 1 || last < first || first > count) throw UserError(badRangeMessage);
        for (std::int64_t p = first; p <= std::min<std::int64_t>(last, count); ++p)
            out.push_back(static_cast<int>(p - 1));
    }
    // Reached when the text held only separators, or named the last page of a document with none.
    if (out.empty()) throw UserError(nothingSelectedMessage);
    return out;
}

std::vector<int> selectedPages(const PDFOptions& options, int count) {
    // In range mode the page text describes the groups, and splitGroups() reads it, so it must not
    // narrow the selection as well.
    return pageIndices(options.split == PDFSplit::range ? std::nullopt : options.pages, count);
}

std::vector<std::vector<int>> splitGroups(const PDFOptions& options, int count) {
    std::vector<std::vector<int>> groups;
    auto run = [&](int from, int to) {
        std::vector<int> g;
        for (int i = from; i < to; ++i) g.push_back(i);
        if (!g.empty()) groups.push_back(std::move(g));
    };
    switch (options.split) {
    case PDFSplit::none:
        run(0, count);
        // An unsplit document still gives one group, even with no pages.
        if (groups.empty()) groups.emplace_back();
        break;
    case PDFSplit::everyPage:
        for (int i = 0; i < count; ++i) run(i, i + 1);
        break;
    case PDFSplit::everyN: {
        // Missing sizes and those below 2 become 1. Seven pages by 3 give groups of 3, 3 and 1.
        int size = options.splitN && *options.splitN >= 2 ? *options.splitN : 1;
        for (int i = 0; i < count; i += size) run(i, std::min(count, i + size));
        break;
    }
    case PDFSplit::nParts: {
        std::int64_t parts = options.splitN ? *options.splitN : 2;
        // No more parts than pages, so no part comes out empty; fewer than 2 leaves the document
        // whole.
        parts = std::min<std::int64_t>(parts, count);
        if (parts < 2) parts = 1;
        // Each part ends where the next begins, so rounding loses no page: 10 pages in 3 parts cut
        // at 0, 3, 6 and 10. The 64-bit index keeps the product from overflowing.
        for (std::int64_t i = 0; i < parts; ++i)
            run(static_cast<int>(count * i / parts), static_cast<int>(count * (i + 1) / parts));
        break;
    }
    case PDFSplit::range: {
        // Each comma-separated piece is a group of its own: "1-3,5" gives pages 0, 1, 2 and then
        // page 4.
        for (const std::string& piece : splitAt(options.pages.value_or(""), ','))
            if (!piece.empty()) groups.push_back(pageIndices(piece, count));
        if (groups.empty()) {
            run(0, count);
            if (groups.empty()) groups.emplace_back();
        }
        break;
    }
    }
    return groups;
}

// Only the listed layouts are accepted; any other number means one page per sheet.
int pagesPerSheet(std::optional<int> value) {
    if (!value) return 1;
    switch (*value) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 9: return *value;
    default: return 1;
    }
}

std::optional<std::string> watermark(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = Unicode::trimWhitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

int renderDPI(std::optional<int> value) { return value.value_or(150); }

std::optional<std::string> password(const PDFOptions& options) {
    // An empty password counts as none, so it throws when one is needed.
    if (options.password && !options.password->empty()) return options.password;
    if (options.needsPassword) throw UserError(passwordAgainMessage);
    return std::nullopt;
}

} // namespace PDFRules

namespace DocumentRules {

std::size_t sheetIndex(const std::optional<std::string>& sheet, const std::vector<std::string>& sheetNames) {
    if (!sheet || sheet->empty()) return 0;
    // Names go before numbers, so a sheet called "2" wins over the second sheet.
    for (std::size_t i = 0; i < sheetNames.size(); ++i)
        if (sheetNames[i] == *sheet) return i;
    auto n = wholeNumber(*sheet, false);
    if (n && *n >= 1 && static_cast<std::size_t>(*n) <= sheetNames.size()) return static_cast<std::size_t>(*n - 1);
    throw UserError("'" + *sheet + "' 시트를 찾지 못했어요.");
}

// Keeps the number as typed, counted from 1 and not checked against the workbook; text that is not
// a plain number gives nothing.
std::optional<int> sheetNumber(const std::optional<std::string>& sheet) {
    if (!sheet) return std::nullopt;
    auto n = wholeNumber(*sheet, false);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

} // namespace DocumentRules

} // namespace KestCore

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(PDFOptions)
KEST_DEFINE_OPTION_RECORD(DocumentOptions)

} // namespace KestCore
