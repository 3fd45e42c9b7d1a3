#pragma once
// The capsule at the foot of the conversion section: the chosen action, its
// option, where results go, the cursor menu for the collected files and the
// run button. It keeps nothing of its own: it shows the desk and writes back to it.
#include "Kestrand/Studio/FileChooser.hpp"

#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <QColor>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace KestCore {
class Desk;
}

namespace Kestrand {

class PressableButton;

class StudioDock final : public QWidget {
public:
    using Files = std::vector<std::filesystem::path>;
    struct Parts {
        // Lets the user choose files (the run button without files).
        std::function<void()> pick;
        // The cursor menu for these files.
        std::function<void(const Files&)> cursorMenu;
        // Asks for another destination folder.
        std::function<void(FileChooser::Chosen)> folder;
        // Empty: Recipe::available, asked again only for another recipe.
        std::function<bool(const KestCore::Recipe&)> available;
    };

    StudioDock(KestCore::Desk& desk, KestCore::InterfaceSettings& settings, Parts parts, QWidget* parent = nullptr);
    ~StudioDock() override;

    // Shows the desk as it is now.
    void refresh();

    QLabel* title() const { return title_; }
    QLabel* detail() const { return detail_; }
    QLineEdit* pagesField() const { return pages_; }
    QComboBox* pixelsBox() const { return pixels_; }
    QComboBox* qualityBox() const { return quality_; }
    QToolButton* destinationButton() const { return destination_; }
    PressableButton* cursorButton() const { return cursor_; }
    PressableButton* runButton() const { return run_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    // What the dock shows; a desk change that leaves it as it was (each job's progress)
    // redraws nothing.
    struct Shown {
        std::string recipe, recipeName, profile, pages, destination;
        std::int64_t pixels = 0, quality = 0;
        std::vector<std::filesystem::path> files;
        QColor accent;
        bool dark = false, canRun = false;
        bool operator==(const Shown&) const = default;
    };
    void redraw();
    bool available(const KestCore::Recipe& recipe);
    void chooseFolder();

    KestCore::Desk& desk_;
    KestCore::InterfaceSettings& settings_;
    Parts parts_;
    std::uint64_t deskToken_ = 0;
    KestCore::InterfaceSettings::Observation settingsObservation_;
    // Without parts.available: the last recipe's own answer.
    std::optional<std::pair<KestCore::Recipe, bool>> availability_;
    std::optional<Shown> shown_;

    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QLineEdit* pages_ = nullptr;
    QComboBox* pixels_ = nullptr;
    QComboBox* quality_ = nullptr;
    QToolButton* destination_ = nullptr;
    PressableButton* cursor_ = nullptr;
    PressableButton* run_ = nullptr;
};

} // namespace Kestrand
