/*
 * Asks the user for an audio file through the shared file picker and returns its path, or nothing
 * when none was picked.
 */
#include "Kestrand/Tools/Framework/MusicChooser.hpp"

#include "Kestrand/ViewKit/FilePicker.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace Kestrand {

std::optional<std::filesystem::path> chooseMusicFile(QWidget* over) {
    const auto text = [](const char* key) { return QString::fromStdString(KestCore::L10n::t(key)); };
    const QStringList files = FilePicker::chooseToRead(
        over, text("tool.merge.music.prompt"), FilePicker::typeFilter(text("tool.merge.music"), QStringLiteral("audio/")),
        false);
    // An empty list becomes nullopt, which lets the caller keep its present music.
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(files.first().toStdString());
}

} // namespace Kestrand
