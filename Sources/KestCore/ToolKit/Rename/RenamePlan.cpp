/*
 * Turns a rename plan and a file's path into a new file name, and stores plans as JSON.
 * RenamePlan::apply fills the pattern's tokens, passes the whole text through each rule in list
 * order, cleans the result and cuts it to length before putting the extension back.
 * RenameRule::apply is one such step, text in and text out, drawing on fixed patterns shared by
 * all threads or on a small per-thread cache of user patterns. The field lists further down serve
 * both writing and reading of a record.
 */
#include "KestCore/ToolKit/Rename/RenamePlan.hpp"
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

using Kind = RenameRule::Kind;

// kindInfo indexes this table by the enum's value, so its rows must stay in the order of
// RenameRule::Kind. The two flags agree with RenameRule::apply: the first is set where a kind
// reads `find`, the second where it reads `text`.
const std::array<RenameRuleKindInfo, 12> renameRuleKinds = {{
    {Kind::replace, "tool.rename.kind.replace", "arrow.left.arrow.right", true, true},
    {Kind::remove, "tool.rename.kind.remove", "delete.left", true, false},
    {Kind::prefix, "tool.rename.kind.prefix", "text.insert", false, true},
    {Kind::suffix, "tool.rename.kind.suffix", "text.append", false, true},
    {Kind::spacesToUnderscore, "tool.rename.kind.spacesToUnderscore", "underline", false, false},
    {Kind::removeCopyNumber, "tool.rename.kind.removeCopyNumber", "doc.on.doc", false, false},
    {Kind::removeBrackets, "tool.rename.kind.removeBrackets", "parentheses", false, false},
    {Kind::removeLeadingNumber, "tool.rename.kind.removeLeadingNumber", "number", false, false},
    {Kind::removeSymbols, "tool.rename.kind.removeSymbols", "at", false, false},
    {Kind::lowercase, "tool.rename.kind.lowercase", "textformat.abc", false, false},
    {Kind::uppercase, "tool.rename.kind.uppercase", "textformat", false, false},
    {Kind::regex, "tool.rename.kind.regex", "chevron.left.forwardslash.chevron.right", true, true},
}};

const RenameRuleKindInfo& kindInfo(Kind kind) { return renameRuleKinds[static_cast<size_t>(kind)]; }

std::string title(Kind kind) { return L10n::t(kindInfo(kind).titleKey); }

namespace {

// Compiled once: they never change, and only "copy" has letters whose case matters.
struct FixedPatterns {
    // The compile result is dereferenced unchecked, so every pattern passed here must be valid.
    static Regex make(const char* pattern) { return *Regex::compile(pattern, 0, true); }
    Regex whitespace = make(R"(\s+)");
    // The outer repeat takes several endings at once: "photo copy 2 (3)" becomes "photo". The word
    // needs a space, a hyphen or the start before it, so "photocopy" stays as it is.
    Regex copyNumber = make(R"(((\s+|\s*-\s*|^)(복사본|사본|copy)(\s*\d+)?|\s*\(\d+\))+$)");
    Regex brackets = make(R"(\s*[\(\[\{（【][^\)\]\}）】]*[\)\]\}）】])");
    // Takes the separators along with the digits: "01 - Song" becomes "Song".
    Regex leadingNumber = make(R"(^\d+[\s._\-)]*)");
    Regex symbols = make(R"([^\p{L}\p{N}\s._\-])");
};

// Built on first use; the language makes that initialisation happen once even when threads race
// for it.
const FixedPatterns& fixed() {
    static const FixedPatterns shared;
    return shared;
}

// A preview runs each rule once per file: a user pattern is compiled once
// per pass instead, kept for the few patterns this thread used last.
const std::optional<Regex>& userPattern(const std::string& pattern, bool ignoreCase) {
    // `regex` is nothing for a pattern that did not compile. Failures are cached too, so a
    // half-typed pattern is not compiled again for each file.
    struct Entry {
        std::string pattern;
        bool ignoreCase;
        std::optional<Regex> regex;
    };
    // One list per thread, so no lock is needed. The returned reference points into this vector
    // and holds only until the thread's next call, which may erase or reallocate entries.
    thread_local std::vector<Entry> recent;
    for (const auto& entry : recent)
        if (entry.ignoreCase == ignoreCase && entry.pattern == pattern) return entry.regex;
    // Drops the entry added first; a hit does not move an entry back.
    if (recent.size() >= 8) recent.erase(recent.begin());
    recent.push_back({pattern, ignoreCase, Regex::compile(pattern, Regex::userTimeLimit, ignoreCase)});
    return recent.back().regex;
}

} // namespace

RenameRule RenameRule::make(Kind kind) {
    RenameRule rule;
    rule.id = makeUUID();
    rule.kind = kind;
    return rule;
}

