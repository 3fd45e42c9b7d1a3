#pragma once
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The page list as the user types it ("1-3, 5, 8-"), read against a page
// count. Pages are 1-based.
namespace PageRangeParser {

struct Failure {
    enum class Kind { syntax, outOfRange, reversed, empty };
    Kind kind = Kind::empty;
    std::string token;       // syntax and reversed: the token trimmed, inner blanks kept
    std::int64_t number = 0; // outOfRange: the page asked for

    static Failure syntax(std::string token) { return {Kind::syntax, std::move(token), 0}; }
    static Failure outOfRange(std::int64_t number) { return {Kind::outOfRange, {}, number}; }
    static Failure reversed(std::string token) { return {Kind::reversed, std::move(token), 0}; }
    static Failure empty() { return {}; }

    // In the current interface language.
    std::string message() const;
    bool operator==(const Failure&) const = default;
};

// Either the pages, in the order first mentioned and each once, or the
// failure of the first bad token (and then no pages at all).
struct Result {
    std::vector<int> pages;
    std::optional<Failure> failure;
    bool ok() const { return !failure; }
};

// Never throws. An entry with no token is every page when `emptyMeansAll`
// and the count is above 0, else the failure `empty`.
Result parse(std::string_view text, int pageCount, bool emptyMeansAll);

} // namespace PageRangeParser

// How the chosen pages become files; one to one with the first four PDFSplit cases.
enum class PageSplitMode { single, everyPage, everyN, nParts };

template <> struct RawEnum<PageSplitMode> {
    static constexpr auto cases = rawCases<PageSplitMode>({
        {PageSplitMode::single, "single"},
        {PageSplitMode::everyPage, "everyPage"},
        {PageSplitMode::everyN, "everyN"},
        {PageSplitMode::nParts, "nParts"},
    });
};

namespace PageSplitModes {
std::string title(PageSplitMode mode);
PDFSplit split(PageSplitMode mode);
// `range` has no mode of its own and opens as `single`.
PageSplitMode fromSplit(PDFSplit split);
} // namespace PageSplitModes

namespace PageSplitPlan {

// One group of pages per output file, in list order; no group for an empty list.
std::vector<std::vector<int>> plan(const std::vector<int>& pages, PageSplitMode mode, int n);

// Runs of consecutive pages, each a number or "first<rangeSeparator>last",
// joined by `listSeparator`; a list that is not ascending keeps its order.
std::string runs(const std::vector<int>& pages, std::string_view rangeSeparator, std::string_view listSeparator);
// What the PDF engines read: "1-3,5".
std::string engineSpec(const std::vector<int>& pages);
// What the dialog shows: "1–3, 5".
std::string summary(const std::vector<int>& pages);

} // namespace PageSplitPlan

} // namespace KestCore
