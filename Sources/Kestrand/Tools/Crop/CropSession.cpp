/*
 * Opens the crop window for a desk step and carries its results back through two callbacks.
 * Applied rectangles go through a sink placed in the tool's context, and the tool's completion
 * triggers the end callback. The launcher's session keeps itself alive through that end callback.
 */
#include "Kestrand/Tools/Crop/CropSession.hpp"

#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include <memory>
#include <utility>

namespace Kestrand {

void CropSession::show(const std::vector<std::filesystem::path>& files, Save save, std::function<void()> ended) {
    auto once = std::make_shared<std::function<void()>>(std::move(ended));
    // The controller is held weakly (a QPointer): it empties itself when the window goes.
    auto completion = [once](const KestCore::ToolResult&) {
        // Emptying the shared function before calling it makes a second completion do nothing,
        // even one that arrives during the call.
        if (auto done = std::exchange(*once, nullptr)) done();
    };
    controller_ = ToolLauncher::open(KestCore::ToolWindowKind::crop, files, std::nullopt, std::nullopt, completion,
                                     [&save](KestCore::ToolContext& context) { context.cropSink = std::move(save); });
}

KestCore::Desk::CropLauncher CropSession::deskLauncher() {
    return [](const std::vector<std::filesystem::path>& files, KestCore::Desk::SaveRegion save,
              std::function<void()> ended) {
        auto session = std::make_shared<CropSession>();
        session->show(
            files,
            [save = std::move(save)](const std::filesystem::path& file, const KestCore::Rect& r) {
                save(file, KestCore::CropRegion{r.minX(), r.minY(), r.width(), r.height()});
            },
            [session, ended = std::move(ended)]() mutable {
                if (ended) ended();
                // Drops the callback's own hold on the session, after the desk has been told.
                session.reset();
            });
    };
}

} // namespace Kestrand