// Every kind returns a new string and leaves the rule untouched. The result may be empty, for
// example "2024" after removeLeadingNumber; RenamePlan::apply deals with that once all rules have
// run.
std::string RenameRule::apply(std::string_view in) const {
    if (!enabled) return std::string(in);
    const FixedPatterns& p = fixed();
    switch (kind) {
    case Kind::replace: return NamePattern::replaceLiteral(in, find, text, caseSensitive);
    case Kind::remove: return NamePattern::replaceLiteral(in, find, "", caseSensitive);
    case Kind::prefix: return text + std::string(in);
    case Kind::suffix: return std::string(in) + text;
    case Kind::spacesToUnderscore: return p.whitespace.replaceAllOrKeep(in, "_");
    case Kind::removeCopyNumber: return Unicode::trimSpaces(p.copyNumber.replaceAllOrKeep(in, ""));
    // The pattern takes only the spaces before a bracket, so "(live) Song" would otherwise keep a
    // leading space.
    case Kind::removeBrackets: return Unicode::trimSpaces(p.brackets.replaceAllOrKeep(in, ""));
    case Kind::removeLeadingNumber: return p.leadingNumber.replaceAllOrKeep(in, "");
    case Kind::removeSymbols: return p.symbols.replaceAllOrKeep(in, "");
    case Kind::lowercase: return Unicode::lowercase(in);
    case Kind::uppercase: return Unicode::uppercase(in);
    case Kind::regex: {
        // An empty expression matches at every position and would put `text` between all
        // characters.
        if (find.empty()) return std::string(in);
        // The preview runs this on every keystroke: a pattern that does not
        // compile or runs past its limit changes nothing.
        const auto& compiled = userPattern(find, !caseSensitive);
        return compiled ? compiled->replaceAllOrKeep(in, text) : std::string(in);
    }
    }
    return std::string(in);
}

namespace {

// A rule's kind, stored by the output steps' raw text of it.
struct KindText {
    // Encoding indexes the table while decoding searches it, so renameStepKinds must also follow
    // the enum's order. The raw texts are what saved plans contain: changing one makes plans that
    // use it unreadable.
    static Json encode(Kind kind) { return std::string(renameStepKinds[static_cast<size_t>(kind)].raw); }
    static Kind decode(const Json& value, const std::string& path) {
        const std::string raw = JsonReader::decode<std::string>(value, path);
        for (const auto& info : renameStepKinds)
            if (info.raw == raw) return info.kind;
        throw JsonError("unknown rename rule kind", path);
    }
};

// Checked on reading only. An id that is not a UUID would be written without complaint and then
// refused, so new rules take theirs from RenameRule::make.
struct UUIDText {
    static Json encode(const std::string& id) { return id; }
    static std::string decode(const Json& value, const std::string& path) {
        std::string id = JsonReader::decode<std::string>(value, path);
        if (!isUUID(id)) throw JsonError("not a UUID", path);
        return id;
    }
};

// One list for both directions keeps writer and reader in step. Every key is required, so adding
// one here makes records saved without it fail to load.
constexpr auto ruleFields() {
    using R = RenameRule;
    using namespace Record;
    return std::tuple{
        required("id", &R::id).via<UUIDText>(),
        required("kind", &R::kind).via<KindText>(),
        required("enabled", &R::enabled),
        required("find", &R::find),
        required("text", &R::text),
        required("caseSensitive", &R::caseSensitive),
    };
}

constexpr auto planFields() {
    using R = RenamePlan;
    using namespace Record;
    return std::tuple{
        required("pattern", &R::pattern),
        required("rules", &R::rules),
        required("indexStart", &R::indexStart),
        required("indexPadding", &R::indexPadding),
        required("lowercaseExtension", &R::lowercaseExtension),
    };
}

// Strict, in the reader's words, as these records were always read.
constexpr Record::Rules strict{Record::Mode::strict, Record::Wording::reader};

} // namespace

Json RenameRule::toJson() const { return Record::encode(*this, ruleFields()); }

RenameRule RenameRule::fromJson(const Json& value, const std::string& path) {
    return Record::decode<RenameRule>(value, path, ruleFields(), strict);
}

