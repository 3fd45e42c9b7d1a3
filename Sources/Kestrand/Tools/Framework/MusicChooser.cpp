#include "Kestrand/Tools/Framework/MusicChooser.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QFileDialog>
#include <QMimeDatabase>

namespace Kestrand {

std::optional<std::filesystem::path> chooseMusicFile(QWidget* over) {
    const auto text = [](const char* key) { return QString::fromStdString(KestCore::L10n::t(key)); };
    QFileDialog dialog(over, text("tool.merge.music.prompt"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList globs;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QStringLiteral("audio/"))) globs << type.globPatterns();
    globs.removeDuplicates();
    dialog.setNameFilter(text("tool.merge.music") + QStringLiteral(" (") + globs.join(u' ') + QStringLiteral(")"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return std::filesystem::path(files.first().toStdString());
}

} // namespace Kestrand
