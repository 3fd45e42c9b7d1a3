/*
 * Sets up Qt's own file dialogs in the interface language and wraps them in choosers.
 * speakTheInterfaceLanguage() is the step they all share, run before the dialog is shown. The
 * chooseX functions block in exec() and return the answer, while open() returns at once and
 * reports later. For open(), the selection gathers in `chosen_`, filled by accept() or by Qt's
 * filesSelected, and is read when the dialog finishes.
 */
#include "Kestrand/ViewKit/FilePicker.hpp"

#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAbstractItemView>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QTreeView>

namespace Kestrand {

namespace {

// Qt's catalogues leave the list's kind of a folder in English.
class InterfaceKinds final : public QFileIconProvider {
public:
    // Only folders are renamed; files keep the kind Qt finds for them.
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QString::fromStdString(KestCore::L10n::t("common.folderKind"));
        return QFileIconProvider::type(info);
    }
};

} // namespace

void speakTheInterfaceLanguage(QFileDialog& dialog) {
    // The option builds the widgets the list is found among.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A dialog does not own its provider: one serves them all, for the whole run.
    static InterfaceKinds kinds;
    dialog.setIconProvider(&kinds);
    // Found by the object name Qt gives its detail view. If there is no such view, the dialog
    // still works and its dates stay as Qt writes them. The delegate is the view's child and goes
    // with it.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        details->setItemDelegateForColumn(InterfaceDates::dateColumn, new InterfaceDates(details));
        // Qt sizes the column for its own dates: a Korean or Japanese one would be cut.
        details->header()->setSectionResizeMode(InterfaceDates::dateColumn, QHeaderView::ResizeToContents);
    }
}

QString InterfaceDates::text(const QModelIndex& index) const {
    // Reads the time itself from the file model, as the cell's text is already formatted in
    // another locale. Any other model falls back to that text.
    if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model()))
        return interfaceLocale().toString(files->lastModified(index), QLocale::ShortFormat);
    return index.data().toString();
}

void InterfaceDates::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills in the option from the model, text included, so the replacement has to
    // come after it.
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = text(index);
}

FilePicker::FilePicker(QWidget* parent, bool folders) : QFileDialog(parent), folders_(folders) {
    speakTheInterfaceLanguage(*this);
    setFileMode(QFileDialog::ExistingFiles);
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        // A selection that accept() has already stored is kept; this fills in the cases left to
        // Qt's own accept.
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
    // Taken as it stands only if something is selected and every path exists. With one existing
    // and one mistyped name `all` is false, and Qt's accept deals with the whole selection.
    bool all = !selected.isEmpty();
    for (const QString& path : selected) all = all && QFileInfo::exists(path);
    if (!all) {
        QFileDialog::accept();
        return;
    }
    // Stored first, since QDialog::accept() ends the dialog and open()'s finished handler reads
    // it. Calling QDialog's version passes over the one that would step into a folder.
    chosen_ = selected;
    QDialog::accept();
}

std::optional<QString> FilePicker::chooseFolder(QWidget* parent, const QString& title, const QString& start) {
    QFileDialog dialog(parent, title, start);
    speakTheInterfaceLanguage(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> FilePicker::chooseFile(QWidget* parent, const QString& filter, const QString& proposed) {
    QFileDialog dialog(parent, {}, {}, filter);
    speakTheInterfaceLanguage(dialog);
    // The proposed name alone decides between reading and saving. Saving needs AnyFile, because
    // the name may not exist yet.
    if (proposed.isEmpty()) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(proposed);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

QStringList FilePicker::chooseToRead(QWidget* parent, const QString& title, const QString& filter, bool several) {
    QFileDialog dialog(parent, title, {}, filter);
    speakTheInterfaceLanguage(dialog);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString FilePicker::typeFilter(const QString& label, const QString& family) {
    QStringList globs;
    // The family is matched as a plain prefix, so its slash matters: "audio/" takes audio/mpeg and
    // adds "*.mp3". Types can share a pattern, so repeats are dropped before the patterns are
    // joined with spaces inside the brackets.
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(family)) globs << type.globPatterns();
    globs.removeDuplicates();
    return label + QStringLiteral(" (") + globs.join(u' ') + QStringLiteral(")");
}

FilePicker* FilePicker::open(const Setup& setup, std::function<void(const QStringList&)> chosen) {
    auto* picker = new FilePicker(setup.parent, setup.folders);
    // The returned pointer is good only until the picker closes.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    if (!setup.prompt.isEmpty()) picker->setLabelText(QFileDialog::Accept, setup.prompt);
    if (!setup.patterns.empty()) {
        QStringList patterns;
        for (const std::string& pattern : setup.patterns) patterns << QString::fromStdString(pattern);
        // One filter for all patterns: "*.jpg" and "*.png" become "*.jpg *.png", shown together
        // rather than as two choices.
        picker->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    // finished also comes on cancel, hence the test of the result. `chosen` is called without a
    // check, so it must not be empty.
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
    // After the owner's window was raised, so the picker ends up above it.
    picker->raise();
    picker->activateWindow();
    return picker;
}

} // namespace Kestrand
