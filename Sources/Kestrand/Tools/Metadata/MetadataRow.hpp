#pragma once
// One field of the metadata list: its key, its value (an editor, or
// selectable text when read-only) and a remove button that shows while the
// pointer is over the row.
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/ToolKit/Metadata/MetadataField.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QToolButton;

namespace Kestrand {

class MetadataRow : public QWidget {
public:
    struct Actions {
        std::function<void(const std::string& text)> onEdit;   // each keystroke
        std::function<void(const std::string& text)> onCommit; // Return
        std::function<void()> onRemove;
    };
    static constexpr int keyWidth = 170;

    MetadataRow(const KestCore::MetadataField& field, bool editable, Actions actions, QWidget* parent = nullptr);
    ~MetadataRow() override;

    // A value set from outside (undo, redo): shown, never reported as an edit.
    void setField(const KestCore::MetadataField& field);

    QLabel* keyLabel() const { return key_; }
    QLineEdit* editor() const { return editor_; }
    QLabel* valueLabel() const { return value_; }
    QToolButton* removeButton() const { return remove_; }
    // The remove button's opacity: 1 under the pointer, else 0.
    qreal removeOpacity() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHover(bool on);
    void elideKey();

    KestCore::MetadataField field_;
    Actions actions_;
    QLabel* key_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QLabel* value_ = nullptr;
    QToolButton* remove_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    std::unique_ptr<PressableButtonStyle> press_;
};

} // namespace Kestrand
