#pragma once
#include <QMainWindow>

#include <functional>

namespace Kestrand {

// The application's one ordinary window. Closing it hides it, unless its
// owner takes the close: the same window shows again from the tray, a second
// start or re-activation.
class WorkspaceWindow final : public QMainWindow {
public:
    static constexpr QSize contentSize{1080, 700};
    static constexpr QSize minimumContentSize{880, 560};

    WorkspaceWindow();
    void centre();
    // Shown, raised and given the keyboard.
    void present();
    // Called instead of hiding when the window is closed.
    std::function<void()> onClose;

    // Whether the taskbar lists the window; kept across hiding and showing it again,
    // as the window manager forgets the state of a window that is withdrawn.
    void setTaskbarEntry(bool shown);
    bool taskbarEntry() const { return taskbarEntry_; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool taskbarEntry_ = true;
};

} // namespace Kestrand
