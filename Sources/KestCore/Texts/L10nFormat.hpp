#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KestCore {

// One argument of a localised text: a text, an integer or a decimal number.
struct TextArgument {
    TextArgument(std::string text) : value(std::move(text)) {}
    TextArgument(std::string_view text) : value(std::string(text)) {}
    TextArgument(const char* text) : value(std::string(text ? text : "")) {}
    template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>) TextArgument(I number)
        : value(static_cast<std::int64_t>(number)) {}
    TextArgument(double number) : value(number) {}

    // The argument as it appears in a text; numbers never depend on the process locale.
    std::string rendered() const;

    std::variant<std::string, std::int64_t, double> value;
    bool operator==(const TextArgument&) const = default;
};

// The placeholders of the tables: %@ (a text), %d (an integer), %% (a percent sign) and the
// positional forms %n$@ and %n$d. Any other "%" stays as written.
namespace L10nFormat {

struct Placeholder {
    std::size_t index = 0; // argument number, from 0, positions resolved
    char kind = '@';       // '@' or 'd'
    bool operator==(const Placeholder&) const = default;
};

// The placeholders of a text, in the order they appear.
std::vector<Placeholder> placeholders(std::string_view text);

// Never fails: a placeholder without its argument stays as written, any argument fits any
// placeholder (a text given for %d is written as text), extra arguments are ignored.
std::string format(std::string_view text, std::span<const TextArgument> arguments);

} // namespace L10nFormat
} // namespace KestCore
