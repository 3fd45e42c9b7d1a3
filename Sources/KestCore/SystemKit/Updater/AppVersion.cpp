/*
 * Supplies the application's version texts and compares dotted versions by number. A text is split
 * by parts(), each piece is read by leadingNumber(), and compare() walks the two lists;
 * satisfies() and systemSatisfies() rest on that order.
 */
#include "KestCore/SystemKit/Updater/AppVersion.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <gnu/libc-version.h>

#include <algorithm>

namespace KestCore::AppVersion {

std::string current() {
    const std::string version = KEST_VERSION;
    return version.empty() ? "0" : version;
}

std::string displayed(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build) {
    std::string text = shortVersion ? *shortVersion : CLIRunner::version();
    if (build) text += " (" + *build + ")";
    return text;
}

std::string displayed() {
    const std::string build = KEST_BUILD;
    return displayed(std::nullopt, build.empty() ? std::nullopt : std::optional<std::string>(build));
}

namespace {

std::int64_t leadingNumber(std::string_view piece) {
    std::size_t end = 0;
    while (end < piece.size()) {
        const auto at = Unicode::scalarAt(piece, end);
        // Stops at the first character that is not numeric, or where no character can be read:
        // "10rc2" yields the run "10", "rc2" an empty one.
        if (at.length == 0 || !Unicode::isNumber(at.scalar)) break;
        end += at.length;
    }
    const std::string_view run = piece.substr(0, end);
    // parseInteger also takes a sign, which a numeric run never starts with.
    if (run.empty() || !std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    return Numbers::parseInteger(run).value_or(0);
}

} // namespace

std::vector<std::int64_t> parts(std::string_view text) {
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        const std::string_view piece = text.substr(start, dot - start);
        // An empty piece vanishes but a non-numeric one counts as 0: "1..2" gives 1, 2 while
        // "1.x.2" gives 1, 0, 2.
        if (!piece.empty()) out.push_back(leadingNumber(piece));
        start = dot + 1;
    }
    return out;
}

Order compare(std::string_view a, std::string_view b) {
    const auto left = parts(a), right = parts(b);
    const std::size_t n = std::max(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < left.size() ? left[i] : 0;
        const std::int64_t y = i < right.size() ? right[i] : 0;
        // The first differing part decides. For "1.9" and "1.10" that is 9 against 10, so the
        // first is older, although plain text order would say otherwise.
        if (x < y) return Order::ascending;
        if (x > y) return Order::descending;
    }
    return Order::same;
}

// Asks the library loaded at run time, which can be newer than the one the program was built
// against.
std::string systemVersion() { return gnu_get_libc_version(); }

bool satisfies(std::string_view running, std::string_view minimum) {
    return compare(running, minimum) != Order::ascending;
}

bool systemSatisfies(std::string_view minimum) { return satisfies(systemVersion(), minimum); }

} // namespace KestCore::AppVersion
