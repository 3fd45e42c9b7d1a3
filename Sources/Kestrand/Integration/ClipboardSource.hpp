#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

class QMimeData;

namespace Kestrand::ClipboardSource {

// What a read found: the files that were listed, or the one file it wrote.
struct Files {
    std::vector<std::filesystem::path> files;
    bool operator==(const Files&) const = default;
};
struct SavedImage {
    std::filesystem::path file;
    bool operator==(const SavedImage&) const = default;
};
struct SavedText {
    std::filesystem::path file;
    bool operator==(const SavedText&) const = default;
};
using Content = std::variant<Files, SavedImage, SavedText>;

// Nothing usable was there; its text is "clipboard.empty".
class ClipboardError : public std::runtime_error {
public:
    enum class Kind { empty };
    explicit ClipboardError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The clipboard's contents as files: the local files it lists. Files it writes
// go into `folder`, named with the stamp of `now`. Throws on failure.
Content read(const QMimeData& data, const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
             std::optional<double> cleanOlderThan = std::nullopt);

// The listed files, or the one saved file.
std::vector<std::filesystem::path> urls(const Content& content);

} // namespace Kestrand::ClipboardSource
