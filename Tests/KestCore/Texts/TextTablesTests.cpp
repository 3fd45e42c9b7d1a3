// test-label: texts
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Texts/L10nFormat.hpp"
#include "KestCore/Texts/TextTables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace KestCore;

namespace {

struct Language {
    const char* code;
    const TextTable& (*table)();
    const TextTable& (*section)(TextSection);
};
const Language languages[] = {
    {"ko", L10nKorean::table, L10nKorean::section},
    {"en", L10nEnglish::table, L10nEnglish::section},
    {"ja", L10nJapanese::table, L10nJapanese::section},
};

std::set<std::string> keysOf(const TextTable& table) {
    std::set<std::string> keys;
    for (const auto& [key, text] : table) keys.insert(key);
    return keys;
}

// Argument number → kind; a number used with two kinds is marked '?'.
std::map<std::size_t, char> signature(const std::string& text) {
    std::map<std::size_t, char> kinds;
    for (const auto& p : L10nFormat::placeholders(text)) {
        auto [it, added] = kinds.emplace(p.index, p.kind);
        if (!added && it->second != p.kind) it->second = '?';
    }
    return kinds;
}

} // namespace

TEST(TextTables, EveryLanguageHasTheSameKeysInTheSameSections) {
    const std::pair<TextSection, std::size_t> counts[] = {
        {TextSection::common, 55}, {TextSection::cli, 29},      {TextSection::gesture, 15},
        {TextSection::settings, 14}, {TextSection::general, 42}, {TextSection::shortcuts, 26},
        {TextSection::theme, 18},  {TextSection::families, 2},  {TextSection::watch, 17},
        {TextSection::about, 5},   {TextSection::home, 17},     {TextSection::history, 25},
        {TextSection::toast, 17},  {TextSection::system, 25},   {TextSection::phone, 21},
        {TextSection::familyNames, 19}, {TextSection::phoneWeb, 31}};
    for (const auto& language : languages) {
        SCOPED_TRACE(language.code);
        EXPECT_EQ(language.table().size(), 378u);
        std::size_t total = 0;
        for (const auto& [section, count] : counts) {
            SCOPED_TRACE(std::string(TextSections::name(section)));
            EXPECT_EQ(language.section(section).size(), count);
            EXPECT_EQ(keysOf(language.section(section)), keysOf(L10nKorean::section(section)));
            total += language.section(section).size();
        }
        EXPECT_EQ(total, 378u) << "a key is defined in two sections";
    }
}

TEST(TextTables, PlaceholdersMatchAcrossLanguagesAndEveryArgumentIsUsed) {
    std::size_t withPlaceholders = 0;
    for (const auto& [key, english] : L10nEnglish::table()) {
        SCOPED_TRACE(key);
        const auto expected = signature(english);
        if (!expected.empty()) ++withPlaceholders;
        // Arguments are numbered 1…n without gaps, each with one kind.
        std::size_t next = 0;
        for (const auto& [index, kind] : expected) {
            EXPECT_EQ(index, next++);
            EXPECT_NE(kind, '?');
        }
        std::vector<TextArgument> samples;
        for (const auto& [index, kind] : expected) {
            if (kind == 'd') samples.emplace_back(static_cast<int>(9001 + index));
            else samples.emplace_back("<arg" + std::to_string(index) + ">");
        }
        for (const auto& language : languages) {
            SCOPED_TRACE(language.code);
            const std::string& text = language.table().at(key);
            EXPECT_EQ(signature(text), expected);
            if (expected.empty()) continue;
            const std::string formatted = L10nFormat::format(text, samples);
            for (const auto& sample : samples)
                EXPECT_NE(formatted.find(sample.rendered()), std::string::npos) << formatted;
            EXPECT_TRUE(L10nFormat::placeholders(formatted).empty()) << formatted;
        }
    }
    EXPECT_EQ(withPlaceholders, 49u);
}

TEST(TextTables, NoTextIsEmptyAndNoKoreanTextIsItsKey) {
    for (const auto& language : languages)
        for (const auto& [key, text] : language.table()) EXPECT_FALSE(text.empty()) << language.code << " " << key;
    for (const auto& [key, text] : L10nKorean::table()) EXPECT_NE(text, key);
}

