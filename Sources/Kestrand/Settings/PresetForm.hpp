#pragma once
// The preset editor: a window-modal dialog that edits a copy of one preset and
// stores it through the library model. Fields it has no row for pass through
// unchanged. Main thread only.
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Kernel/Library/Preset.hpp"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace KestCore {
class LibraryModel;
}

namespace Kestrand {

class PresetForm final : public QDialog, public ThemeFollower {
public:
    static constexpr int formWidth = 430;

    // `original` is the library's copy when editing began, none for a preset not stored
    // yet; `saved` runs once after a successful save, before the dialog closes.
    PresetForm(KestCore::LibraryModel& library, KestCore::Preset initial, std::optional<KestCore::Preset> original,
               std::function<void()> saved, FolderField::Chooser chooseFolder = FolderField::standardChooser(),
               QWidget* parent = nullptr);

    const KestCore::Preset& draft() const { return draft_; }
    const KestCore::Preset& initial() const { return initial_; }
    const std::optional<KestCore::Preset>& original() const { return original_; }
    const std::optional<std::string>& error() const { return error_; }

    // The form's rows, for the tests and the demo.
    enum class Row { name, shortName, kind, members, tool, target, destination, subfolder, folder, quality, pattern, keepDates };
    bool rowShown(Row row) const;

    // What the buttons do.
    void save();
    void revert();

    struct Controls {
        QLabel* title = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* shortName = nullptr;
        QComboBox* kind = nullptr;
        QPushButton* addMember = nullptr;
        QMenu* memberMenu = nullptr;
        QComboBox* tool = nullptr;
        QComboBox* target = nullptr;
        QComboBox* destination = nullptr;
        QLineEdit* subfolder = nullptr;
        FolderField* folder = nullptr;
        SwitchRow* quality = nullptr;
        QSpinBox* qualityValue = nullptr;
        QLineEdit* pattern = nullptr;
        SwitchRow* keepDates = nullptr;
        QLabel* error = nullptr;
        QPushButton* revert = nullptr;
        QPushButton* cancel = nullptr;
        QPushButton* save = nullptr;
    };
    const Controls& controls() const { return controls_; }
    // Display name and Remove button of each member row, in order.
    std::vector<std::pair<QLabel*, QPushButton*>> memberRows() const;

    void themeChanged() override;

protected:
    bool event(QEvent* event) override;

private:
    void build();
    void fitHeight();
    void change(const std::function<void(KestCore::Preset&)>& edit);
    void sync();
    void syncMembers();
    void syncTargets();
    void addRow(Row row, const std::string& label, QWidget* field);
    void addRow(Row row, QWidget* field);

    KestCore::LibraryModel& library_;
    const KestCore::Preset initial_;
    const std::optional<KestCore::Preset> original_;
    std::function<void()> saved_;
    FolderField::Chooser chooseFolder_;
    KestCore::Preset draft_;
    std::optional<std::string> error_;

    Controls controls_;
    QFormLayout* form_ = nullptr;
    QWidget* members_ = nullptr;
    QVBoxLayout* memberList_ = nullptr;
    std::vector<std::string> shownMembers_;
    std::vector<std::pair<QLabel*, QPushButton*>> memberRows_;
    std::vector<KestCore::FormatID> shownTargets_;
    std::vector<std::pair<Row, QWidget*>> rows_;
};

} // namespace Kestrand
