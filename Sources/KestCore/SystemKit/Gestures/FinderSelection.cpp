/*
 * Turns the file paths last copied in a file manager into a list, asking the Desktop callbacks
 * step by step. read() stops at the first answer that rules out a selection, and only then fetches
 * the text and gives it to parse(). parse() walks the text once, cutting it at line breaks found
 * by breakAt().
 */
#include "KestCore/SystemKit/Gestures/FinderSelection.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <set>

namespace KestCore::FinderSelection {

std::string Failure::errorDescription() const {
    switch (kind) {
    case Kind::notAuthorized: return L10n::t("finder.error.permission");
    case Kind::notRunning: return L10n::t("finder.error.notRunning");
    case Kind::other: break;
    }
    return L10n::t("finder.error.other", text);
}

Result read(bool requireFrontmost, const Desktop& desktop) {
    // A callback that is not set counts as "no".
    if (!desktop.fileManagerRunning || !desktop.fileManagerRunning()) return Failure{Failure::Kind::notRunning, {}};
    if (requireFrontmost && !(desktop.fileManagerFrontmost && desktop.fileManagerFrontmost()))
        return std::vector<std::filesystem::path>{};
    if (!desktop.copiedFiles) return std::vector<std::filesystem::path>{};
    auto copied = desktop.copiedFiles();
    if (const Failure* failure = std::get_if<Failure>(&copied)) return *failure;
    return parse(std::get<std::string>(copied));
}

namespace {

// The byte length of the line break at `pos`, 0 when there is none.
std::size_t breakAt(std::string_view text, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // CR LF is one break of two bytes; a CR at the very end is a break of one.
    if (c == '\r') return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    const std::string_view rest = text.substr(pos);
    for (std::string_view mark : {std::string_view("\xC2\x85"), std::string_view("\xE2\x80\xA8"),
                                  std::string_view("\xE2\x80\xA9")})
        if (rest.starts_with(mark)) return mark.size();
    return 0;
}

} // namespace

std::vector<std::filesystem::path> parse(std::string_view text) {
    std::vector<std::filesystem::path> out;
    // The views point into `text`, which outlives the set.
    std::set<std::string_view> seen;
    std::size_t start = 0;
    auto take = [&](std::size_t end) {
        const std::string_view piece = text.substr(start, end - start);
        if (piece.starts_with('/') && seen.insert(piece).second) out.emplace_back(std::string(piece));
    };
    for (std::size_t pos = 0; pos < text.size();) {
        if (const std::size_t length = breakAt(text, pos)) {
            take(pos);
            pos += length;
            start = pos;
        } else {
            // Moving by single bytes is fine in UTF-8: the multi-byte breaks start with a lead
            // byte, so they cannot match inside another character.
            ++pos;
        }
    }
    // The last line may lack a break; after a final break this piece is empty and dropped.
    take(text.size());
    return out;
}

} // namespace KestCore::FinderSelection
