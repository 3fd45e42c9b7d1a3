#pragma once
// The state of one image edit window: the settings (stored on every change),
// a reduced copy of the current file with its rendered preview, the file's
// size, and the busy, progress and error lines of the window's saves. Reads
// and renders run on workers; a result overtaken by a newer file or newer
// settings is dropped. Main thread only; held by a shared_ptr, because
// workers see the editor only through a weak_ptr.
#include "KestCore/Platform/Base/Durations.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolWork.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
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

class ImageEditor : public std::enable_shared_from_this<ImageEditor>, public Observable {
public:
    static constexpr int proxyPixels = 1400; // the reduced copy's longer side

    struct Loaded {
        ToolImage proxy;
        Size size; // upright; zero when the file tells none
    };
    using Loader = std::function<Loaded(const fs::path& file)>; // on a worker
    using Renderer = std::function<ToolImage(const ToolImage&, const ImageEditSettings&)>;
    using Background = ToolWork::Background;
    using Store = std::function<void(const ImageEditSettings&)>;

    static Loaded standardLoad(const fs::path& file);
    static void onWorker(std::function<void()> work);

    static std::shared_ptr<ImageEditor> make(ImageEditSettings settings, Store store,
                                             std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                             Loader loader = standardLoad, Renderer renderer = nullptr,
                                             Background background = onWorker);
    ImageEditor(const ImageEditor&) = delete;
    ImageEditor& operator=(const ImageEditor&) = delete;

    // Published: subscribers hear of every change.
    const ImageEditSettings& settings() const { return settings_; }
    const ToolImage& proxy() const { return proxy_; }
    const ToolImage& preview() const { return preview_; }
    Size size() const { return size_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& progress() const { return progress_; }
    const std::optional<std::string>& error() const { return error_; }
    // Plain.
    const std::optional<fs::path>& loaded() const { return loaded_; }
    std::uint64_t generation() const { return generation_; }

    // Every assignment, an equal one too, is stored and then previewed.
    void setSettings(ImageEditSettings settings);
    void load(const std::optional<fs::path>& file);
    void schedulePreview();
    void rotate(int degrees);
    bool isLossy() const;

    void setBusy(bool busy);
    void setProgress(std::optional<std::string> progress);
    void setError(std::optional<std::string> error);

private:
    ImageEditor(ImageEditSettings settings, Store store, std::shared_ptr<MainQueue> queue, Loader loader,
                Renderer renderer, Background background);
    void apply(const std::optional<fs::path>& file, Loaded loaded);
    void startRender();
    void rendered(std::uint64_t generation, ToolImage preview);
    void changed() { notifyChanged(); }

    Store store_;
    std::shared_ptr<MainQueue> queue_;
    Loader loader_;
    Renderer renderer_;
    Background background_;
    bool rendering_ = false, renderWaiting_ = false;

    ImageEditSettings settings_;
    ToolImage proxy_, preview_;
    Size size_;
    bool busy_ = false;
    std::optional<std::string> progress_, error_;
    std::optional<fs::path> loaded_;
    std::uint64_t generation_ = 0;
};

} // namespace KestCore
