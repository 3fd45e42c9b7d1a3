#pragma once
// The "워크플로" section: builds an action chain step by step from the
// actions that can follow the last one, names and saves it into the desk's
// profiles, and lists the saved chains to edit or use. Every time the
// section shows, the editor starts empty.
#include "KestCore/Desk/WorkflowEditorModel.hpp"

#include <QScrollArea>

class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace KestCore {
class Desk;
}

namespace Kestrand {

class WorkflowEditor : public QScrollArea {
public:
    explicit WorkflowEditor(KestCore::Desk& desk, QWidget* parent = nullptr);
    ~WorkflowEditor() override;

    const KestCore::WorkflowEditorModel& model() const { return model_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* stepMenuButton() const { return stepButton_; }
    QMenu* stepMenu() const { return stepMenu_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* newChainButton() const { return newChain_; }
    // Picks a recipe as the step menu would.
    void append(const KestCore::Recipe& recipe);
    // The buttons of the saved chain rows, in list order ("편집" / "사용").
    QPushButton* chainButton(std::size_t row, const QString& title) const;
    // The "제거" button of a step row.
    QPushButton* removeButton(std::size_t step) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildSteps();
    void rebuildMenu();
    void rebuildChains();

    KestCore::Desk& desk_;
    KestCore::WorkflowEditorModel model_;
    std::uint64_t deskToken_ = 0;
    QLineEdit* name_ = nullptr;
    QWidget* steps_ = nullptr;
    QVBoxLayout* stepsLayout_ = nullptr;
    QPushButton* stepButton_ = nullptr;
    QMenu* stepMenu_ = nullptr;
    QPushButton* newChain_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* chainsHeading_ = nullptr;
    QWidget* chains_ = nullptr;
    QVBoxLayout* chainsLayout_ = nullptr;
    std::vector<KestCore::Profile> chainsShown_;
};

} // namespace Kestrand
