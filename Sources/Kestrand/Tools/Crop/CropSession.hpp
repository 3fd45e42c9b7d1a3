#pragma once
// The crop window opened for a desk step that needs a region: it writes
// nothing, hands each applied file's normalised rectangle to `save` and
// tells `ended` once when it finishes or is closed.
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <vector>

namespace Kestrand {

class CropSession {
public:
    using Save = std::function<void(const std::filesystem::path& file, const KestCore::Rect& normalized)>;

    // Opens the window and returns at once; the caller keeps the session.
    void show(const std::vector<std::filesystem::path>& files, Save save, std::function<void()> ended);
    ToolWindowController* controller() const { return controller_; }

    // The desk's crop launcher: a crop-region step without a region opens one session, each
    // applied file goes back with its region, and the session lives as long as its window.
    static KestCore::Desk::CropLauncher deskLauncher();

private:
    QPointer<ToolWindowController> controller_;
};

} // namespace Kestrand
