#pragma once
// The "폴더 감시" section: the desk's current action, the button that chooses
// the folder to watch or stops the watch, and the watched folder with the
// watcher's status. It keeps no state of its own: everything it shows is the
// desk's and the watcher's.
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;

namespace KestCore {
class FolderWatcher;
}

namespace Kestrand {

class Studio;

class WatchSection : public QWidget {
public:
    WatchSection(Studio& studio, std::shared_ptr<KestCore::FolderWatcher> watcher, QWidget* parent = nullptr);
    ~WatchSection() override;

    // "감시할 폴더 선택…" while idle, "감시 중지" while watching.
    QPushButton* button() const { return button_; }
    // The action capsule and the folder row (shown only while watching).
    QWidget* capsule() const { return capsule_; }
    QWidget* folderRow() const { return folderRow_; }
    QLabel* folderPath() const { return path_; }
    QLabel* folderStatus() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void pressed();

    Studio& studio_;
    // Held here too: the studio lets go of its parts before its children go.
    std::shared_ptr<KestCore::FolderWatcher> watcher_;
    std::uint64_t deskToken_ = 0;
    std::uint64_t watcherToken_ = 0;
    QWidget* capsule_ = nullptr;
    QPushButton* button_ = nullptr;
    QWidget* folderRow_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace Kestrand
