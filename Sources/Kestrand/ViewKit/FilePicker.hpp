#pragma once
#include <QFileDialog>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand {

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

    void accept() override;

private:
    bool folders_;
    QStringList chosen_;
};

} // namespace Kestrand
