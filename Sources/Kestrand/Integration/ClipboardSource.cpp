#include "Kestrand/Integration/ClipboardSource.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QMimeData>
#include <QUrl>

namespace Kestrand::ClipboardSource {

ClipboardError::ClipboardError(Kind kind) : std::runtime_error(KestCore::L10n::t("clipboard.empty")), kind_(kind) {}

Content read(const QMimeData& data, const std::filesystem::path&, std::chrono::system_clock::time_point,
             std::optional<double>) {
    Files listed;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) listed.files.emplace_back(url.toLocalFile().toStdString());
    if (!listed.files.empty()) return listed;
    throw ClipboardError(ClipboardError::Kind::empty);
}

std::vector<std::filesystem::path> urls(const Content& content) {
    if (const Files* listed = std::get_if<Files>(&content)) return listed->files;
    if (const SavedImage* image = std::get_if<SavedImage>(&content)) return {image->file};
    return {std::get<SavedText>(content).file};
}

} // namespace Kestrand::ClipboardSource
