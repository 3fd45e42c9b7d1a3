#pragma once
// The "엔진" section: one card per outside program the catalogue names,
// whether it is there, and for the programs Debian packages, an install
// button that asks first and then installs in the background.
#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestCore/Desk/StudioEnginesModel.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestCore {
class MainQueue;
}

namespace Kestrand {

class Studio;

class EnginesSection : public QScrollArea {
public:
    // Told once, on the main thread: whether the user chose to install.
    using Answer = std::function<void(bool)>;
    struct Parts {
        // Where the installer script is; none: the application's own.
        std::optional<std::filesystem::path> script;
        // Asks before installing; empty: an alert over the window, answered without blocking.
        std::function<void(QWidget* parent, const std::string& tool, Answer answer)> confirm;
        // Where the installation's outcome is heard; empty: the application's main queue.
        std::shared_ptr<KestCore::MainQueue> main;
    };

    EnginesSection(Studio& studio, Parts parts, QWidget* parent = nullptr);
    ~EnginesSection() override;

    // The tools in card order, and a card's controls; null when the card has none.
    std::vector<std::string> tools() const;
    QPushButton* installButton(const std::string& tool) const;
    QLabel* statusLabel(const std::string& tool) const;
    QLabel* nameLabel(const std::string& tool) const;
    QLabel* hintLabel(const std::string& tool) const;

    // Asks, then installs the tool; the outcome goes to the studio's status line.
    void install(const std::string& tool);

    // The standard confirmation: a window-modal alert with "설치" first.
    static void alert(QWidget* parent, const std::string& tool, Answer answer);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Shown {
        std::string tool;
        QWidget* card = nullptr;
        QPushButton* button = nullptr;
        QLabel* status = nullptr;
        QLabel* name = nullptr;
        QLabel* hint = nullptr;
    };
    void refresh();
    Shown make(const std::string& tool, const KestCore::StudioEnginesModel::Card& card);
    const Shown* shown(const std::string& tool) const;

    Studio& studio_;
    Parts parts_;
    std::uint64_t deskToken_ = 0;
    QVBoxLayout* cards_ = nullptr;
    std::vector<Shown> shown_;
    std::vector<KestCore::StudioEnginesModel::Card> cardsShown_;
    bool darkShown_ = false;
};

} // namespace Kestrand
