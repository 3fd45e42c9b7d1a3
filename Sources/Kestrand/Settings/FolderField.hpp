#pragma once
// The row with which a settings page lets the user choose a folder for a
// path setting: the folder symbol, the path with the home folder as "~"
// (elided in the middle within 260 pixels), and a button that opens a
// folder chooser. Paths are kept as text, as the settings file keeps them.
#include "Kestrand/Settings/SettingsKit.hpp"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace Kestrand {

class FolderField final : public QWidget, public ThemeFollower {
public:
    // Asked with the folder to start in; the folder chosen, or nothing when
    // the user cancels. Never blocks the caller on a dialog in tests.
    using Chooser =
        std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::filesystem::path& start)>;

    // The system's folder chooser: folders only, new folders allowed.
    static Chooser standardChooser();

    explicit FolderField(std::string path, Chooser chooser = standardChooser(), QWidget* parent = nullptr);

    const std::string& path() const { return path_; }
    // Shows another path without telling onChanged.
    void setPath(std::string path);
    // Told with the abbreviated path the user chose.
    void onChanged(std::function<void(const std::string& path)> changed) { changed_ = std::move(changed); }

    // Opens the chooser at the expanded path; a choice is written back abbreviated.
    void choose();

    QLabel* pathLabel() const { return label_; }
    QPushButton* button() const { return button_; }
    static constexpr int maxTextWidth = 260;
    void themeChanged() override;

protected:
    bool event(QEvent* event) override;

private:
    void show();

    std::string path_;
    Chooser chooser_;
    QLabel* symbol_;
    QLabel* label_;
    QPushButton* button_;
    std::function<void(const std::string&)> changed_;
};

} // namespace Kestrand
