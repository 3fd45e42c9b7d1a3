/*
 * Wraps ICU's C regex functions for UTF-8 callers. compile() builds one shared pattern, and
 * replaceAll() and search() each match with a fresh clone of it, which holds the text, the
 * position and the time limit. Replacing goes through UTF-16 and back, while searching reads the
 * UTF-8 bytes in place, so that its views can point into the caller's text. An ICU failure ends as
 * an empty optional.
 */
#include "KestCore/Platform/Text/Regex.hpp"

#include "KestCore/Platform/Text/Utf16.hpp"

#include <unicode/uregex.h>
#include <unicode/utext.h>

namespace KestCore {

namespace {

struct Close {
    void operator()(URegularExpression* expression) const { uregex_close(expression); }
};
using Expression = std::unique_ptr<URegularExpression, Close>;

} // namespace

// The compiled pattern is never matched itself: each use takes a clone, so
// that copies of a Regex may match on several threads at once.
struct Regex::Compiled {
    Expression pattern;
    std::u16string source; // the expression reads its pattern text from here

    // A limit of 0 sets none, which ICU takes as unlimited. A failed clone shows in status or as
    // null, so callers test both before use.
    Expression matcher(int timeLimit, UErrorCode& status) const {
        Expression clone(uregex_clone(pattern.get(), &status));
        if (U_SUCCESS(status) && timeLimit > 0) uregex_setTimeLimit(clone.get(), timeLimit, &status);
        return clone;
    }
};

std::optional<Regex> Regex::compile(std::string_view pattern, int timeLimit, bool ignoreCase) {
    // Filled while still mutable; moving it into compiled_ makes it const for every copy of the
    // Regex.
    auto holder = std::make_shared<Compiled>();
    holder->source = Utf16::fromUTF8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    holder->pattern.reset(uregex_open(holder->source.data(), static_cast<int32_t>(holder->source.size()),
                                      ignoreCase ? UREGEX_CASE_INSENSITIVE : 0, &parseError, &status));
    if (U_FAILURE(status) || !holder->pattern) return std::nullopt;
    Regex regex;
    regex.compiled_ = std::move(holder);
    regex.timeLimit_ = timeLimit;
    return regex;
}

std::optional<std::string> Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    UErrorCode status = U_ZERO_ERROR;
    Expression matcher = compiled_->matcher(timeLimit_, status);
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    const std::u16string input = Utf16::fromUTF8(text), with = Utf16::fromUTF8(replacement);
    // ICU keeps a pointer to this buffer and makes no copy, so input must stay alive and unchanged
    // through the replacement below.
    uregex_setText(matcher.get(), input.data(), static_cast<int32_t>(input.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // This may run twice, the second time with the size ICU asked for. uregex_replaceAll resets
    // the matcher first, so the second run starts at the beginning again.
    const auto result = Utf16::filled(
        [&](UChar* buffer, int32_t capacity, UErrorCode& failure) {
            return uregex_replaceAll(matcher.get(), with.data(), static_cast<int32_t>(with.size()), buffer, capacity,
                                     &failure);
        },
        static_cast<int32_t>(input.size()) + 16);
    if (!result) return std::nullopt;
    return Utf16::toUTF8(*result);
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
    Expression matcher = compiled_->matcher(timeLimit_, status);
    std::vector<Match> matches;
    if (U_SUCCESS(status) && matcher) {
        uregex_setUText(matcher.get(), utext, &status);
        // The count leaves out group 0, hence the <= in the loop below: a pattern with two groups
        // gives three entries per match.
        const int32_t groupCount = U_SUCCESS(status) ? uregex_groupCount(matcher.get(), &status) : 0;
        // The size is tested first, so a maximum of 1 never starts looking for a second match.
        // After an empty match ICU moves on by itself, so the loop cannot stay in one place.
        while (matches.size() < maxMatches && U_SUCCESS(status) && uregex_findNext(matcher.get(), &status)) {
            Match match;
            for (int32_t group = 0; group <= groupCount; ++group) {
                const int64_t start = uregex_start64(matcher.get(), group, &status);
                const int64_t end = uregex_end64(matcher.get(), group, &status);
                // ICU gives -1 as the start of a group that took no part. The empty entry keeps
                // the later groups at their own numbers.
                if (U_FAILURE(status) || start < 0) {
                    match.groups.emplace_back();
                    continue;
                }
                match.groups.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            }
            matches.push_back(std::move(match));
        }
    }
    // The matcher reads the text until it is closed.
    matcher.reset();
    utext_close(utext);
    // Tested only after the matcher and the UText are released. A time limit that trips midway
    // also discards the matches already found.
    if (U_FAILURE(status)) return std::nullopt;
    return matches;
}

std::optional<std::vector<Regex::Match>> Regex::findAll(std::string_view text) const { return search(text, SIZE_MAX); }

std::optional<std::string> Regex::firstMatch(std::string_view text) const {
    // A search without a match succeeds with an empty list, so that case is tested apart from
    // failure. The result is a copy and, unlike the views of findAll(), does not depend on the
    // searched text.
    auto matches = search(text, 1);
    if (!matches || matches->empty() || !matches->front().groups[0]) return std::nullopt;
    return std::string(*matches->front().groups[0]);
}

} // namespace KestCore
