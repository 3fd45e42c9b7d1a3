#include "Kestrand/ViewKit/FilePicker.hpp"

#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>

namespace Kestrand {

namespace {

// Qt's list writes the files' dates in the system's locale; here they are the interface's.
class InterfaceDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == dateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return interfaceLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }

    static constexpr int dateColumn = 3;
};

} // namespace

FilePicker::FilePicker(QWidget* parent, bool folders) : QFileDialog(parent), folders_(folders) {
    setOption(QFileDialog::DontUseNativeDialog);
    setProxyModel(new InterfaceDates(this));
    setFileMode(QFileDialog::ExistingFiles);
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (chosen_.isEmpty()) chosen_ = files;
    });
}

// Qt's picker has no files-and-folders mode: its accept steps into a chosen
// folder, so where folders count a selection that exists is taken as it stands.
void FilePicker::accept() {
    if (!folders_) {
        QFileDialog::accept();
        return;
    }
    const QStringList selected = selectedFiles();
    bool all = !selected.isEmpty();
    for (const QString& path : selected) all = all && QFileInfo::exists(path);
    if (!all) {
        QFileDialog::accept();
        return;
    }
    chosen_ = selected;
    QDialog::accept();
}

std::optional<QString> FilePicker::chooseFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new InterfaceDates(&dialog));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

FilePicker* FilePicker::open(const Setup& setup, std::function<void(const QStringList&)> chosen) {
    auto* picker = new FilePicker(setup.parent, setup.folders);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    if (!setup.prompt.isEmpty()) picker->setLabelText(QFileDialog::Accept, setup.prompt);
    if (!setup.patterns.empty()) {
        QStringList patterns;
        for (const std::string& pattern : setup.patterns) patterns << QString::fromStdString(pattern);
        picker->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    connect(picker, &QDialog::finished, picker, [picker, chosen = std::move(chosen)](int result) {
        if (result == QDialog::Accepted && !picker->chosen_.isEmpty()) chosen(picker->chosen_);
    });
    // A tray application is seldom the active one when its window is clicked.
    if (QWidget* window = setup.parent ? setup.parent->window() : nullptr) {
        window->raise();
        window->activateWindow();
    }
    picker->setWindowModality(Qt::NonModal);
    picker->show();
    picker->raise();
    picker->activateWindow();
    return picker;
}

} // namespace Kestrand
