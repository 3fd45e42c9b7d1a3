/*
 * Turns the text of SVG painting attributes into values: colours, font lists, font weights and the
 * style an element passes to its children. Since inherit reads plain properties and never the
 * `style` attribute itself, applyStyleAttribute has to run on an element's properties first for
 * those declarations to count. Style keeps paints as raw text, and color turns such text into
 * components, with currentColor resolved against a second text. Unreadable input raises no error
 * here: the parsers give an empty result, and inherit mostly answers that by keeping the parent's
 * value.
 */
#include "KestCore/Engines/Visual/Vector/Scene/SVGStyle.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <cmath>
#include <cstdint>

namespace KestCore::SVG {

namespace {

struct Named {
    std::string_view name;
    std::uint32_t rgb;
};

// Searched from the front with text already lowercased, so a name added here must be in lower case
// to be found.
constexpr Named named[] = {
    {"black", 0x000000},       {"white", 0xffffff},     {"red", 0xff0000},         {"green", 0x008000},
    {"lime", 0x00ff00},        {"blue", 0x0000ff},      {"yellow", 0xffff00},      {"cyan", 0x00ffff},
    {"aqua", 0x00ffff},        {"magenta", 0xff00ff},   {"fuchsia", 0xff00ff},     {"gray", 0x808080},
    {"grey", 0x808080},        {"silver", 0xc0c0c0},    {"maroon", 0x800000},      {"olive", 0x808000},
    {"navy", 0x000080},        {"purple", 0x800080},    {"teal", 0x008080},        {"orange", 0xffa500},
    {"pink", 0xffc0cb},        {"brown", 0xa52a2a},     {"gold", 0xffd700},        {"darkgray", 0xa9a9a9},
    {"darkgrey", 0xa9a9a9},    {"lightgray", 0xd3d3d3}, {"lightgrey", 0xd3d3d3},   {"darkred", 0x8b0000},
    {"darkgreen", 0x006400},   {"darkblue", 0x00008b},  {"skyblue", 0x87ceeb},     {"steelblue", 0x4682b4},
    {"tomato", 0xff6347},      {"coral", 0xff7f50},     {"salmon", 0xfa8072},      {"violet", 0xee82ee},
    {"indigo", 0x4b0082},      {"crimson", 0xdc143c},   {"beige", 0xf5f5dc},       {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},       {"tan", 0xd2b48c},       {"chocolate", 0xd2691e},   {"orchid", 0xda70d6},
    {"turquoise", 0x40e0d0},   {"slategray", 0x708090}, {"dimgray", 0x696969},     {"whitesmoke", 0xf5f5f5},
    {"gainsboro", 0xdcdcdc},   {"lightblue", 0xadd8e6}, {"lightgreen", 0x90ee90},  {"darkorange", 0xff8c00},
    {"deepskyblue", 0x00bfff}, {"royalblue", 0x4169e1}, {"forestgreen", 0x228b22}, {"seagreen", 0x2e8b57},
    {"limegreen", 0x32cd32},   {"firebrick", 0xb22222}, {"hotpink", 0xff69b4},
};
// Adding or removing a colour means changing this count as well.
static_assert(std::size(named) == 59);

// Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight, ignoring higher
// bits. 0xffa500 gives red 1, green 165/255 (about 0.647) and blue 0.
Colour fromRGB(std::uint64_t rgb, double alpha) {
    return {static_cast<double>((rgb >> 16) & 0xff) / 255, static_cast<double>((rgb >> 8) & 0xff) / 255,
            static_cast<double>(rgb & 0xff) / 255, alpha};
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<Colour> hexColour(std::string_view digits, double opacity) {
    std::string text(digits);
    // The short forms repeat each digit: "f80" becomes "ff8800", and a fourth digit becomes the
    // alpha pair.
    if (text.size() == 3 || text.size() == 4) {
        std::string doubled;
        for (char c : text) doubled.append(2, c);
        text = doubled;
    }
    // Past this check the text has six or eight characters, so front() below is valid and the
    // value fits easily in 64 bits.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::string_view body = text;
    const bool minus = body.front() == '-';
    if (body.front() == '+' || minus) body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : body) {
        const int v = Numbers::hexValue(c);
        if (v < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(v);
    }
    if (minus && value != 0) return std::nullopt;
    if (text.size() == 6) return fromRGB(value, opacity);
    // With eight digits the lowest byte is alpha. "ff000080" shifts down to 0xff0000, and its
    // alpha is the opacity times 128/255, about half.
    return fromRGB(value >> 8, opacity * static_cast<double>(value & 0xff) / 255);
}

// A number with an optional "%", as a fraction of `whole`.
std::optional<double> component(std::string_view piece, double whole) {
    // A percentage is already a fraction, so `whole` plays no part: "50%" is 0.5 for a channel and
    // for alpha alike, while "51" with a whole of 255 is 0.2.
    if (piece.ends_with('%')) {
        auto v = completeNumber(piece.substr(0, piece.size() - 1));
        if (!v) return std::nullopt;
        return *v / 100;
    }
    auto v = completeNumber(piece);
    if (!v) return std::nullopt;
    return *v / whole;
}

// Accepts both the comma and the space syntax, because commas, spaces and slashes all separate and
// empty pieces are dropped. "rgb(255 0 0 / 50%)" yields 255, 0, 0 and 50%, so red at half the
// opacity. Without a parenthesis there are no pieces and so no colour.
std::optional<Colour> rgbColour(std::string_view text, double opacity) {
    const auto open = text.find('(');
    std::string_view inner = open == std::string_view::npos ? std::string_view() : text.substr(open + 1);
    inner = inner.substr(0, inner.find(')'));
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at <= inner.size()) {
        const auto end = inner.find_first_of(", /", at);
        const auto piece = inner.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (pieces.size() < 3) return std::nullopt;
    // Once three pieces exist a colour always results: an unreadable channel counts as 0, an
    // unreadable alpha as 1, and pieces after the fourth are ignored.
    const double alpha = pieces.size() > 3 ? component(pieces[3], 1).value_or(1) : 1;
    return Colour{component(pieces[0], 255).value_or(0), component(pieces[1], 255).value_or(0),
                  component(pieces[2], 255).value_or(0), opacity * alpha};
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

} // namespace

std::vector<std::string> fontFamilies(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && blank(text[at])) ++at;
    };
    for (;;) {
        skipBlanks();
        // Reached with nothing left for empty text and after a trailing comma; both make the whole
        // list malformed.
        if (at >= text.size()) return {};
        std::string name;
        if (text[at] == '"' || text[at] == '\'') {
            const char quote = text[at];
            const auto close = text.find(quote, at + 1);
            if (close == std::string_view::npos) return {};
            name = std::string(text.substr(at + 1, close - at - 1));
            at = close + 1;
            skipBlanks();
        } else {
            // Words up to the next comma, one space between them.
            while (at < text.size() && text[at] != ',') {
                if (text[at] == '"' || text[at] == '\'') return {};
                // A run of blanks becomes one space only if another word follows, so "Open   Sans
                // , serif" gives "Open Sans" and "serif" with no trailing space.
                if (blank(text[at])) {
                    skipBlanks();
                    if (at < text.size() && text[at] != ',') name.push_back(' ');
                    continue;
                }
                name.push_back(text[at++]);
            }
        }
        if (name.empty()) return {};
        out.push_back(std::move(name));
        if (at >= text.size()) return out;
        // Only a quoted name can stop short of a comma here, when other text follows its closing
        // quote.
        if (text[at] != ',') return {};
        ++at;
    }
}

std::optional<int> fontWeight(std::string_view text, int parent) {
    const std::string value = lower(trimmed(text));
    if (value == "normal") return 400;
    if (value == "bold") return 700;
    // The relative weights of CSS Fonts, against the inherited weight.
    if (value == "bolder") return parent < 350 ? 400 : parent < 550 ? 700 : parent < 900 ? 900 : parent;
    if (value == "lighter") return parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700;
    const auto number = completeNumber(value);
    // Written as a negated range so that NaN is refused too. The check precedes rounding, which
    // keeps the result within 1 to 1000.
    if (!number || !(*number >= 1 && *number <= 1000)) return std::nullopt;
    return static_cast<int>(std::lround(*number));
}

void applyStyleAttribute(Properties& properties) {
    const std::string* style = properties.find("style");
    if (!style) return;
    // The loop writes to `properties` while still reading views of this text, so it works on a
    // copy those writes cannot touch.
    const std::string text = *style;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string_view piece(text.data() + at, end - at);
        // For the last piece `end` is the text's size, so this steps past it and ends the loop.
        at = end + 1;
        const auto colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = trimmed(piece.substr(0, colon));
        std::string value(trimmed(piece.substr(colon + 1)));
        for (auto found = value.find("!important"); found != std::string::npos; found = value.find("!important"))
            value.erase(found, 10);
        value = std::string(trimmed(value));
        if (name.empty() || value.empty()) continue;
        properties.set(name, std::move(value));
    }
}

