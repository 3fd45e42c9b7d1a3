#include "KestCore/Platform/Text/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace KestCore {

namespace {
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}
} // namespace

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<Regex> Regex::compile(std::string_view pattern, int timeLimit, bool ignoreCase) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(fromUTF8(pattern), ignoreCase ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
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
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
    icu::UnicodeString result = matcher->replaceAll(fromUTF8(replacement), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string Regex::replaceAllOrKeep(std::string_view text, std::string_view replacement) const {
    auto result = replaceAll(text, replacement);
    return result ? std::move(*result) : std::string(text);
}

std::optional<std::vector<Regex::Match>> Regex::search(std::string_view text, size_t maxMatches) const {
    UErrorCode status = U_ZERO_ERROR;
    // A UTF-8 UText makes the matcher's native indices byte offsets.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
    std::vector<Match> matches;
    if (U_SUCCESS(status) && matcher) {
        matcher->reset(utext);
        if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
        const int32_t groupCount = matcher->groupCount();
        while (matches.size() < maxMatches && U_SUCCESS(status) && matcher->find(status)) {
            Match match;
            for (int32_t group = 0; group <= groupCount; ++group) {
                const int64_t start = matcher->start64(group, status);
                const int64_t end = matcher->end64(group, status);
                if (U_FAILURE(status) || start < 0) {
                    match.groups.emplace_back();
                    continue;
                }
                match.groups.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            }
            matches.push_back(std::move(match));
        }
    }
    utext_close(utext);
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    return matches;
}

std::optional<std::vector<Regex::Match>> Regex::findAll(std::string_view text) const { return search(text, SIZE_MAX); }

std::optional<std::string> Regex::firstMatch(std::string_view text) const {
    auto matches = search(text, 1);
    if (!matches || matches->empty() || !matches->front().groups[0]) return std::nullopt;
    return std::string(*matches->front().groups[0]);
}

} // namespace KestCore
