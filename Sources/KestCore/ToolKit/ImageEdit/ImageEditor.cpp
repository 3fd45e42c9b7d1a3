#include "KestCore/ToolKit/ImageEdit/ImageEditor.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include <utility>

namespace KestCore {

ImageEditSettingsStore::ImageEditSettingsStore(std::filesystem::path defaults, Later later, Clock clock)
    : defaults_(std::move(defaults)), later_(std::move(later)), clock_(std::move(clock)) {}

ImageEditSettingsStore::~ImageEditSettingsStore() {
    *alive_ = false;
    flush();
}

void ImageEditSettingsStore::put(const ImageEditSettings& settings) {
    waiting_ = settings;
    if (scheduled_) return;
    const auto now = clock_();
    const auto due = last_ ? *last_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval) : now;
    if (now >= due || !later_) {
        write();
        return;
    }
    scheduled_ = true;
    later_(std::chrono::duration_cast<Seconds>(due - now), [this, alive = alive_] {
        if (!*alive) return;
        scheduled_ = false;
        write();
    });
}

void ImageEditSettingsStore::flush() { write(); }

void ImageEditSettingsStore::write() {
    if (!waiting_) return;
    const ImageEditSettings settings = std::move(*waiting_);
    waiting_.reset();
    last_ = clock_();
    ++writes_;
    try {
        settings.save(defaults_);
    } catch (const std::exception&) {
        // Not stored is not reported: the record stays in the window.
    }
}

ImageEditor::Loaded ImageEditor::standardLoad(const fs::path& file) {
    try {
        Loaded loaded;
        loaded.proxy = ToolImageIO::load(file, proxyPixels);
        if (!loaded.proxy || loaded.proxy->width < 1) loaded.proxy = nullptr;
        if (const auto size = ToolImageIO::pixelSize(file)) loaded.size = {double(size->width), double(size->height)};
        return loaded;
    } catch (...) {
        // The module missing, memory refused: the file counts as unreadable.
        return {};
    }
}

void ImageEditor::onWorker(std::function<void()> work) { startThread(std::move(work), engineStackBytes); }

std::shared_ptr<ImageEditor> ImageEditor::make(ImageEditSettings settings, Store store,
                                               std::shared_ptr<MainQueue> queue, Loader loader, Renderer renderer,
                                               Background background) {
    if (!renderer) renderer = [](const ToolImage& image, const ImageEditSettings& s) {
        return ImageEditRenderer::render(image, s);
    };
    return std::shared_ptr<ImageEditor>(new ImageEditor(std::move(settings), std::move(store), std::move(queue),
                                                        std::move(loader), std::move(renderer),
                                                        std::move(background)));
}

ImageEditor::ImageEditor(ImageEditSettings settings, Store store, std::shared_ptr<MainQueue> queue, Loader loader,
                         Renderer renderer, Background background)
    : store_(std::move(store)), queue_(std::move(queue)), loader_(std::move(loader)), renderer_(std::move(renderer)),
      background_(std::move(background)), settings_(std::move(settings)) {}

void ImageEditor::setSettings(ImageEditSettings settings) {
    settings_ = std::move(settings);
    if (store_) store_(settings_);
    changed();
    schedulePreview();
}

void ImageEditor::load(const std::optional<fs::path>& file) {
    if (loaded_ == file) return;
    loaded_ = file;
    error_.reset();
    proxy_.reset();
    preview_.reset();
    size_ = {};
    changed();
    if (!file) return;
    ToolWork::start(*this, queue_, background_, [loader = loader_, file] { return loader(*file); }, Loaded{},
                    [file](ImageEditor& self, Loaded loaded) { self.apply(file, std::move(loaded)); });
}

void ImageEditor::apply(const std::optional<fs::path>& file, Loaded loaded) {
    // Another file was asked for meanwhile.
    if (loaded_ != file) return;
    proxy_ = std::move(loaded.proxy);
    size_ = loaded.size;
    if (!proxy_) error_ = L10n::t("tool.error.unreadable");
    changed();
    schedulePreview();
}

void ImageEditor::schedulePreview() {
    ++generation_;
    if (!proxy_) return;
    // One render at a time; requests meanwhile fold into one that starts
    // when it returns, with the settings of that moment.
    if (rendering_) {
        renderWaiting_ = true;
        return;
    }
    startRender();
}

void ImageEditor::startRender() {
    rendering_ = true;
    renderWaiting_ = false;
    const std::uint64_t g = generation_;
    ToolWork::start(
        *this, queue_, background_,
        [renderer = renderer_, proxy = proxy_, settings = settings_] { return renderer(proxy, settings); },
        ToolImage{}, [g](ImageEditor& self, ToolImage out) { self.rendered(g, std::move(out)); });
}

void ImageEditor::rendered(std::uint64_t g, ToolImage preview) {
    rendering_ = false;
    if (g == generation_) {
        preview_ = std::move(preview);
        changed();
    }
    if (renderWaiting_) {
        if (proxy_) startRender();
        else renderWaiting_ = false;
    }
}

void ImageEditor::rotate(int degrees) {
    ImageEditSettings next = settings_;
    int turned = (settings_.rotate + degrees) % 360;
    if (turned < 0) turned += 360;
    next.rotate = turned;
    setSettings(std::move(next));
}

bool ImageEditor::isLossy() const { return ImageEditRenderer::isLossy(settings_, loaded_); }

void ImageEditor::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    changed();
}

void ImageEditor::setProgress(std::optional<std::string> progress) {
    if (progress_ == progress) return;
    progress_ = std::move(progress);
    changed();
}

void ImageEditor::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    changed();
}

} // namespace KestCore
