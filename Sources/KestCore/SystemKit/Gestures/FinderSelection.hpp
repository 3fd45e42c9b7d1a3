#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace KestCore::FinderSelection {

// Why the file manager's selection could not be read; `text` only for `other`.
struct Failure {
    enum class Kind { notAuthorized, notRunning, other };
    Kind kind = Kind::other;
    std::string text;
    bool operator==(const Failure&) const = default;
    // The finished message, from the "finder.error.*" texts.
    std::string errorDescription() const;
};

using Result = std::variant<std::vector<std::filesystem::path>, Failure>;

// What the desktop answers the reader. No file manager offers its selection,
// so the selection is what the user last copied there: `copiedFiles` gives
// those paths, one per line each followed by a line feed, or a failure text.
struct Desktop {
    // A window of a known file manager exists.
    std::function<bool()> fileManagerRunning;
    // The active window belongs to a known file manager.
    std::function<bool()> fileManagerFrontmost;
    std::function<std::variant<std::string, Failure>()> copiedFiles;
};

// No file manager: notRunning, nothing read. With `requireFrontmost` and
// another window in front: an empty success, nothing read. Otherwise the
// copied files through `parse`. Never throws.
Result read(bool requireFrontmost, const Desktop& desktop);

// The lines that begin with "/", each once in order of first appearance.
// Lines end at LF, VT, FF, CR, CRLF, U+0085, U+2028 and U+2029; empty pieces
// are dropped and nothing is trimmed.
std::vector<std::filesystem::path> parse(std::string_view text);

} // namespace KestCore::FinderSelection
