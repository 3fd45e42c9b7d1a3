/*
 * Lets the user pick a .desktop file without blocking the caller, starting in the last of the
 * application folders and offering all of them in the sidebar. The result comes back through a
 * signal after the function has returned.
 */
#include "Kestrand/ViewKit/DesktopEntryDialog.hpp"

#include "Kestrand/ViewKit/FilePicker.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <QFileDialog>
#include <QList>
#include <QUrl>

namespace Kestrand {

void chooseDesktopEntry(QWidget* parent, const QString& title, std::function<void(const std::filesystem::path&)> chosen) {
    const std::vector<std::filesystem::path> folders = KestCore::DesktopOpen::applicationFolders();
    // The system's folder first, as the user's own entries are few.
    const QString start = folders.empty() ? QStringLiteral("/") : QString::fromStdString(folders.back().string());
    // On the heap, as the function returns while the dialog is still open; closing it frees it,
    // and the handler with its copy of `chosen`.
    auto* dialog = new QFileDialog(parent, title, start, QStringLiteral("*.desktop"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    speakTheInterfaceLanguage(*dialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QList<QUrl> places;
    for (const auto& folder : folders) places << QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    dialog->setSidebarUrls(places);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& file) {
        if (!file.isEmpty() && chosen) chosen(file.toStdString());
    });
    dialog->open();
}

} // namespace Kestrand
