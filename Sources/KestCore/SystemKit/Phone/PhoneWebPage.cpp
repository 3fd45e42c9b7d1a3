/*
 * Fills the page template in one forward pass with the language, the nonce, the style sheet and a
 * script, and writes the security policy to match. The script is the table of texts as a constant
 * T followed by the page's own code, so T is there before that code runs. html and csp must get
 * the same nonce for one response, or the browser refuses the style and the script.
 */
#include "KestCore/SystemKit/Phone/PhoneWebPage.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <array>

namespace KestCore::PhonePageData {
extern const std::string_view page_html;
extern const std::string_view page_css;
extern const std::string_view page_js;
} // namespace KestCore::PhonePageData

namespace KestCore::PhoneWebPage {

namespace {

// The size is written out: one name too many does not compile, but one too few leaves an empty
// name at the end that would be looked up as "phone.web.".
constexpr std::array<std::string_view, 31> names{
    "title",   "pinTitle", "pinHint",  "pinButton",     "pinWrong",     "pinLocked", "pinFull", "tabMessages",
    "tabFiles", "placeholder", "send",  "toMac",         "copy",         "copied",    "fromMac", "clipboardFromMac",
    "upload",  "uploading", "download", "zip",          "empty",        "blocked",   "tooLarge", "quota",
    "logout",  "root",     "offline",  "usage",         "you",          "uploadBlocked", "uploadFailed"};

// The template's markers, each met once, in this order.
constexpr std::array<std::string_view, 5> markers{"{{lang}}", "{{nonce}}", "{{style}}", "{{nonce}}", "{{script}}"};

} // namespace

std::span<const std::string_view> keys() { return names; }

std::string strings() {
    Json table = Json::object();
    for (std::string_view name : names) table[std::string(name)] = L10n::t("phone.web." + std::string(name));
    std::string written;
    try {
        written = Unicode::repairedUTF8(JsonText::write(table, {.indent = -1}));
    } catch (const std::exception&) {
        return "{}";
    }
    std::string out;
    out.reserve(written.size());
    // Going byte by byte is enough: "<" is ASCII and never part of a longer UTF-8 sequence, and in
    // JSON it can only stand inside a string, where the escape reads back as the same character.
    for (char c : written) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

std::string html(std::string_view nonce) {
    const std::string language = L10n::language();
    const std::string script = "const T=" + strings() + ";\n" + std::string(PhonePageData::page_js);
    // Matched to the markers by index, so both arrays must keep one order. These are views:
    // language and script have to stay named locals until the page is put together.
    const std::array<std::string_view, 5> values{language, nonce, PhonePageData::page_css, nonce, script};
    const std::string_view page = PhonePageData::page_html;
    std::string out;
    out.reserve(page.size() + PhonePageData::page_css.size() + script.size() + 64);
    // The search goes on in the template behind the last marker, never in what was put in, so a
    // "{{nonce}}" inside a text or the script stays as it is.
    std::size_t from = 0;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const std::size_t at = page.find(markers[i], from);
        if (at == std::string_view::npos) break; // a marker missing from the template: the page tests see it
        out += page.substr(from, at - from);
        out += values[i];
        from = at + markers[i].size();
    }
    out += page.substr(from);
    return out;
}

std::string csp(std::string_view nonce, const OriginPolicy& origin) {
    // What no later directive names falls back to 'none', so a new kind of resource on the page
    // needs its own entry here.
    std::string out = "default-src 'none'; script-src 'nonce-";
    out += nonce;
    out += "'; style-src 'nonce-";
    out += nonce;
    out += "'; img-src 'self' data:; media-src 'self'; connect-src 'self' ws://";
    out += origin.authority();
    out += "; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
    return out;
}

} // namespace KestCore::PhoneWebPage
