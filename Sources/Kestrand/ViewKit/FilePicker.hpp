#pragma once
#include <QFileDialog>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand {

// Qt's file list writes dates in the system's locale; this draws them in the interface's.
// A delegate, not a proxy model: under a proxy the dialog loses all but the last of
// several names typed into its name field.
class InterfaceDates final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int dateColumn = 3;
    // The text drawn for `index` of the dialog's file model.
    QString text(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Makes one of Qt's file dialogs the application's: Qt's own widgets, not the desktop's, so it
// speaks the interface language, dates included. Before it is shown.
void speakTheInterfaceLanguage(QFileDialog& dialog);

// The application's chooser of files to work on: Qt's own dialog, so it is
// the same on every desktop and can take folders beside files.
class FilePicker : public QFileDialog {
public:
    struct Setup {
        QWidget* parent = nullptr;
        // Folders may be chosen too, in the same selection as files.
        bool folders = false;
        QString prompt;
        // Name patterns such as "*.jpg"; none shows every file.
        std::vector<std::string> patterns;
    };

    FilePicker(QWidget* parent, bool folders);

    // Shows a picker that does not block; `chosen` once with the selection
    // when it is accepted, never when it is declined or closed.
    static FilePicker* open(const Setup& setup, std::function<void(const QStringList&)> chosen);

    // Asks for one folder, modal, in Qt's own chooser (its dates in the interface
    // language too); none when cancelled.
    static std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& start);

    // Asks for one file to read (`proposed` empty) or a name to write under (`proposed` the
    // name offered; an existing file is confirmed first), modal, among names matching
    // `filter` ("JSON (*.json)"); none when cancelled.
    static std::optional<QString> chooseFile(QWidget* parent, const QString& filter, const QString& proposed = {});

    // Asks for files to read, modal, under `title`, among names matching `filter`; more than one
    // when `several`. Empty when cancelled.
    static QStringList chooseToRead(QWidget* parent, const QString& title, const QString& filter, bool several);

    // A name filter, labelled `label`, for every file of the system's types in `family` ("audio/").
    static QString typeFilter(const QString& label, const QString& family);

    void accept() override;

private:
    bool folders_;
    QStringList chosen_;
};

} // namespace Kestrand
