#pragma once
#include "Kestrand/Phone/ConnectView.hpp"

#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <functional>
#include <memory>

class QWidget;

namespace Kestrand {

// Makes the connect window on its first show and keeps it; closing hides it
// and leaves the session running. Main thread only.
class ConnectWindowController {
public:
    ConnectWindowController(KestCore::PhoneConnectModel& model, std::function<KestCore::ThemeSettings()> theme,
                            ConnectView::Parts parts);
    ~ConnectWindowController();
    ConnectWindowController(const ConnectWindowController&) = delete;
    ConnectWindowController& operator=(const ConnectWindowController&) = delete;

    // Starts the server first when asked, then shows the window in front.
    void show(bool startServer);

    QWidget* window() const { return window_.get(); }
    ConnectView* view() const { return view_; }

private:
    KestCore::PhoneConnectModel& model_;
    std::function<KestCore::ThemeSettings()> theme_;
    ConnectView::Parts parts_;
    std::unique_ptr<QWidget> window_;
    ConnectView* view_ = nullptr;
};

} // namespace Kestrand
