/*
 * Parses the embedded text of three languages into key-to-text tables, one per section and a
 * merged one. A language is parsed on the first call that asks for its table or a section, and
 * both come from the same static object, so the returned references stay valid. Section headers in
 * the data must match TextSections::names, whose order also gives the index the section lookups
 * use.
 */
#include "KestCore/Texts/TextTables.hpp"

#include <stdexcept>

namespace KestCore {

// Embedded at build time from Resources/Texts (cmake/EmbedTexts.cmake).
namespace TextData {
extern const std::string_view ko;
extern const std::string_view en;
extern const std::string_view ja;
} // namespace TextData

TextTable L10nTable::merge(const std::vector<TextTable>& sections) {
    TextTable merged;
    for (const auto& section : sections)
        for (const auto& [key, text] : section) merged.try_emplace(key, text);
    return merged;
}

namespace {

struct Language {
    std::vector<TextTable> sections;
    TextTable table;
};

// A backslash before n or t makes a newline or a tab. Before another character it is dropped, so a
// literal backslash is written twice. One at the very end of the text is kept.
std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// The embedded data are ours, so a malformed line is a build fault and stops loudly.
Language parse(std::string_view data, std::string_view code) {
    Language language;
    // Sized before the loop, because current points into this vector and a later resize could move
    // the tables.
    language.sections.resize(TextSections::names.size());
    TextTable* current = nullptr;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        // The last line needs no newline; start then lands past the end and the loop stops.
        if (end == std::string_view::npos) end = data.size();
        const std::string_view line = data.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            const std::string_view name = line.substr(1, line.size() - 2);
            current = nullptr;
            for (std::size_t i = 0; i < TextSections::names.size(); ++i)
                if (TextSections::names[i] == name) current = &language.sections[i];
            if (!current)
                throw std::logic_error("text table " + std::string(code) + ": unknown section " + std::string(name));
            continue;
        }
        // The first tab splits key from text, so further tabs stay in the text. A line ahead of
        // the first header fails too, having no section to go to.
        const std::size_t tab = line.find('\t');
        if (!current || tab == std::string_view::npos)
            throw std::logic_error("text table " + std::string(code) + ": bad line " + std::string(line));
        // A key repeated within a section keeps its first text.
        current->try_emplace(std::string(line.substr(0, tab)), unescape(line.substr(tab + 1)));
    }
    language.table = L10nTable::merge(language.sections);
    return language;
}

const Language& korean() {
    // If parse throws, the static stays unbuilt and the next call parses again.
    static const Language language = parse(TextData::ko, "ko");
    return language;
}
const Language& english() {
    static const Language language = parse(TextData::en, "en");
    return language;
}
const Language& japanese() {
    static const Language language = parse(TextData::ja, "ja");
    return language;
}

} // namespace

const TextTable& L10nKorean::table() { return korean().table; }
const TextTable& L10nKorean::section(TextSection s) { return korean().sections[static_cast<std::size_t>(s)]; }
const TextTable& L10nEnglish::table() { return english().table; }
const TextTable& L10nEnglish::section(TextSection s) { return english().sections[static_cast<std::size_t>(s)]; }
const TextTable& L10nJapanese::table() { return japanese().table; }
const TextTable& L10nJapanese::section(TextSection s) { return japanese().sections[static_cast<std::size_t>(s)]; }

} // namespace KestCore
