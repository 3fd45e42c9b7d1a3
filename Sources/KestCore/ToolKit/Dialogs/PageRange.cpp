/*
 * Turns a typed page list into page numbers, divides those into groups and writes them back as
 * text. parse checks the text against a page count and stops at the first bad token; plan takes
 * its pages and cuts them by mode into one group per output file. runs does the reverse of parse,
 * with engineSpec and summary choosing the separators. PageSplitModes translates between the
 * dialog's modes and the stored PDFSplit. Everything is a free function without shared state.
 */
#include "KestCore/ToolKit/Dialogs/PageRange.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <unordered_set>

namespace KestCore {

namespace {

// Every scalar numeric in any script; such a token that is not plain ASCII
// digits fails later as a range.
bool allNumeric(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size();) {
        const auto [scalar, length] = Unicode::scalarAt(text, i);
        if (!Unicode::isNumber(scalar)) return false;
        // Advances by the scalar's length in bytes, since one outside ASCII takes several.
        i += length;
    }
    return true;
}

// An optional "+" and decimal digits; the parts of a range hold no "-".
std::optional<std::int64_t> rangeEnd(const std::string& part) {
    // Reached only for ranges, so "+3-5" is read while a lone "+3" is a syntax failure.
    if (part.empty() || part[0] == '-') return std::nullopt;
    return Numbers::parseInteger(part);
}

} // namespace

