#pragma once
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Kestrand {

// The sheet that edits one slice of the menu editor: a private draft loaded
// from the model when shown, written back only by 저장; the move and delete
// buttons act on the model at once, each only while the target still holds
// the slice it loaded. Every way of closing clears the model's
// `editing`. Opened window-modal with open(); main thread only.
class SliceEditSheet final : public QDialog {
public:
    using Target = KestCore::MenuKit::DonutEditorModel::EditTarget;

    SliceEditSheet(KestCore::MenuKit::DonutEditorModel& model, Target target, QWidget* parent = nullptr);

    const Target& target() const { return target_; }
    // The draft as the fields hold it now.
    KestCore::MenuKit::MenuSlice draft() const;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* shortNameField() const { return shortName_; }
    QLineEdit* captionField() const { return caption_; }
    QLineEdit* symbolField() const { return symbol_; }
    QComboBox* showPicker() const { return show_; }
    // Shown for a group only.
    QLabel* groupNote() const { return note_; }
    QPushButton* earlierButton() const { return earlier_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void finish(const std::function<void()>& work);

    KestCore::MenuKit::DonutEditorModel& model_;
    const Target target_;
    KestCore::MenuKit::MenuSlice draft_;
    bool loaded_ = false;
    QLineEdit* name_;
    QLineEdit* shortName_;
    QLineEdit* caption_;
    QLineEdit* symbol_;
    QComboBox* show_;
    QLabel* note_;
    QPushButton* earlier_;
    QPushButton* later_;
    QPushButton* delete_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace Kestrand
