/*
 * Turns a name pattern and the token values of one file into a usable file-name stem. render()
 * runs the ordered rename steps over the name, puts the result and the other values into the
 * pattern, and passes the text through sanitize() and shortened(), falling back to the unedited
 * name when nothing is left. Each step is a small record whose kind selects both the edit in
 * apply() and the fields that toJson() and fromJson() carry. One table ties each kind to its JSON
 * key and Korean label. Steps keep no state between calls; the compiled built-in expressions are
 * shared.
 */
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ctime>

namespace KestCore {

using Kind = RenameStep::Kind;

// Rows must stand in the order of the Kind enumerators, as infoOf() uses the enumerator's value as
// the index. The raw column is also the key in the JSON, so changing one makes fromJson() miss
// data written earlier.
const std::array<RenameStepKindInfo, 12> renameStepKinds = {{
    {Kind::replace, "replace", "바꾸기"},
    {Kind::remove, "remove", "지우기"},
    {Kind::prefix, "prefix", "앞에 붙이기"},
    {Kind::suffix, "suffix", "뒤에 붙이기"},
    {Kind::spacesToUnderscore, "spacesToUnderscore", "공백 → _"},
    {Kind::removeCopyNumber, "removeCopyNumber", "복사본 번호 제거"},
    {Kind::removeBrackets, "removeBrackets", "괄호 제거"},
    {Kind::removeLeadingNumber, "removeLeadingNumber", "앞 번호 제거"},
    {Kind::removeSymbols, "removeSymbols", "기호 제거"},
    {Kind::lowercase, "lowercase", "소문자"},
    {Kind::uppercase, "uppercase", "대문자"},
    {Kind::regex, "regex", "정규식"},
}};

namespace {

const RenameStepKindInfo& infoOf(Kind kind) { return renameStepKinds[static_cast<size_t>(kind)]; }

// Each compile result is dereferenced unchecked, so every pattern written here has to compile.
struct BuiltInRegexes {
    Regex whitespaceRun = *Regex::compile(R"(\s+)");
    Regex doubleSpace = *Regex::compile(R"(\s{2,})");
    // Applied one after another, each to the end of what the last one left: "photo copy 2 (1)"
    // loses " (1)" to the second pattern and " copy 2" to the third. The " - Copy" form comes
    // first, because the third pattern would leave "Report -" of "Report - Copy".
    std::array<Regex, 5> copyNumbers = {
        *Regex::compile(R"(\s+-\s+(Copy|copy)(\s+\(\d+\))?$)"),
        *Regex::compile(R"(\s*\(\d+\)$)"),
        *Regex::compile(R"(\s+(copy|Copy|COPY)(\s+\d+)?$)"),
        *Regex::compile(R"(\s*복사본(\s*\d+)?$)"),
        *Regex::compile(R"(\s+사본(\s*\d+)?$)"),
    };
    // A pair may hold other kinds of brackets but not its own: "a (b [c]) d" becomes "a d". The
    // spaces before the pair go with it.
    Regex brackets = *Regex::compile(R"(\s*(\([^()]*\)|\[[^\[\]]*\]|\{[^{}]*\}|【[^【】]*】))");
    // "01 - Intro" becomes "Intro". A name like "2024" becomes empty, which render() has to catch.
    Regex leadingNumber = *Regex::compile(R"(^\d+[\s._\-)]*)");
};

// Compiled on the first call and kept; a local static is initialized once even when several
// threads arrive together.
const BuiltInRegexes& regexes() {
    static const BuiltInRegexes shared;
    return shared;
}

// Closes the gaps that a removal leaves: "A & B" without its sign has two spaces in the middle and
// comes out as "A B".
std::string collapseAndTrim(std::string_view text) {
    return Unicode::trimSpaces(regexes().doubleSpace.replaceAllOrKeep(text, " "));
}

// Copies the kept characters as their original bytes and drops the rest, malformed UTF-8 included.
// Combining marks count as kept, so a decomposed accent stays on its letter. "Cost: $5 (net)!"
// becomes "Cost 5 net".
std::string keepWordCharacters(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    std::string out;
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;
        bool keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 ||
                    u_charType(c) == U_SPACE_SEPARATOR || c == '\t' || c == '-' || c == '_' || c == '.';
        if (keep) out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

} // namespace

RenameStep RenameStep::replace(std::string find, std::string with, bool caseSensitive) {
    RenameStep step;
    step.kind = Kind::replace;
    step.find = std::move(find);
    step.with = std::move(with);
    step.caseSensitive = caseSensitive;
    return step;
}

namespace {
RenameStep withText(Kind kind, std::string text) {
    RenameStep step;
    step.kind = kind;
    step.text = std::move(text);
    return step;
}
} // namespace

RenameStep RenameStep::remove(std::string text) { return withText(Kind::remove, std::move(text)); }
RenameStep RenameStep::prefix(std::string text) { return withText(Kind::prefix, std::move(text)); }
RenameStep RenameStep::suffix(std::string text) { return withText(Kind::suffix, std::move(text)); }

RenameStep RenameStep::regex(std::string pattern, std::string template_) {
    RenameStep step;
    step.kind = Kind::regex;
    step.pattern = std::move(pattern);
    step.template_ = std::move(template_);
    return step;
}

RenameStep RenameStep::of(Kind kind) {
    RenameStep step;
    step.kind = kind;
    return step;
}

std::string_view RenameStep::koreanName() const { return infoOf(kind).koreanName; }

std::string RenameStep::apply(std::string_view name) const {
    const BuiltInRegexes& r = regexes();
    switch (kind) {
    case Kind::replace: return NamePattern::replaceLiteral(name, find, with, caseSensitive);
    // A removal is a replacement by nothing and matches case exactly.
    case Kind::remove: return NamePattern::replaceLiteral(name, text, "", true);
    case Kind::prefix: return text + std::string(name);
    case Kind::suffix: return std::string(name) + text;
    case Kind::spacesToUnderscore: return r.whitespaceRun.replaceAllOrKeep(name, "_");
    case Kind::removeCopyNumber: {
        std::string out(name);
        for (const Regex& regex : r.copyNumbers) out = regex.replaceAllOrKeep(out, "");
        return out;
    }
    case Kind::removeBrackets: return collapseAndTrim(r.brackets.replaceAllOrKeep(name, ""));
    case Kind::removeLeadingNumber: return r.leadingNumber.replaceAllOrKeep(name, "");
    case Kind::removeSymbols: return collapseAndTrim(keepWordCharacters(name));
    case Kind::lowercase: return Unicode::lowercase(name);
    case Kind::uppercase: return Unicode::uppercase(name);
    case Kind::regex: {
        // A user's pattern that does not compile, or runs past its limit, changes nothing.
        auto compiled = Regex::compile(pattern, Regex::userTimeLimit);
        if (!compiled) return std::string(name);
        return compiled->replaceAllOrKeep(name, template_);
    }
    }
    return std::string(name);
}

std::string RenameStep::apply(const std::vector<RenameStep>& steps, std::string_view name) {
    std::string out(name);
    // Each step edits the output of the one before, so order matters: prefix "A_" and then
    // lowercase turns "Photo" into "a_photo", the other way round into "A_photo".
    for (const auto& step : steps) out = step.apply(out);
    return out;
}

// Writes an object with one key, the kind, holding that kind's values: {"prefix":{"_0":"A"}}, or
// {"lowercase":{}} for a kind without values. The inner keys must match those fromJson() requires.
Json RenameStep::toJson() const {
    Json inner = Json::object();
    switch (kind) {
    case Kind::replace:
        inner["find"] = find;
        inner["with"] = with;
        inner["caseSensitive"] = caseSensitive;
        break;
    case Kind::remove:
    case Kind::prefix:
    case Kind::suffix: inner["_0"] = text; break;
    case Kind::regex:
        inner["pattern"] = pattern;
        inner["template"] = template_;
        break;
    default: break;
    }
    Json out = Json::object();
    out[std::string(infoOf(kind).raw)] = std::move(inner);
    return out;
}

// Looks for the table's keys in the object and lets the one found choose the kind. Only known keys
// are counted, so an unknown key beside a known one is ignored, while both "prefix" and "suffix"
// throw.
RenameStep RenameStep::fromJson(const Json& value, const std::string& path) {
    JsonReader outer(value, path);
    const RenameStepKindInfo* found = nullptr;
    int count = 0;
    for (const auto& info : renameStepKinds) {
        if (outer.contains(info.raw)) {
            found = &info;
            ++count;
        }
    }
    if (count != 1) throw JsonError("Invalid number of keys found, expected one.", path);
    JsonReader inner(*outer.find(found->raw), outer.pathOf(found->raw));
    switch (found->kind) {
    case Kind::replace:
        return replace(inner.required<std::string>("find"), inner.required<std::string>("with"),
                       inner.required<bool>("caseSensitive"));
    case Kind::remove:
    case Kind::prefix:
    case Kind::suffix: return withText(found->kind, inner.required<std::string>("_0"));
    case Kind::regex: return regex(inner.required<std::string>("pattern"), inner.required<std::string>("template"));
    default: return of(found->kind);
    }
}

namespace NamePattern {

// Builds one comparison key per character of the stem, parallel to the original characters, then
// scans left to right. Keys decide a match and the original bytes are copied, so "é" finds its
// decomposed form, but "e" does not match inside it. Matches do not overlap: "aa" by "b" in "aaa"
// gives "ba".
std::string replaceLiteral(std::string_view stem, std::string_view find, std::string_view with, bool caseSensitive) {
    // An empty needle would match at every position without moving on, and the loop below would
    // not end.
    if (find.empty()) return std::string(stem);
    auto key = [&](std::string_view character) {
        std::string composed = Unicode::nfc(character);
        return caseSensitive ? composed : Unicode::foldCase(composed);
    };
    std::string composedFind = Unicode::nfc(find);
    std::vector<std::string> needle;
    for (auto character : Graphemes::split(composedFind)) needle.push_back(key(character));
    std::vector<std::string_view> characters = Graphemes::split(stem);
    std::vector<std::string> keys;
    keys.reserve(characters.size());
    for (auto character : characters) keys.push_back(key(character));

    std::string out;
    bool matched = false;
    for (size_t i = 0; i < characters.size();) {
        // The length test has to come first, as std::equal would otherwise read past the last key.
        bool here = i + needle.size() <= characters.size() &&
                    std::equal(needle.begin(), needle.end(), keys.begin() + static_cast<std::ptrdiff_t>(i));
        if (here) {
            out += with;
            i += needle.size();
            matched = true;
        } else {
            out += characters[i];
            ++i;
        }
    }
    return matched ? out : std::string(stem);
}

// The result is empty when it does not fit the 64-byte buffer, since strftime then returns 0.
std::string formatDate(std::chrono::system_clock::time_point date, const char* format) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

// Searches the original text and builds a new one, so an inserted value is not searched again in
// the same call. The token must not be empty, or the position would not advance.
void replaceAll(std::string& text, std::string_view token, std::string_view value) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(token, from)) != std::string::npos; from = at + token.size()) {
        out.append(text, from, at - from);
        out += value;
    }
    // Every hit moves the position past a token, so 0 means nothing was found and the text stays
    // untouched.
    if (from == 0) return;
    out.append(text, from);
    text = std::move(out);
}

