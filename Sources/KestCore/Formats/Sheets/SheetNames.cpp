/*
 * Makes sheet names that are legal and unique, and reads the names a spreadsheet file already has.
 * For a package, read chooses the member by extension, member unpacks it, and namesInTags picks
 * the names out of its markup and passes them through decodeEntities. When the member cannot be
 * had, the list is empty. For new names, next records what it hands out in the caller's set, so
 * the sheets of one workbook must share one set.
 */
#include "KestCore/Formats/Sheets/SheetNames.hpp"

#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <new>

namespace KestCore::SheetNames {

namespace {

std::string_view withoutApostrophes(std::string_view text) {
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    return text;
}

// Whole characters from the front while they fit in `limit` units.
std::string cut(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t total = 0;
    for (std::string_view piece : Graphemes::split(text)) {
        const std::size_t size = units(piece);
        // Stopping here, instead of trying later, smaller pieces, keeps the result an unbroken
        // start of the text.
        if (total + size > limit) break;
        total += size;
        out.append(piece);
    }
    return out;
}

// The word boundary after "sheet" keeps the enclosing <sheets> tag from matching.
constexpr std::string_view workbookPattern = R"re(<sheet\b[^>]*\bname="([^"]+)")re";
constexpr std::string_view openDocumentPattern = R"re(<table:table\b[^>]*\btable:name="([^"]+)")re";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The scalar a numeric reference names ("x27" in hexadecimal, "39" in
// decimal), when the digits make a Unicode scalar value within 32 bits.
std::optional<char32_t> numericReference(std::string_view digits, bool hex) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (hex ? !isHexDigit(c) : (c < '0' || c > '9')) return std::nullopt;
        // Setting bit 0x20 turns A to F into lower case, so one subtraction serves both. "x27"
        // gives 2 * 16 + 7 = 39, the apostrophe.
        const std::uint64_t digit = c <= '9' ? std::uint64_t(c - '0') : std::uint64_t((c | 0x20) - 'a' + 10);
        value = value * (hex ? 16 : 10) + digit;
        // Checked after every digit, so the value is below 2^32 before each multiplication and 64
        // bits cannot overflow, however many digits come.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

std::optional<std::string> replacement(std::string_view name) {
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    std::optional<char32_t> scalar;
    if (name.size() >= 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
        scalar = numericReference(name.substr(2), true);
    else if (!name.empty() && name[0] == '#')
        scalar = numericReference(name.substr(1), false);
    // Nothing tells decodeEntities to leave the reference as it was written.
    if (!scalar) return std::nullopt;
    std::string out;
    Unicode::appendUTF8(out, *scalar);
    return out;
}

} // namespace

std::size_t units(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [scalar, length] = Unicode::scalarAt(text, at);
        // Lengths are in UTF-16 units: a scalar past U+FFFF needs a surrogate pair, so U+1F600
        // counts as 2.
        count += scalar > 0xFFFF ? 2 : 1;
        at += length;
    }
    return count;
}

std::string next(std::string_view wanted, std::set<std::string>& used, std::string_view fallback) {
    std::string kept;
    for (char c : wanted)
        if (std::string_view("[]:*?/\\").find(c) == std::string_view::npos) kept.push_back(c);
    // Apostrophes are trimmed before the cut so that they take up no room, and again after it
    // because the cut may leave one at the end.
    std::string name(withoutApostrophes(cut(withoutApostrophes(kept), maxUnits)));
    // The fallback is neither cleaned nor shortened, so the caller must pass a legal name.
    if (name.empty()) name = fallback;
    // Names that differ only in case collide. The set holds lower-case forms, and whatever a
    // caller puts in beforehand must be lower case too.
    if (used.contains(Unicode::lowercase(name))) {
        for (std::int64_t k = 2;; ++k) {
            const std::string suffix = " (" + Numbers::decimal(k) + ")";
            // Each try cuts the base name afresh to make room: " (2)" takes 4 units, " (10)" takes
            // 5. The suffix is ASCII, so its bytes and units agree. With "data" taken, "Data"
            // becomes "Data (2)".
            std::string candidate = cut(name, maxUnits - suffix.size()) + suffix;
            if (!used.contains(Unicode::lowercase(candidate))) {
                name = std::move(candidate);
                break;
            }
        }
    }
    used.insert(Unicode::lowercase(name));
    return name;
}

std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        const std::size_t semi = text.find(';', amp + 1);
        const std::string_view name =
            semi == std::string_view::npos ? std::string_view() : text.substr(amp + 1, semi - amp - 1);
        // Ten characters on at most: bytes beyond that may still be fewer characters.
        if (semi == std::string_view::npos || (name.size() > 9 && Graphemes::count(name) > 9)) {
            // Just the ampersand is copied and the search resumes right behind it, so a real
            // entity further on is still decoded: "Fish & chips &lt;" becomes "Fish & chips <".
            out.push_back('&');
            at = amp + 1;
            continue;
        }
        if (auto replaced = replacement(name)) out.append(*replaced);
        else out.append(text.substr(amp, semi - amp + 1));
        // Decoded text is not looked at again, so "&amp;lt;" gives "&lt;" and not "<".
        at = semi + 1;
    }
    return out;
}

// No text, a pattern that does not compile and a search that fails all give an empty list, so
// callers cannot tell these from a text without names.
std::vector<std::string> names(std::optional<std::string_view> text, std::string_view pattern) {
    std::vector<std::string> out;
    if (!text) return out;
    const auto regex = Regex::compile(pattern);
    if (!regex) return out;
    const auto matches = regex->findAll(*text);
    if (!matches) return out;
    for (const Regex::Match& match : *matches)
        if (match.groups.size() > 1 && match.groups[1]) out.push_back(decodeEntities(*match.groups[1]));
    return out;
}

// Gives names from tags while running the pattern on short slices instead of the whole text. Plain
// searches for `opening` and `attribute` pass over the rest. The pattern must therefore begin with
// `opening`, require `attribute`, and capture the name in its first group.
std::vector<std::string> namesInTags(std::string_view text, std::string_view pattern, std::string_view opening,
                                     std::string_view attribute) {
    std::vector<std::string> out;
    const auto regex = Regex::compile(pattern);
    if (!regex) return out;
    std::size_t from = 0;
    while (true) {
        const std::size_t start = text.find(opening, from);
        if (start == std::string_view::npos) break;
        // A match from here keeps its attribute before the tag's first ">"
        // and ends at the first quote from there on; the tag alone decides.
        const std::size_t close = std::min(text.find('>', start), text.size());
        const std::string_view tag = text.substr(start, close - start);
        if (tag.find(attribute) == std::string_view::npos) {
            from = start + 1;
            continue;
        }
        // The first ">" may lie inside the name. For name="a>b" the slice runs on to the quote
        // after b, so the value is whole.
        const std::size_t quote = text.find('"', close);
        const std::string_view slice = text.substr(start, quote == std::string_view::npos ? text.size() : quote + 1 - start);
        const auto found = regex->findAll(slice);
        // A failed search ends the walk but keeps the names found so far.
        if (!found) break;
        const Regex::Match* match = found->empty() ? nullptr : &found->front();
        // The match has to start at this very tag, which comparing the data pointers shows. One
        // that starts later in the slice is left until the search reaches its own tag.
        if (!match || !match->groups[0] || match->groups[0]->data() != slice.data()) {
            from = start + 1;
            continue;
        }
        if (match->groups.size() > 1 && match->groups[1]) out.push_back(decodeEntities(*match->groups[1]));
        from = start + match->groups[0]->size();
    }
    return out;
}

// A missing member, an archive error, a failed allocation and text that is not valid UTF-8 all
// give nothing. Other exceptions pass on to the caller.
std::optional<std::string> member(const std::filesystem::path& package, std::string_view name) {
    ArchiveReader::Options options;
    options.kinds = ArchiveReader::zipOnly();
    // A bomb of a member counts as unreadable, not as memory to find.
    options.limits.memberBytes = memberCap;
    options.limits.ratioFrom = 64ull << 20;
    options.limits.ratio = 200;
    try {
        auto data = ArchiveReader::member(package, name, options);
        if (!data || !Unicode::isValidUTF8(*data)) return std::nullopt;
        return data;
    } catch (const ArchiveReader::Error&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::vector<std::string> read(const std::filesystem::path& file) {
    const std::string extension = Paths::lowerExtension(file);
    if (extension == "xlsx" || extension == "xlsm" || extension == "xltx") {
        const auto text = member(file, "xl/workbook.xml");
        return text ? namesInTags(*text, workbookPattern, "<sheet", "name=\"") : std::vector<std::string>{};
    }
    if (extension == "ods" || extension == "ots") {
        const auto text = member(file, "content.xml");
        return text ? namesInTags(*text, openDocumentPattern, "<table:table", "table:name=\"")
                    : std::vector<std::string>{};
    }
    // Any other extension gives one name without opening the file: "report.csv" yields "report".
    return {file.stem().string()};
}

} // namespace KestCore::SheetNames