TEST(TextTables, TextsKeepTheirExactCharacters) {
    const struct {
        const TextTable& table;
        const char* key;
        const char* text;
    } cases[] = {
        {L10nEnglish::table(), "toast.running", "%d%%"},
        {L10nKorean::table(), "toast.running", "%d%%"},
        {L10nJapanese::table(), "toast.running", "%d%%"},
        {L10nEnglish::table(), "preset.removeTitle", "Delete the preset \u201c%@\u201d?"},
        {L10nKorean::table(), "preset.removeTitle", "\u2018%@\u2019 프리셋을 삭제할까요?"},
        {L10nEnglish::table(), "theme.preview.title", "3 PNG \u2192 JPG"},
        {L10nEnglish::table(), "common.choose", "Choose\u2026"},
        {L10nEnglish::table(), "general.contextMenu",
         "Show \"Convert with Kestrand\" in the file manager's context menu"},
        {L10nEnglish::table(), "history.state.completedWithErrors", "%2$d of %1$d failed"},
        {L10nJapanese::table(), "toast.failed", "%1$d個中%2$d個失敗"},
        {L10nEnglish::table(), "cli.help.presets",
         "Usage: Kestrand presets [--json]\nLists preset ids, names and output formats."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.at(c.key), c.text) << c.key;

    const std::string convert = L10nEnglish::table().at("cli.help.convert");
    EXPECT_NE(convert.find("\n      --include <filter>   e.g. \"png,*.heic\"\n"), std::string::npos);
    EXPECT_NE(convert.find("\n  -o, --output <folder>    Output folder (default: next to the original)\n"),
              std::string::npos);
}

TEST(TextTables, HelpTextsHaveTheirLinesInEveryLanguage) {
    const std::pair<const char*, std::size_t> lines[] = {
        {"cli.help.main", 11},   {"cli.help.convert", 11}, {"cli.help.watch", 8},
        {"cli.help.formats", 2}, {"cli.help.presets", 2},  {"cli.help.engines", 2}};
    for (const auto& language : languages)
        for (const auto& [key, count] : lines) {
            const std::string& text = language.table().at(key);
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, count)
                << language.code << " " << key;
            EXPECT_EQ(text.back() == '\n' || text.back() == ' ', false) << language.code << " " << key;
        }
}

TEST(TextTables, KeysFormedFromRawValuesExist) {
    std::vector<std::string> keys;
    for (const auto& family : FormatFamilies::all()) keys.push_back("family." + std::string(family.raw));
    const std::pair<const char*, std::vector<const char*>> formed[] = {
        {"preset.kind.", {"convert", "group", "tool", "copyToFolder"}},
        {"preset.tool.", {"crop", "clip", "imageEdit", "hide", "annotate", "background", "metadata",
                          "upscale", "pdfPages", "sheetPrint", "rename"}},
        {"settings.", {"home", "history", "general", "shortcuts", "dragModes", "donut", "presets",
                       "families", "watch", "theme", "engines", "about"}},
        {"gesture.kind.", {"drag", "hold", "keyChord", "click"}},
        {"gesture.button.", {"left", "right", "other"}},
        {"gesture.scope.", {"fileManagerOnly", "anywhere"}},
        {"gesture.face.", {"front", "back"}},
    };
    for (const auto& [prefix, values] : formed)
        for (const char* value : values) keys.push_back(prefix + std::string(value));
    EXPECT_EQ(keys.size(), 19u + 4 + 11 + 12 + 4 + 3 + 2 + 2);
    for (const auto& key : keys) EXPECT_TRUE(L10nKorean::table().contains(key)) << key;
    for (const auto& family : FormatFamilies::all())
        EXPECT_TRUE(L10nKorean::section(TextSection::familyNames).contains("family." + std::string(family.raw)));
}

TEST(TextTables, MergeKeepsTheFirstDefinition) {
    EXPECT_EQ(L10nTable::merge({{{"a", "1"}}, {{"a", "2"}, {"b", "3"}}}), (TextTable{{"a", "1"}, {"b", "3"}}));
    EXPECT_TRUE(L10nTable::merge({}).empty());
}