// Steps edit only the value of "{name}"; the pattern's own text and the other values reach
// sanitize() unedited. An empty pattern counts as "{name}".
std::string render(std::string_view pattern, const NameTokens& tokens, const std::vector<RenameStep>& steps) {
    std::string indexText = Numbers::decimal(tokens.index);
    // The index is padded to the digits of the count, so that names sort in order: 3 of 12 gives
    // "03", 3 of 9 gives "3". A longer index is not cut.
    size_t width = Numbers::decimal(tokens.count).size();
    if (indexText.size() < width) indexText.insert(0, width - indexText.size(), '0');

    std::string text = pattern.empty() ? std::string("{name}") : std::string(pattern);
    // The order must be that of NamePattern::tokens, because the loop pairs the two by position.
    const std::string values[] = {
        RenameStep::apply(steps, tokens.name), tokens.ext, tokens.preset, formatDate(tokens.date, "%Y-%m-%d"),
        formatDate(tokens.date, "%H-%M-%S"),   indexText};
    for (size_t i = 0; i < NamePattern::tokens.size(); ++i) replaceAll(text, NamePattern::tokens[i], values[i]);

    std::string stem = sanitize(text);
    if (!stem.empty()) return stem;
    // If removing the leading number empties "2024" under the default pattern, the name without
    // steps brings back "2024". The fixed word covers a name that is itself empty once sanitized.
    stem = sanitize(tokens.name);
    return stem.empty() ? std::string("file") : stem;
}

std::string sanitize(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    std::string out;
    out.reserve(name.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Bytes that are not UTF-8 cannot be shown or cut safely either.
        if (c == ':' || c == '/' || c < 0 || Unicode::isControlOrFormat(static_cast<char32_t>(c))) out += '_';
        else out.append(name.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    // Leading dots go after the replacements, so "../x" is first ".._x" and then "_x". A stem of
    // dots alone becomes empty.
    size_t dots = out.find_first_not_of('.');
    out.erase(0, dots == std::string::npos ? out.size() : dots);
    out = Unicode::trimSpaces(out);
    return shortened(out);
}

std::string shortened(std::string_view stem) {
    return std::string(stem.substr(0, Graphemes::prefixLength(stem, stemLimit)));
}

} // namespace NamePattern

} // namespace KestCore
