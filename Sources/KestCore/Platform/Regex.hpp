#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// An ICU regular expression (Unicode \s, \d, \w; "$n" and "\" in templates).
// A compiled pattern is immutable and may be shared by threads.
class Regex {
public:
    // Work limit for one match, in ICU's time-limit units (about a millisecond
    // each); patterns that come from users must never hang a worker.
    static constexpr int userTimeLimit = 2000;

    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, int timeLimit = 0);

    // Replaces every match, scanning from the start; nothing when the
    // template is invalid or the time limit trips.
    std::optional<std::string> replaceAll(std::string_view text, std::string_view replacement) const;

    // The text of the first match, scanning from the start; nothing when
    // there is none or the time limit trips.
    std::optional<std::string> firstMatch(std::string_view text) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
    int timeLimit_ = 0;
};

} // namespace KestCore
