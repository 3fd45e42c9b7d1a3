#pragma once
#include "KestCore/Texts/AppLanguage.hpp"
#include "KestCore/Texts/L10nFormat.hpp"
#include "KestCore/Texts/TextTables.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// The one holder of the text tables and the current language. Any thread may call any member.
namespace L10n {

inline constexpr std::string_view fallback = "ko";

// The text of a key in a language: that language's table, else Korean, else the key itself
// (unformatted). Without arguments the text is returned as stored; with them it is formatted.
std::string text(std::string_view key, std::string_view language, std::span<const TextArgument> arguments = {});

// text() in the current language.
std::string t(std::string_view key, std::span<const TextArgument> arguments);
inline std::string t(std::string_view key) { return t(key, std::span<const TextArgument>{}); }
template <class... Arguments>
requires(sizeof...(Arguments) > 0) std::string t(std::string_view key, const Arguments&... arguments) {
    const std::array<TextArgument, sizeof...(Arguments)> list{TextArgument(arguments)...};
    return t(key, std::span<const TextArgument>(list));
}

std::string language();
// A code without a table stores the fallback.
void setLanguage(std::string_view code);
// Sets the language resolved from the choice, the user's preferred languages and available().
void apply(AppLanguage choice);
// Pure: ko → ko; en and ja when available, else ko; auto → the first preferred tag whose
// first piece (split at "-" and "_", empty pieces dropped, lower-cased) is available, else ko.
std::string resolve(AppLanguage choice, const std::vector<std::string>& preferred,
                    const std::vector<std::string>& available);
// "ko" first, then the other codes in ascending order.
std::vector<std::string> available();
// Makes the table the whole table of the code, replacing any earlier one.
void register_(std::string_view code, TextTable table);
// A copy of the code's table; empty when the code has none.
TextTable table(std::string_view code);

} // namespace L10n
} // namespace KestCore
