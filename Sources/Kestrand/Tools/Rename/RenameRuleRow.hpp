#pragma once
// One rule of the rename plan as a card: switch, kind, move and remove
// buttons, and the rule's own fields; edits go straight into the plan.
#include "Kestrand/Tools/Framework/ToolControls.hpp"

#include "KestCore/ToolKit/Rename/RenamePlan.hpp"

#include <QWidget>

#include <functional>

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;

namespace Kestrand {

class PressableButton;

class RenameRuleRow : public QWidget {
public:
    static constexpr qreal radius = 10;
    static constexpr qreal disabledOpacity = 0.55;

    RenameRuleRow(ToolBinding<KestCore::RenameRule> rule, bool first, bool last, std::function<void(int)> move,
                  std::function<void()> remove, QWidget* parent = nullptr);

    // The card's opacity now: 1 while the rule is on.
    qreal opacity() const;
    // Shown only for a regular expression with a pattern.
    QWidget* regexStatus() const { return regexStatus_; }
    QLabel* regexText() const { return regexText_; }
    QLineEdit* findField() const { return find_; }
    QLineEdit* textField() const { return text_; }
    QCheckBox* enabledBox() const { return enabled_; }
    QCheckBox* caseBox() const { return caseSensitive_; }
    PressableButton* upButton() const { return up_; }
    PressableButton* downButton() const { return down_; }
    PressableButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void edit(const std::function<void(KestCore::RenameRule&)>& change);
    void refresh();

    ToolBinding<KestCore::RenameRule> rule_;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* text_ = nullptr;
    QCheckBox* caseSensitive_ = nullptr;
    QWidget* regexStatus_ = nullptr;
    QLabel* regexIcon_ = nullptr;
    QLabel* regexText_ = nullptr;
    PressableButton* up_ = nullptr;
    PressableButton* down_ = nullptr;
    PressableButton* remove_ = nullptr;
};

} // namespace Kestrand
