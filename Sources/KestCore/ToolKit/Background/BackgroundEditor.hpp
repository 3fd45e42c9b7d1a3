#pragma once
// The state of one background window on the shared batch (ToolBatch.hpp): one style for
// the batch or one per file, the current file as a reduced proxy with its full size,
// previews rendered away from the main thread, the backdrop picture kept at preview size,
// and the save. The drawing is handed in: it needs Qt, the core does not.
#include "KestCore/ToolKit/Background/BackgroundStyle.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace KestCore {

class BackgroundEditor : public ToolEditor<BackgroundEditor> {
public:
    static constexpr int proxyPixels = 1200;
    static constexpr int backdropPixels = 1600;

    using Loaded = ToolPicture;
    struct Services {
        std::function<Loaded(const fs::path& file)> load;                                  // on a worker
        std::function<ToolImage(const fs::path& file)> loadBackdrop;                       // on a worker
        std::function<ToolImage(const ToolImage&, const BackgroundStyle&, const ToolImage&)> render; // on a worker
        std::function<fs::path(const fs::path& source, const BackgroundStyle& style)> export_;      // on a worker, throws
        // The open panel for one image; none when cancelled. Main thread.
        std::function<std::optional<fs::path>(const std::string& message)> choose;
        ToolWork::Background background = onWorker;
    };
    static Loaded standardLoad(const fs::path& file);
    static ToolImage standardBackdrop(const fs::path& file);

    static std::shared_ptr<BackgroundEditor> make(Services services,
                                                  std::shared_ptr<MainQueue> queue = MainQueue::main());

    // Published.
    const BackgroundStyle& shared() const { return shared_; }
    const std::map<fs::path, BackgroundStyle>& perImage() const { return perImage_; }
    bool sameForAll() const { return sameForAll_; }
    const ToolImage& proxy() const { return proxy_; }
    Size fullSize() const { return fullSize_; }
    const ToolImage& preview() const { return preview_; }
    bool busy() const { return saving(); }
    const std::optional<std::string>& backdropError() const { return backdropError_; }
    // Plain.
    const std::optional<fs::path>& current() const { return loaded(); }
    std::uint64_t generation() const { return renders_.generation; }
    const std::optional<std::pair<fs::path, ToolImage>>& backdrop() const { return backdrop_; }
    // Renders started and not yet back (at most one).
    bool rendering() const { return renders_.rendering; }
    // A request made while rendering, waiting for its turn (at most one).
    bool renderWaiting() const { return renders_.waiting; }

    // The current file's style; set: the shared one, or the current file's
    // own (dropped without a current file). Every change asks for a preview.
    BackgroundStyle style() const;
    void setStyle(const BackgroundStyle& style);
    void setShared(const BackgroundStyle& style);

    void load(const fs::path& file);
    void schedule();
    void pickPicture();
    // One style for all, or one per file; switching off seeds the current
    // file from the shared style.
    void setSameForAll(bool on);
    // Writes the current file of the context, then moves it on; a failure
    // stays on the file with the message as the error.
    void save(const std::shared_ptr<ToolContext>& context);

private:
    BackgroundEditor(Services services, std::shared_ptr<MainQueue> queue);
    void shown(Loaded result);
    void startRender();
    void rendered(bool newest, const BackgroundStyle& style, const ToolImage& preview, const ToolImage& backdrop);

    Services services_;

    BackgroundStyle shared_;
    std::map<fs::path, BackgroundStyle> perImage_;
    bool sameForAll_ = true;
    ToolImage proxy_;
    Size fullSize_;
    ToolImage preview_;
    std::optional<std::pair<fs::path, ToolImage>> backdrop_;
    std::optional<std::string> backdropError_;
};

} // namespace KestCore