Style inherit(const Style& parent, const Properties& p) {
    Style s = parent;
    // The text is stored unchecked, so even an unreadable value replaces the inherited one.
    auto text = [&](std::string_view name, std::string& field) {
        if (const std::string* v = p.find(name)) field = *v;
    };
    text("fill", s.fill);
    text("stroke", s.stroke);
    text("fill-rule", s.fillRule);
    text("color", s.color);
    text("text-anchor", s.anchor);
    text("stroke-linecap", s.cap);
    text("stroke-linejoin", s.join);
    text("stroke-dasharray", s.dash);
    if (auto v = length(p.find("stroke-width"), 1)) s.strokeWidth = *v;
    if (const std::string* v = p.find("fill-opacity"))
        if (auto n = completeNumber(*v)) s.fillOpacity = *n;
    if (const std::string* v = p.find("stroke-opacity"))
        if (auto n = completeNumber(*v)) s.strokeOpacity = *n;
    // Opacity is not inherited: each element starts again at 1, and an unreadable value also gives
    // 1.
    s.opacity = 1;
    if (const std::string* v = p.find("opacity")) s.opacity = completeNumber(*v).value_or(1);
    // Relative sizes and weights are measured against the parent's values, not against the copy
    // being filled in.
    if (auto v = length(p.find("font-size"), parent.fontSize)) s.fontSize = *v;
    if (const std::string* v = p.find("font-family"))
        if (auto families = fontFamilies(*v); !families.empty()) s.fontFamilies = std::move(families);
    if (const std::string* v = p.find("font-weight"))
        if (auto weight = fontWeight(*v, parent.fontWeight)) s.fontWeight = *weight;
    if (const std::string* v = p.find("font-style")) {
        const std::string value = lower(trimmed(*v));
        if (value == "normal") s.fontSlant = FontSlant::normal;
        else if (value == "italic") s.fontSlant = FontSlant::italic;
        else if (value == "oblique" || value.starts_with("oblique ")) s.fontSlant = FontSlant::oblique;
    }
    if (const std::string* v = p.find("display"); v && *v == "none") s.visible = false;
    if (const std::string* v = p.find("visibility"); v && *v == "hidden") s.visible = false;
    return s;
}

// An empty result stands both for "none" or "transparent" and for text that cannot be read, so
// callers cannot tell them apart. currentColor is replaced once only; if `current` says
// currentColor as well, nothing matches and the result is empty.
std::optional<Colour> color(std::string_view text, std::string_view current, double opacity) {
    std::string value = lower(trimmed(text));
    if (value == "currentcolor") value = lower(trimmed(current));
    if (value.empty() || value == "none" || value == "transparent") return std::nullopt;
    if (value.front() == '#') return hexColour(std::string_view(value).substr(1), opacity);
    if (value.starts_with("rgb")) return rgbColour(value, opacity);
    for (const auto& entry : named)
        if (entry.name == value) return fromRGB(entry.rgb, opacity);
    return std::nullopt;
}

} // namespace KestCore::SVG