// Only the last dot counts: "a.tar.gz" gives "a.tar" and "gz". A name whose last dot is its first
// or final character, such as ".profile" or "draft.", has no extension and stays whole.
std::pair<std::string, std::string> RenamePlan::split(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string RenamePlan::apply(const fs::path& to, int index, std::chrono::system_clock::time_point date,
                              const std::optional<std::string>& preset) const {
    auto [rawStem, rawExt] = split(to.filename().string());
    // Composed form matters to the rules: in a decomposed "é" the accent is a separate mark, not a
    // letter, and removeSymbols would strip it.
    const std::string stem = Unicode::nfc(rawStem);
    std::string ext = Unicode::nfc(rawExt);
    if (lowercaseExtension) ext = Unicode::lowercase(ext);

    // Widened before adding, so a large start plus the index cannot overflow int. With start 1 and
    // padding 3, index 6 gives "7" and then "007".
    std::string number = Numbers::decimal(static_cast<std::int64_t>(index) + indexStart);
    if (number.size() < static_cast<size_t>(std::max(indexPadding, 0)))
        number.insert(0, static_cast<size_t>(indexPadding) - number.size(), '0');

    // The order decides what expands: tokens inside the file name or the preset are filled by the
    // later replacements, which is why usesDate looks at both.
    std::string text = pattern;
    NamePattern::replaceAll(text, "{name}", stem);
    NamePattern::replaceAll(text, "{ext}", ext);
    NamePattern::replaceAll(text, "{preset}", preset ? *preset : std::string());
    if (text.find("{date}") != std::string::npos)
        NamePattern::replaceAll(text, "{date}", NamePattern::formatDate(date, "%Y-%m-%d"));
    if (text.find("{time}") != std::string::npos)
        NamePattern::replaceAll(text, "{time}", NamePattern::formatDate(date, "%H%M%S"));
    NamePattern::replaceAll(text, "{index}", number);

    // Rules see the filled-in text, date and number included, so removeLeadingNumber turns
    // "2024-05-01_a" into "05-01_a". The extension is added later and is out of their reach.
    for (const auto& rule : rules) text = rule.apply(text);
    // Cleaning comes after the rules because their texts can bring in separators too; a slash left
    // in would make the name a path.
    NamePattern::replaceAll(text, "/", "-");
    NamePattern::replaceAll(text, ":", "-");
    text = Unicode::trimWhitespace(text);
    // Leading dots would make the file hidden on Unix systems. When the text is nothing but dots,
    // the search finds no position and the minimum erases everything, leaving the stem to stand
    // in.
    text.erase(0, std::min(text.find_first_not_of('.'), text.size()));
    if (text.empty()) text = stem;
    text = fit(text, ext, 255);
    return ext.empty() ? text : text + "." + ext;
}

// Tells whether apply's result can depend on the date. Rule texts are not searched: rules run
// after the tokens are filled, so a "{date}" they add stays literal.
bool RenamePlan::usesDate(std::string_view name, const std::optional<std::string>& preset) const {
    const auto dated = [](std::string_view text) {
        return text.find("{date}") != std::string_view::npos || text.find("{time}") != std::string_view::npos;
    };
    return dated(pattern) || dated(name) || (preset && dated(*preset));
}

// Lengths are in bytes. With limit 255 and "jpg", four bytes go to the dot and extension and 251
// remain for the stem. The cut follows grapheme boundaries so as not to split a character, and is
// trimmed in case it ends on a space.
std::string RenamePlan::fit(std::string_view stem, std::string_view ext, std::size_t limit) {
    const std::ptrdiff_t budget =
        static_cast<std::ptrdiff_t>(limit) - (ext.empty() ? 0 : static_cast<std::ptrdiff_t>(ext.size()) + 1);
    if (budget < 1 || static_cast<size_t>(budget) >= stem.size()) return std::string(stem);
    return Unicode::trimSpaces(stem.substr(0, Graphemes::prefixLength(stem, static_cast<size_t>(budget))));
}

// Built anew on each call, so the rules get fresh ids and the texts come from the current tables.
std::vector<RenameRecipe> RenamePlan::recipes() {
    auto plan = [](std::string pattern, std::vector<Kind> kinds, int padding, bool lowercaseExtension) {
        RenamePlan out;
        out.pattern = std::move(pattern);
        for (Kind kind : kinds) out.rules.push_back(RenameRule::make(kind));
        out.indexStart = 1;
        out.indexPadding = padding;
        out.lowercaseExtension = lowercaseExtension;
        return out;
    };
    auto texts = [](std::string_view key) {
        const std::string base = "tool.rename.recipe." + std::string(key);
        return std::pair{L10n::t(base + ".title"), L10n::t(base + ".detail")};
    };
    std::vector<RenameRecipe> out;
    auto add = [&](std::string_view key, RenamePlan p) {
        auto [t, d] = texts(key);
        out.push_back({std::move(t), std::move(d), std::move(p)});
    };
    // Symbols go before spaces: "a & b" becomes "a  b", whose run of spaces turns into one
    // underscore, "a_b". The other way round it would end as "a__b".
    add("web", plan("{name}", {Kind::removeSymbols, Kind::spacesToUnderscore, Kind::lowercase}, 2, true));
    add("date", plan("{date}_{name}", {}, 2, false));
    add("number", plan("{name}_{index}", {}, 2, false));
    add("copies", plan("{name}", {Kind::removeCopyNumber}, 2, false));
    add("brackets", plan("{name}", {Kind::removeBrackets}, 2, false));
    add("sequence", plan(L10n::t("tool.rename.recipe.sequence.pattern"), {}, 3, false));
    return out;
}

std::vector<RenamePlan::Token> RenamePlan::tokens() {
    std::vector<Token> out;
    for (std::string_view token : NamePattern::tokens) {
        // Strips the braces to form the key: "{name}" looks up "tool.rename.token.name". Each
        // token in NamePattern::tokens therefore needs an entry in the text tables.
        std::string key = "tool.rename.token." + std::string(token.substr(1, token.size() - 2));
        out.push_back({token, L10n::t(key)});
    }
    return out;
}

Json RenamePlan::toJson() const { return Record::encode(*this, planFields()); }

RenamePlan RenamePlan::fromJson(const Json& value, const std::string& path) {
    return Record::decode<RenamePlan>(value, path, planFields(), strict);
}

} // namespace KestCore
