/*
 * Answers the studio's requests for a folder or a JSON path with Qt file dialogs that never block
 * the caller. Each request builds a dialog, narrows what may be picked, then passes it to one
 * shared step that opens it and reports the outcome through the callback. The base class's JSON
 * versions skip the dialog and answer none before they return.
 */
#include "Kestrand/Studio/FileChooser.hpp"

#include "Kestrand/ViewKit/FilePicker.hpp"

#include <QFileDialog>

namespace Kestrand {

void FileChooser::openJSON(QWidget*, Chosen chosen) { chosen(std::nullopt); }

void FileChooser::saveJSON(QWidget*, const std::string&, Chosen chosen) { chosen(std::nullopt); }

namespace {

QFileDialog* dialogFor(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    // Nothing keeps a pointer to the dialog after it is opened, so it has to delete itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    speakTheInterfaceLanguage(*dialog);
    // Modal to its window only, and answered later: the studio's loop keeps running.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

// Accepting and cancelling both end in `finished`, so one handler answers for both. Only the first
// selected path is passed on, and an accepted dialog with no selection counts as cancelled.
void answer(QFileDialog* dialog, FileChooser::Chosen chosen) {
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList selected = dialog->selectedFiles();
        if (result == QDialog::Accepted && !selected.isEmpty())
            chosen(std::filesystem::path(selected.front().toStdString()));
        else chosen(std::nullopt);
    });
    dialog->open();
}

class DialogChooser final : public FileChooser {
public:
    void folder(QWidget* parent, Chosen chosen) override {
        QFileDialog* dialog = dialogFor(parent);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setFileMode(QFileDialog::Directory);
        answer(dialog, std::move(chosen));
    }
    void openJSON(QWidget* parent, Chosen chosen) override {
        QFileDialog* dialog = dialogFor(parent);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setMimeTypeFilters({"application/json"});
        answer(dialog, std::move(chosen));
    }
    void saveJSON(QWidget* parent, const std::string& name, Chosen chosen) override {
        QFileDialog* dialog = dialogFor(parent);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setMimeTypeFilters({"application/json"});
        // A name typed without an extension gets one: "mine" comes back as "mine.json".
        dialog->setDefaultSuffix("json");
        dialog->selectFile(QString::fromStdString(name));
        answer(dialog, std::move(chosen));
    }
};

} // namespace

std::shared_ptr<FileChooser> FileChooser::standard() { return std::make_shared<DialogChooser>(); }

} // namespace Kestrand
