#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <sys/stat.h>

namespace KestCore {

SharedFolderError::SharedFolderError(Kind kind) : UserError(L10n::t("file.invalidName")), kind_(kind) {}

namespace SharedFolderPolicy {

namespace {

// Stem and extension as file names split them: the text after the last full
// stop, unless that stop opens or ends the name.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    std::string out;
    for (std::string_view piece : Graphemes::split(text)) {
        if (count-- == 0) break;
        out += piece;
    }
    return out;
}

bool somethingAt(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string sanitize(std::string_view name) {
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);

    std::string kept;
    for (std::size_t pos = 0; pos < name.size();) {
        const Unicode::ScalarAt at = Unicode::scalarAt(name, pos);
        const int8_t type = u_charType(static_cast<UChar32>(at.scalar));
        const bool dropped = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || at.scalar == U'/' ||
                             at.scalar == U':' || at.scalar == U'\\';
        if (!dropped) kept.append(name.substr(pos, at.length));
        pos += at.length;
    }
    std::string cleaned = Unicode::trimWhitespace(kept);
    cleaned.erase(0, std::min(cleaned.find_first_not_of('.'), cleaned.size()));

    if (Graphemes::count(cleaned) > 200) {
        const auto [stem, extension] = splitExtension(cleaned);
        std::string cut = firstCharacters(stem, 190);
        if (!extension.empty()) cut.append(".").append(firstCharacters(extension, 9));
        cleaned = std::move(cut);
    }
    if (cleaned.empty()) throw SharedFolderError(SharedFolderError::Kind::invalidName);
    return cleaned;
}

std::filesystem::path uniqueURL(const std::filesystem::path& wanted) { return uniqueURL(wanted, somethingAt); }

std::filesystem::path uniqueURL(const std::filesystem::path& wanted,
                                const std::function<bool(const std::filesystem::path&)>& taken) {
    if (!taken(wanted)) return wanted;
    const std::string wantedName = wanted.filename().string();
    const auto [stem, extension] = splitExtension(wantedName);
    std::string suffix;
    if (!extension.empty()) suffix.append(".").append(extension);
    const std::filesystem::path folder = wanted.parent_path();
    for (int n = 2; n <= 10000; ++n) {
        char digits[8];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        std::string name(stem);
        name.append(" (").append(digits, end).append(")").append(suffix);
        std::filesystem::path candidate = folder / name;
        if (!taken(candidate)) return candidate;
    }
    return folder / (makeUUID() + suffix);
}

} // namespace SharedFolderPolicy

} // namespace KestCore
