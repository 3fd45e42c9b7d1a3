#pragma once
#include "Kestrand/Phone/ConnectWindowController.hpp"

#include "KestCore/SystemKit/Phone/PhoneConnectModel.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace Kestrand {

// The application's one phone link: the connect model over real servers
// (folder downloads zipped with the project's ZIP writer, the desktop's
// clipboard) and its window. Main thread only.
class PhoneLink {
public:
    PhoneLink(std::filesystem::path sharedFolder, std::function<KestCore::ThemeSettings()> theme);
    ~PhoneLink();

    KestCore::PhoneConnectModel& model() { return *model_; }
    ConnectWindowController& window() { return *window_; }
    void show(bool startServer) { window_->show(startServer); }

    // The closure that zips a shared folder for a download.
    static KestCore::PhoneTransfers::Zipper storedZip();
    // Qt's clipboard text.
    static std::shared_ptr<KestCore::PhoneClipboard> desktopClipboard();

private:
    std::unique_ptr<KestCore::PhoneConnectModel> model_;
    std::unique_ptr<ConnectWindowController> window_;
};

} // namespace Kestrand
