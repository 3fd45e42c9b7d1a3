#pragma once
// The presets page: the library's presets searched by name or format, opened in
// the preset editor, added, duplicated and removed after a confirmation. It keeps
// only view state; the presets live in the library model. Main thread only.
#include "Kestrand/Settings/FolderField.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace KestCore {
class LibraryModel;
}

namespace Kestrand {

class PresetForm;
class PresetRows;

class PresetsPage final : public QWidget, public ThemeFollower {
public:
    // What the page asks of the system, passed by its host so that tests never block.
    struct Parts {
        // True when the user confirms removing the preset.
        std::function<bool(QWidget* parent, const KestCore::Preset& preset)> confirmRemove;
        FolderField::Chooser chooseFolder = FolderField::standardChooser();

        // A message box and the system's folder chooser.
        static Parts standard();
    };

    explicit PresetsPage(KestCore::LibraryModel& library, Parts parts = Parts::standard(), QWidget* parent = nullptr);
    ~PresetsPage() override;

    // The presets the list shows, in order.
    const std::vector<KestCore::Preset>& filtered() const { return filtered_; }
    // The selected preset while the list shows it.
    std::optional<KestCore::Preset> selected() const;
    const std::optional<std::string>& selection() const { return selection_; }
    void select(std::optional<std::string> id);
    // The text of the last failed removal.
    const std::optional<std::string>& error() const { return error_; }
    // The open editor, if any.
    PresetForm* editor() const { return form_; }

    // What the buttons do.
    void add();
    void edit();
    void duplicate();
    // Asks, then removes the selected preset.
    void askRemove();

    struct Controls {
        QLineEdit* search = nullptr;
        QListView* list = nullptr;
        QPushButton* add = nullptr;
        QPushButton* edit = nullptr;
        QPushButton* duplicate = nullptr;
        QPushButton* remove = nullptr;
        QLabel* error = nullptr;
    };
    const Controls& controls() const { return controls_; }
    // A shown row's rectangle in page coordinates; empty for a row not in the list.
    QRect rowRect(int row) const;

    void themeChanged() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void syncButtons();
    void syncEditor();
    void openEditor(const KestCore::Preset& preset);
    void closeEditor();
    void remove(const KestCore::Preset& preset);

    KestCore::LibraryModel& library_;
    Parts parts_;
    KestCore::Observable::Token token_ = 0;
    std::vector<KestCore::Preset> filtered_;
    std::optional<std::string> selection_;
    std::optional<std::string> error_;
    bool restoring_ = false;
    Controls controls_;
    PresetRows* rows_ = nullptr;
    PresetForm* form_ = nullptr;
};

} // namespace Kestrand
