#pragma once
#include <filesystem>
#include <functional>
#include <vector>

class QMimeData;

namespace Kestrand {

// What the home page asks of its host; copied by value.
struct HomeActions {
    using Files = std::vector<std::filesystem::path>;

    // The cursor menu for these files.
    std::function<void(const Files&)> openMenu;
    // Turns a drop into local files. The drop is read before this returns; the
    // answer comes on the main thread, empty after a failure the host reported itself.
    std::function<void(const QMimeData&, std::function<void(Files)>)> receive;
    std::function<void()> showHistory = [] {};
};

} // namespace Kestrand
