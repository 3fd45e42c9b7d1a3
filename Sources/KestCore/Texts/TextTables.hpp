#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace KestCore {

struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// Key → text; looked up with a string_view without building a string.
using TextTable = std::unordered_map<std::string, std::string, TextKeyHash, std::equal_to<>>;

// The sections of every language's table, in merge order.
enum class TextSection {
    common,
    cli,
    gesture,
    settings,
    general,
    shortcuts,
    theme,
    families,
    watch,
    about,
    home,
    history,
    toast,
    system,
    phone,
    familyNames,
    phoneWeb,
    shell
};

namespace TextSections {
inline constexpr std::array<std::string_view, 18> names{
    "common", "cli",  "gesture", "settings", "general", "shortcuts", "theme",       "families", "watch",
    "about",  "home", "history", "toast",    "system",  "phone",     "familyNames", "phoneWeb", "shell"};
inline constexpr std::array<TextSection, 18> all{
    TextSection::common,      TextSection::cli,     TextSection::gesture,  TextSection::settings, TextSection::general,
    TextSection::shortcuts,   TextSection::theme,   TextSection::families, TextSection::watch,    TextSection::about,
    TextSection::home,        TextSection::history, TextSection::toast,    TextSection::system,   TextSection::phone,
    TextSection::familyNames, TextSection::phoneWeb, TextSection::shell};
inline constexpr std::string_view name(TextSection section) { return names[static_cast<std::size_t>(section)]; }
} // namespace TextSections

namespace L10nTable {
// Joins sections in order; the first section that defines a key keeps it.
TextTable merge(const std::vector<TextTable>& sections);
} // namespace L10nTable

// The built-in tables, each built once at first use and kept for the process.
namespace L10nKorean {
const TextTable& table();
const TextTable& section(TextSection section);
} // namespace L10nKorean
namespace L10nEnglish {
const TextTable& table();
const TextTable& section(TextSection section);
} // namespace L10nEnglish
namespace L10nJapanese {
const TextTable& table();
const TextTable& section(TextSection section);
} // namespace L10nJapanese

} // namespace KestCore
