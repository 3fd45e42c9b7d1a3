/*
 * Converts between absolute paths and "file:" URLs, in both directions and without touching the
 * file itself. Both directions share one table of characters that may stand unescaped: encode
 * escapes every byte outside it, and decode refuses a URL that carries such a byte raw. Decoding
 * checks the scheme, then the host, then the raw characters, and only then undoes the escapes, so
 * those checks see the text as it was written.
 */
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/PercentCoding.hpp"

#include <utility>

namespace KestCore::FileURL {

namespace {

// What a path segment may hold unescaped: unreserved, sub-delims, ":" and "@" (and "/" between segments).
bool plain(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/': return true;
    default: return false;
    }
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case already. The
// folding covers ASCII letters and does not depend on the locale.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::string encode(const std::filesystem::path& path, bool folder) {
    std::filesystem::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code error;
        std::filesystem::path made = std::filesystem::absolute(path, error);
        if (!error) absolute = made;
    }
    std::string text = absolute.string();
    std::string out = "file://";
    out.reserve(out.size() + text.size() + 1);
    // Read as unsigned bytes, so each byte of a multi-byte character is escaped by itself and
    // never seen as a negative number.
    for (unsigned char c : text) {
        if (plain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            Numbers::appendHexByte(out, c);
        }
    }
    // The root folder "/" already ends in a slash and gets no second one.
    if (folder && out.back() != '/') out.push_back('/');
    return out;
}

std::optional<std::filesystem::path> decode(std::string_view url) {
    if (!startsWithNoCase(url, "file:")) return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost"))) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // "file:/tmp", with no host part at all, passes here as well; "file:tmp" does not.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Anything a path segment may not carry as it is must have come escaped;
    // NUL has no place in a path, escaped or not.
    for (const char c : rest)
        if (c != '%' && !plain(static_cast<unsigned char>(c))) return std::nullopt;
    auto decoded = PercentCoding::decodeBytes(rest);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    std::string path = std::move(*decoded);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(std::move(path));
}

} // namespace KestCore::FileURL
