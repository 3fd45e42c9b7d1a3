/*
 * Words the outcome of a finished run for the user and shortens tool output to its last lines.
 */
#include "KestCore/Platform/Processes/ProcessFailure.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore {

std::optional<std::string> processFailure(const ProcessResult& result, const ProcessFailureTexts& texts) {
    // Tested before success and status, so a timed-out run gets this text alone, without code or
    // tail.
    if (result.timedOut) return texts.timedOut;
    if (result.succeeded()) return std::nullopt;
    std::string message = texts.failed;
    if (!texts.codeLabel.empty()) message += " (" + texts.codeLabel + " " + Numbers::decimal(result.status) + ")";
    const std::string& err = result.standardError;
    // The cut counts bytes and may split a character, hence the repair: 5000 bytes with errorTail
    // 2000 start at byte 3000.
    const std::string tail =
        texts.errorTail == 0
            ? std::string()
            : Unicode::trimWhitespace(Unicode::repairedUTF8(
                  err.size() > texts.errorTail ? std::string_view(err).substr(err.size() - texts.errorTail) : err));
    message += tail.empty() ? "." : ": " + tail;
    return message;
}

std::string lastLines(std::string_view text, std::size_t count) {
    const std::vector<std::string_view> lines = nonEmptyPieces(text, '\n');
    std::string joined;
    // Five lines with count 3 start at index 2; the size test keeps the unsigned subtraction from
    // wrapping.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        if (!joined.empty()) joined += '\n';
        joined += lines[i];
    }
    return Unicode::repairedUTF8(joined);
}

} // namespace KestCore
