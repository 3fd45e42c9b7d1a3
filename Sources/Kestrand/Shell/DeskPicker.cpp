/*
 * Adapts the toolkit's file picker to the `Chooser` signature: the choice's fields become the
 * picker's options, and the paths it returns are converted from Qt strings to filesystem paths
 * before `chosen` gets them.
 */
#include "Kestrand/Shell/DeskActions.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"

namespace Kestrand {

DeskActions::Chooser DeskActions::picker() {
    return [](const FileChoice& choice, std::function<void(const Files&)> chosen) {
        FilePicker::open({nullptr, choice.folders, QString::fromStdString(choice.prompt), choice.patterns},
                         [chosen = std::move(chosen)](const QStringList& paths) {
                             Files files;
                             for (const QString& path : paths) files.emplace_back(path.toStdString());
                             chosen(files);
                         });
    };
}

} // namespace Kestrand
