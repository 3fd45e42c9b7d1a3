/*
 * Declares a tool window that shares ownership of a RenameEditor and keeps plain pointers to the
 * widgets that show its state. The accessors hand out those widgets and the editor but not the
 * means to replace them. Renaming, undoing and closing are public calls, while rebuilding the rule
 * rows and editing the plan stay private. RenameToolView builds on ToolView, whose refresh() and
 * appear() it overrides.
 */
#pragma once
// The rename window: a pattern with its token chips and the rule list on the
// left, every new name and conflict on the right, recipes and numbering in
// the inspector, and a footer that renames and undoes on the spot.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Rename/RenameEditor.hpp"

#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace Kestrand {

class RenamePreviewList;
class RenameRuleRow;
class ToolPrimaryButton;
class ToolToggle;

class RenameToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 250;

    // With no mover given, an empty one is passed; it is a separate argument from the context, so
    // a caller can supply its own.
    RenameToolView(std::shared_ptr<KestCore::ToolContext> context, KestCore::RenameMover mover = {},
                   QWidget* parent = nullptr);
    ~RenameToolView() override;

    static void registerKind();

    // Returns a reference to the member pointer. A caller that must keep the editor beyond this
    // window's life has to copy the shared_ptr.
    const std::shared_ptr<KestCore::RenameEditor>& editor() const { return editor_; }
    QLineEdit* patternField() const { return pattern_; }
    const std::vector<QAbstractButton*>& tokenChips() const { return chips_; }
    const std::vector<QAbstractButton*>& recipeButtons() const { return recipes_; }
    // This is a live view of the vector: iterators or element references kept across a change to
    // it can dangle.
    const std::vector<RenameRuleRow*>& ruleRows() const { return rows_; }
    QWidget* emptyBox() const { return emptyBox_; }
    QToolButton* addRuleButton() const { return addRule_; }
    ToolIconButton* resetButton() const { return reset_; }
    RenamePreviewList* preview() const { return list_; }
    QLabel* changedLabel() const { return changed_; }
    QLabel* conflictLabel() const { return conflicts_; }
    QSpinBox* startBox() const { return start_; }
    QSpinBox* digitsBox() const { return digits_; }
    ToolToggle* lowercaseToggle() const { return lowercase_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* undoButton() const { return undo_; }
    // Null without files: the hint stands in its place.
    ToolPrimaryButton* renameButton() const { return rename_; }
    QLabel* needFilesHint() const { return needFiles_; }

    void renameNow();
    void undoRename();
    void closeWindow();

    void refresh() override;

protected:
    void appear() override;

private:
    void rebuildRules();
    // Takes the change as a function on a mutable RenamePlan, so a caller describes an edit
    // without holding the plan itself.
    void editPlan(const std::function<void(KestCore::RenamePlan&)>& change);

    std::shared_ptr<KestCore::RenameEditor> editor_;
    KestCore::RenameMover mover_;
    std::vector<std::string> ruleIds_;

    // The widget pointers from here down start as null, so an accessor gives null until its widget
    // is created.
    ToolIconButton* reset_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    std::vector<QAbstractButton*> chips_;
    QToolButton* addRule_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    QVBoxLayout* ruleColumn_ = nullptr;
    std::vector<RenameRuleRow*> rows_;
    QLabel* changed_ = nullptr;
    QLabel* conflicts_ = nullptr;
    RenamePreviewList* list_ = nullptr;
    std::vector<QAbstractButton*> recipes_;
    QSpinBox* start_ = nullptr;
    QSpinBox* digits_ = nullptr;
    ToolToggle* lowercase_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* undo_ = nullptr;
    ToolPrimaryButton* rename_ = nullptr;
    QLabel* needFiles_ = nullptr;
};

} // namespace Kestrand
