#pragma once
#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// How one runner words a run that did not succeed.
struct ProcessFailureTexts {
    std::string timedOut;      // the whole message when the deadline stopped the run
    std::string failed;        // how the message for any other failure starts
    std::string codeLabel;     // when set, " (<label> N)" follows, N the exit status or signal number
    std::size_t errorTail = 0; // when set, ": " and at most this many last bytes of standard error follow
};

// The finished message for a run that did not succeed, nothing for a run
// that did. The tail is repaired UTF-8 without surrounding blanks; when it
// is empty or not asked for, the message ends in "." instead.
std::optional<std::string> processFailure(const ProcessResult& result, const ProcessFailureTexts& texts);

// The last `count` non-empty lines of a tool's output (split at line feeds),
// joined by line feeds; repaired UTF-8.
std::string lastLines(std::string_view text, std::size_t count);

} // namespace KestCore
