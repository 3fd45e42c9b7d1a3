/*
 * Finds the placeholders in localised texts and puts arguments in their place. Both placeholders()
 * and format() read through readToken(), so they agree on what a placeholder is and which argument
 * it names. Each call keeps its own running count, which only placeholders without a position
 * advance.
 */
#include "KestCore/Texts/L10nFormat.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <optional>

namespace KestCore {

std::string TextArgument::rendered() const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return Numbers::decimal(*integer);
    return Numbers::text(std::get<double>(value));
}

namespace L10nFormat {
namespace {

struct Token {
    std::size_t length = 0;                 // characters the token spans, from its "%"
    std::optional<Placeholder> placeholder; // absent for "%%"
};

// Reads the token at text[at] == '%'; nothing when the "%" starts no known form.
std::optional<Token> readToken(std::string_view text, std::size_t at, std::size_t& sequential) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '%') return Token{2, std::nullopt};
    std::optional<std::size_t> position;
    std::size_t digits = i;
    std::size_t number = 0;
    // Stopping at six digits keeps the number from overflowing. In "%1234567$d" the loop ends
    // before the 7, no "$" follows, and the "%" stays as written.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits - i < 6) {
        number = number * 10 + static_cast<std::size_t>(text[digits] - '0');
        ++digits;
    }
    // Digits without a "$" leave `i` on the first digit, so "%5d" fails the kind test below.
    if (digits > i && digits < text.size() && text[digits] == '$') {
        if (number == 0) return std::nullopt;
        // Positions count from 1 in the text and from 0 here: "%2$@" gives index 1 and length 4.
        position = number - 1;
        i = digits + 1;
    }
    if (i >= text.size() || (text[i] != '@' && text[i] != 'd')) return std::nullopt;
    // A position leaves the count alone, so "%2$@ %@" names arguments 1 and 0.
    Placeholder placeholder{position ? *position : sequential++, text[i]};
    return Token{i + 1 - at, placeholder};
}

} // namespace

std::vector<Placeholder> placeholders(std::string_view text) {
    std::vector<Placeholder> found;
    std::size_t sequential = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (auto token = readToken(text, i, sequential)) {
            if (token->placeholder) found.push_back(*token->placeholder);
            i += token->length - 1;
        }
    }
    return found;
}

std::string format(std::string_view text, std::span<const TextArgument> arguments) {
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t sequential = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        auto token = readToken(text, i, sequential);
        if (!token) {
            out += '%';
            // Only the "%" is written; the characters after it go through the loop as ordinary
            // text.
            continue;
        }
        // An argument's text is appended without being scanned, so a "%d" inside it stays as it
        // is.
        if (!token->placeholder) out += '%';
        else if (token->placeholder->index < arguments.size()) out += arguments[token->placeholder->index].rendered();
        else out += text.substr(i, token->length);
        // One less than the length, because the loop's own step adds the last character.
        i += token->length - 1;
    }
    return out;
}

} // namespace L10nFormat
} // namespace KestCore
