#pragma once
// The watch folders page: the list of watched folders on the left, the editor of the selected
// one on the right. Every toggle, choice and keystroke writes the library at once; there is no
// save button. Main thread only.
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/SettingsPageParts.hpp"

#include "KestCore/SystemKit/Settings/LibraryModel.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

namespace Kestrand {

class PressableRowStyle;
class PickerRow;
class SettingsCard;
class SwitchRow;

// One watched folder in the list: its state symbol, folder name and preset, a pause mark
// when switched off. Whether the folder exists is looked at each time the row is made.
class WatchRuleRow final : public QAbstractButton {
public:
    WatchRuleRow(const KestCore::WatchRule& rule, const KestCore::LibraryModel& library, bool selected,
                 QWidget* parent = nullptr);
    ~WatchRuleRow() override;

    const std::string& ruleID() const { return id_; }
    bool missing() const { return missing_; }
    bool paused() const { return paused_; }
    bool selected() const { return selected_; }
    const QString& name() const { return name_; }
    const QString& caption() const { return caption_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string id_;
    QString name_;
    QString caption_;
    bool missing_;
    bool paused_;
    bool selected_;
    std::unique_ptr<PressableRowStyle> style_;
};

// The three cards that edit one rule. Each change is handed to `write` with the whole rule.
class WatchRuleEditor final : public QWidget {
public:
    using Write = std::function<void(const KestCore::WatchRule&)>;
    static constexpr int cardGapBeforeBar = 12;
    WatchRuleEditor(KestCore::WatchRule rule, std::vector<KestCore::Preset> presets, const SettingsSlots& slots,
                    FolderField::Chooser chooser, Write write, QWidget* parent = nullptr);

    const KestCore::WatchRule& rule() const { return rule_; }

    SwitchRow* enabled() const { return enabled_; }
    FolderField* folder() const { return folder_; }
    PickerRow* preset() const { return preset_; }
    // The preset id each option of the picker stands for.
    const std::vector<std::string>& presetTags() const { return presetTags_; }
    SwitchRow* subfolders() const { return subfolders_; }
    QLineEdit* output() const { return output_; }
    QLineEdit* include() const { return include_; }
    QRadioButton* keep() const { return keep_; }
    QRadioButton* move() const { return move_; }
    // Nothing when the rename slot's view stands in its place.
    QLineEdit* pattern() const { return pattern_; }
    static constexpr int fieldWidth = 280;

protected:
    void changeEvent(QEvent* event) override;

private:
    void changed();
    // Fields and marks on the card's fill take the page's colour, so they stand out in both schemes.
    void followPalette();

    KestCore::WatchRule rule_;
    std::vector<KestCore::Preset> presets_;
    Write write_;
    std::vector<std::string> presetTags_;
    SwitchRow* enabled_;
    FolderField* folder_;
    PickerRow* preset_;
    SwitchRow* subfolders_;
    QLineEdit* output_;
    QLineEdit* include_;
    QRadioButton* keep_;
    QRadioButton* move_;
    QLineEdit* pattern_ = nullptr;
};

class WatchPage final : public QWidget {
public:
    // `chooser` picks the folder of a new rule and of the folder field (the system's chooser
    // unless a test gives its own). The page follows the model until it is destroyed.
    WatchPage(KestCore::LibraryModel& library, SettingsSlots slots,
              FolderField::Chooser chooser = FolderField::standardChooser(), QWidget* parent = nullptr);
    ~WatchPage() override;

    const std::string& selection() const { return selection_; }
    void select(const std::string& id);
    // Shows the stored rules again (rows and editor).
    void refresh();

    void addRule();
    void removeSelected();

    const std::vector<WatchRuleRow*>& rows() const { return rows_; }
    QLabel* emptyNote() const { return empty_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    // Nothing while no rule is selected.
    WatchRuleEditor* editor() const { return editor_; }
    static constexpr int listWidth = 230;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // One write of the list.
    void writeRules(const std::function<void(std::vector<KestCore::WatchRule>&)>& change);
    void editorWrote(const KestCore::WatchRule& rule);
    void modelChanged();
    void rebuildRows();
    void rebuildEditor();

    KestCore::LibraryModel& library_;
    KestCore::Observable::Token subscription_ = 0;
    // What the page shows now, to tell the model's other news from changes of the rules.
    std::vector<KestCore::WatchRule> shownRules_;
    std::vector<KestCore::Preset> shownPresets_;
    bool writing_ = false;
    SettingsSlots slots_;
    FolderField::Chooser chooser_;
    std::string selection_;
    QLabel* empty_;
    QVBoxLayout* rowStack_;
    std::vector<WatchRuleRow*> rows_;
    QPushButton* add_;
    QPushButton* remove_;
    QVBoxLayout* right_;
    QScrollArea* scroll_ = nullptr;
    WatchRuleEditor* editor_ = nullptr;
};

} // namespace Kestrand