namespace PageRangeParser {

std::string Failure::message() const {
    switch (kind) {
    case Kind::syntax: return L10n::t("tool.askPages.failure.syntax", token);
    case Kind::outOfRange: return L10n::t("tool.askPages.failure.outOfRange", number);
    case Kind::reversed: return L10n::t("tool.askPages.failure.reversed", token);
    case Kind::empty: break;
    }
    return L10n::t("tool.askPages.failure.empty");
}

Result parse(std::string_view text, int pageCount, bool emptyMeansAll) {
    // Both list separators are one; blanks separate nothing.
    const std::string unified = replacedAll(replacedAll(replacedAll(text, "~", "-"), "\u2013", "-"), ";", ",");
    std::vector<std::string> tokens;
    for (const std::string& piece : allPieces(unified, ",")) {
        std::string token = Unicode::trimSpaces(piece);
        // Empty pieces are dropped, so "1,,3," reads as 1 and 3, and a text of separators alone
        // counts as empty.
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    Result result;
    if (tokens.empty()) {
        if (emptyMeansAll && pageCount > 0)
            for (int p = 1; p <= pageCount; ++p) result.pages.push_back(p);
        else result.failure = Failure::empty();
        return result;
    }
    // Remembers the pages already listed, so "3,1-4" gives 3, 1, 2, 4. The cast to int holds
    // because pages are checked against pageCount before they are taken.
    std::unordered_set<std::int64_t> taken;
    auto take = [&](std::int64_t page) {
        if (taken.insert(page).second) result.pages.push_back(static_cast<int>(page));
    };
    // Pages from earlier tokens are discarded too: "1-3, 99" against 10 pages yields the failure
    // alone.
    auto fail = [&](Failure failure) {
        result.pages.clear();
        result.failure = std::move(failure);
        return result;
    };
    for (const std::string& token : tokens) {
        // Blanks inside a token vanish, so "1 - 3" is a range and "1 2" is page 12. The token
        // itself keeps them for the failure message.
        std::string compact;
        std::copy_if(token.begin(), token.end(), std::back_inserter(compact), [](char c) { return c != ' '; });
        if (allNumeric(compact)) {
            // A token that parseInteger refuses falls through; without a "-" it has a single part
            // and fails as syntax.
            if (const auto page = Numbers::parseInteger(compact)) {
                if (*page < 1 || *page > pageCount) return fail(Failure::outOfRange(*page));
                take(*page);
                continue;
            }
        }
        const std::vector<std::string> parts = allPieces(compact, "-");
        if (parts.size() != 2) return fail(Failure::syntax(token));
        const std::string from = Unicode::lowercase(parts[0]), to = Unicode::lowercase(parts[1]);
        // A missing end keeps its default: against 10 pages "-3" is 1 to 3, "8-" is 8 to 10 and
        // "-" is every page.
        std::int64_t start = 1, end = pageCount;
        if (!from.empty()) {
            const auto read = rangeEnd(from);
            if (!read) return fail(Failure::syntax(token));
            start = *read;
        }
        // The words for the last page count only at the upper end; "end-5" is a syntax failure.
        if (!to.empty() && to != "end" && to != "끝") {
            const auto read = rangeEnd(to);
            if (!read) return fail(Failure::syntax(token));
            end = *read;
        }
        // Range is tested before order, so "12-3" against 10 pages reports page 12, while "5-0" is
        // reported as reversed. These tests also bound the loop below by the page count.
        if (start < 1 || start > pageCount) return fail(Failure::outOfRange(start));
        if (end > pageCount) return fail(Failure::outOfRange(end));
        if (end < start) return fail(Failure::reversed(token));
        for (std::int64_t p = start; p <= end; ++p) take(p);
    }
    return result;
}

} // namespace PageRangeParser

namespace PageSplitModes {

// The raw name is part of the text key, so renaming a case in RawEnum needs a matching key in the
// texts.
std::string title(PageSplitMode mode) { return L10n::t("tool.askPages.mode." + std::string(rawValue(mode))); }

PDFSplit split(PageSplitMode mode) {
    switch (mode) {
    case PageSplitMode::single: return PDFSplit::none;
    case PageSplitMode::everyPage: return PDFSplit::everyPage;
    case PageSplitMode::everyN: return PDFSplit::everyN;
    case PageSplitMode::nParts: return PDFSplit::nParts;
    }
    return PDFSplit::none;
}

PageSplitMode fromSplit(PDFSplit split) {
    switch (split) {
    case PDFSplit::everyPage: return PageSplitMode::everyPage;
    case PDFSplit::everyN: return PageSplitMode::everyN;
    case PDFSplit::nParts: return PageSplitMode::nParts;
    case PDFSplit::none:
    case PDFSplit::range: break;
    }
    return PageSplitMode::single;
}

} // namespace PageSplitModes

namespace PageSplitPlan {

std::vector<std::vector<int>> plan(const std::vector<int>& pages, PageSplitMode mode, int n) {
    std::vector<std::vector<int>> groups;
    if (pages.empty()) return groups;
    const std::size_t count = pages.size();
    auto slice = [&](std::size_t from, std::size_t to) {
        if (to > from) groups.emplace_back(pages.begin() + std::ptrdiff_t(from), pages.begin() + std::ptrdiff_t(to));
    };
    // A step of 0 would keep the everyN loop from ever ending.
    const std::size_t each = static_cast<std::size_t>(std::max(n, 1));
    switch (mode) {
    case PageSplitMode::single: slice(0, count); break;
    case PageSplitMode::everyPage:
        for (std::size_t i = 0; i < count; ++i) slice(i, i + 1);
        break;
    case PageSplitMode::everyN:
        // Seven pages with n = 3 give groups of 3, 3 and 1.
        for (std::size_t i = 0; i < count; i += each) slice(i, std::min(i + each, count));
        break;
    case PageSplitMode::nParts: {
        // Asking for 5 parts of 3 pages gives 3 parts, none of them empty.
        const std::size_t k = std::min(each, count);
        // Multiplying before dividing spreads the remainder and ends exactly at count: 10 pages in
        // 3 parts have the bounds 0, 3, 6, 10, so groups of 3, 3 and 4.
        for (std::size_t i = 0; i < k; ++i) slice(count * i / k, count * (i + 1) / k);
        break;
    }
    }
    return groups;
}

std::string runs(const std::vector<int>& pages, std::string_view rangeSeparator, std::string_view listSeparator) {
    std::string out;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t last = i;
        // Widened to 64 bits so that adding 1 to the largest int cannot overflow. {3, 1, 2}
        // becomes "3" and "1-2", as 1 does not follow 3.
        while (last + 1 < pages.size() && static_cast<std::int64_t>(pages[last + 1]) == pages[last] + std::int64_t(1))
            ++last;
        if (!out.empty()) out += listSeparator;
        out += Numbers::decimal(pages[i]);
        if (last > i) {
            out += rangeSeparator;
            out += Numbers::decimal(pages[last]);
        }
        i = last + 1;
    }
    return out;
}

std::string engineSpec(const std::vector<int>& pages) { return runs(pages, "-", ","); }

// parse turns the en dash back into "-", so this text can be typed in again as it stands.
std::string summary(const std::vector<int>& pages) { return runs(pages, "\u2013", ", "); }

} // namespace PageSplitPlan

} // namespace KestCore
