/*
 * Compiles patterns and runs them with ICU, converting UTF-8 to UTF-16 on the way in and back on
 * the way out. Copies of a Regex share one compiled pattern, while each call makes its own
 * matcher. Failures come back as an empty optional, never as an ICU status.
 */
#include "KestCore/Platform/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace KestCore {

namespace {
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}
} // namespace

// Defined here so that the header needs no ICU types.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<Regex> Regex::compile(std::string_view pattern, int timeLimit) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    Regex regex;
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    regex.compiled_ = std::move(holder);
    regex.timeLimit_ = timeLimit;
    return regex;
}

std::optional<std::string> Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = fromUTF8(text);
    // A matcher holds the state of its search and refers to `input` without copying it, so it
    // belongs to this call and `input` must outlive it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    // Zero means no limit. A failure here stays in `status`, which makes the ICU call after it do
    // nothing, so one check covers both.
    if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
    icu::UnicodeString result = matcher->replaceAll(fromUTF8(replacement), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::optional<std::string> Regex::firstMatch(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
    // No match and a tripped limit both end here. A match of no characters does not: it returns an
    // empty string.
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString found = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    found.toUTF8String(out);
    return out;
}

} // namespace KestCore
