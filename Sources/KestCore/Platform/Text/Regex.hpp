#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// An ICU regular expression (Unicode \s, \d, \w; "$n" and "\" in templates).
// A compiled pattern is immutable and may be shared by threads.
class Regex {
public:
    // Work limit for one match, in ICU's time-limit units (about a millisecond
    // each); patterns that come from users must never hang a worker.
    static constexpr int userTimeLimit = 2000;

    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, int timeLimit = 0, bool ignoreCase = false);

    // Replaces every match, scanning from the start; nothing when the
    // template is invalid or the time limit trips.
    std::optional<std::string> replaceAll(std::string_view text, std::string_view replacement) const;
    // The same, giving the text back unchanged where replaceAll gives nothing.
    std::string replaceAllOrKeep(std::string_view text, std::string_view replacement) const;

    // One match: groups[0] is the whole match, groups[n] capture group n; each
    // is a view into the searched text, none for a group that took no part.
    struct Match {
        std::vector<std::optional<std::string_view>> groups;
    };
    // Every non-overlapping match, left to right; nothing when the time limit
    // trips. Invalid UTF-8 is searched as U+FFFD and the views stay on its bytes.
    std::optional<std::vector<Match>> findAll(std::string_view text) const;
    // The text of the first match, scanning from the start; nothing when
    // there is none or the time limit trips.
    std::optional<std::string> firstMatch(std::string_view text) const;

private:
    std::optional<std::vector<Match>> search(std::string_view text, size_t maxMatches) const;

    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
    int timeLimit_ = 0;
};

} // namespace KestCore
