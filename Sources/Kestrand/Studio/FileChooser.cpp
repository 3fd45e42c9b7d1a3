#include "Kestrand/Studio/FileChooser.hpp"

#include <QFileDialog>

namespace Kestrand {

namespace {

class DialogChooser final : public FileChooser {
public:
    void folder(QWidget* parent, Chosen chosen) override {
        auto* dialog = new QFileDialog(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setFileMode(QFileDialog::Directory);
        // Modal to its window only, and answered later: the studio's loop keeps running.
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
            const QStringList selected = dialog->selectedFiles();
            if (result == QDialog::Accepted && !selected.isEmpty())
                chosen(std::filesystem::path(selected.front().toStdString()));
            else
                chosen(std::nullopt);
        });
        dialog->open();
    }
};

} // namespace

std::shared_ptr<FileChooser> FileChooser::standard() { return std::make_shared<DialogChooser>(); }

} // namespace Kestrand
