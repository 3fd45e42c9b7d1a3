#pragma once
// The state of one image edit window on the shared batch (ToolBatch.hpp): the settings
// (stored on every change), a reduced copy of the current file with its rendered preview,
// the file's size, and the progress line of a save over the rest of the batch; a preview
// overtaken by newer settings is dropped.
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditSettings.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {

// The record in memory at once, in defaults.json at most every `interval`:
// a slider drag is not a write for every step. Main thread only.
class ImageEditSettingsStore {
public:
    // Runs `work` on the main thread after `delay`.
    using Later = std::function<void(Seconds delay, std::function<void()> work)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr Seconds interval{0.3};

    ImageEditSettingsStore(std::filesystem::path defaults, Later later, Clock clock = std::chrono::steady_clock::now);
    ~ImageEditSettingsStore(); // flushes
    ImageEditSettingsStore(const ImageEditSettingsStore&) = delete;
    ImageEditSettingsStore& operator=(const ImageEditSettingsStore&) = delete;

    void put(const ImageEditSettings& settings);
    // Writes what is still waiting (the window closes, the application quits).
    void flush();
    int writes() const { return writes_; }

private:
    void write();
    std::filesystem::path defaults_;
    Later later_;
    Clock clock_;
    std::optional<ImageEditSettings> waiting_;
    std::optional<std::chrono::steady_clock::time_point> last_;
    bool scheduled_ = false;
    int writes_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ImageEditor : public ToolEditor<ImageEditor> {
public:
    static constexpr int proxyPixels = 1400; // the reduced copy's longer side

    using Loaded = ToolPicture;
    using Loader = std::function<Loaded(const fs::path& file)>; // on a worker
    using Renderer = std::function<ToolImage(const ToolImage&, const ImageEditSettings&)>;
    using Store = std::function<void(const ImageEditSettings&)>;
    // Writes one source with the settings, on a worker; throws with the message.
    using Exporter = std::function<fs::path(const fs::path& source, const ImageEditSettings& settings)>;

    static Loaded standardLoad(const fs::path& file);

    static std::shared_ptr<ImageEditor> make(ImageEditSettings settings, Store store,
                                             std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                             Loader loader = standardLoad, Renderer renderer = nullptr,
                                             Background background = onWorker);

    // Published: subscribers hear of every change.
    const ImageEditSettings& settings() const { return settings_; }
    const ToolImage& proxy() const { return proxy_; }
    const ToolImage& preview() const { return preview_; }
    Size size() const { return size_; }
    bool busy() const { return saving(); }
    const std::optional<std::string>& progress() const { return progress_; }
    // Plain.
    std::uint64_t generation() const { return renders_.generation; }
    Exporter exporter; // the renderer's export unless a test says otherwise

    // Every assignment, an equal one too, is stored and then previewed.
    void setSettings(ImageEditSettings settings);
    void load(const std::optional<fs::path>& file);
    void schedulePreview();
    void rotate(int degrees);
    bool isLossy() const;
    // The current file, or every one from it to the last, written with the settings of
    // now; a run over the rest tells its progress and finishes the window, failures
    // (each "name: message") keep it on the current file.
    void save(const std::shared_ptr<ToolContext>& context, bool all, Road road = {});

    void setBusy(bool busy) { setSaving(busy); }
    void setProgress(std::optional<std::string> progress);

private:
    ImageEditor(ImageEditSettings settings, Store store, std::shared_ptr<MainQueue> queue, Loader loader,
                Renderer renderer, Background background);
    void apply(Loaded loaded);
    void startRender();
    void saveProgress(std::size_t index, std::size_t count) override;
    std::string failureText(const std::vector<Failure>& failures, std::size_t count) const override;

    Store store_;
    Loader loader_;
    Renderer renderer_;

    ImageEditSettings settings_;
    ToolImage proxy_, preview_;
    Size size_;
    std::optional<std::string> progress_;
};

} // namespace KestCore
