/*
 * Drives the image edit window's state: the settings, a loaded picture to preview from, the
 * rendered preview and the saving of copies. A settings change is stored, announced and followed
 * by a request for a preview; a load clears the old picture, reads the new one as background work
 * and then joins the same preview path. Saving does not use the previewed picture but hands the
 * source path and a copy of the settings to the exporter. The settings store spaces out its
 * writes, keeping just the newest record while it waits.
 */
#include "KestCore/ToolKit/ImageEdit/ImageEditor.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include <utility>

namespace KestCore {

ImageEditSettingsStore::ImageEditSettingsStore(std::filesystem::path defaults, Later later, Clock clock)
    : defaults_(std::move(defaults)), later_(std::move(later)), clock_(std::move(clock)) {}

// The scheduled callback holds a plain `this`, so the flag it shares is cleared first; a callback
// that fires later sees it and returns.
ImageEditSettingsStore::~ImageEditSettingsStore() {
    *alive_ = false;
    // Writes a record whose timer has not fired yet; it would be lost otherwise.
    flush();
}

// The first record is written at once. A later one waits for the rest of the interval: were that
// one second, a call 0.3 s after the last write would be written 0.7 s later.
void ImageEditSettingsStore::put(const ImageEditSettings& settings) {
    waiting_ = settings;
    // The running timer writes whatever is waiting when it fires, so replacing the record is
    // enough.
    if (scheduled_) return;
    const auto now = clock_();
    const auto due = last_ ? *last_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval) : now;
    // Without a way to schedule, every call writes immediately.
    if (now >= due || !later_) {
        write();
        return;
    }
    // Set before the call, so that a scheduler which runs the callback at once still leaves it
    // false.
    scheduled_ = true;
    later_(std::chrono::duration_cast<Seconds>(due - now), [this, alive = alive_] {
        if (!*alive) return;
        scheduled_ = false;
        write();
    });
}

// Leaves a running timer alone; when it fires with nothing waiting, write() does nothing.
void ImageEditSettingsStore::flush() { write(); }

void ImageEditSettingsStore::write() {
    if (!waiting_) return;
    // Taken out before the attempt, so a failed save is not tried again. The time and the counter
    // record attempts, not successes.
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

ImageEditor::Loaded ImageEditor::standardLoad(const fs::path& file) { return readToolPicture(file, proxyPixels); }

std::shared_ptr<ImageEditor> ImageEditor::make(ImageEditSettings settings, Store store,
                                               std::shared_ptr<MainQueue> queue, Loader loader, Renderer renderer,
                                               Background background) {
    // Passes no target, so the preview has the size of the turned loaded picture, not the size the
    // export will have.
    if (!renderer) renderer = [](const ToolImage& image, const ImageEditSettings& s) {
        return ImageEditRenderer::render(image, s);
    };
    return std::shared_ptr<ImageEditor>(new ImageEditor(std::move(settings), std::move(store), std::move(queue),
                                                        std::move(loader), std::move(renderer),
                                                        std::move(background)));
}

ImageEditor::ImageEditor(ImageEditSettings settings, Store store, std::shared_ptr<MainQueue> queue, Loader loader,
                         Renderer renderer, Background background)
    : ToolEditor(std::move(queue), std::move(background)), exporter(ImageEditRenderer::export_),
      store_(std::move(store)), loader_(std::move(loader)), renderer_(std::move(renderer)),
      settings_(std::move(settings)) {}

// The new settings go in first because the preview reads them from the member.
void ImageEditor::setSettings(ImageEditSettings settings) {
    settings_ = std::move(settings);
    if (store_) store_(settings_);
    changed();
    schedulePreview();
}

void ImageEditor::load(const std::optional<fs::path>& file) {
    if (!startLoad(file)) return;
    // Cleared before reading begins, so the old picture is not shown for the new file. With no
    // file, this empty state is the final one.
    proxy_.reset();
    preview_.reset();
    size_ = {};
    changed();
    if (!file) return;
    // The job holds copies of the loader and the path and does not touch the editor; apply puts
    // the result in.
    read([loader = loader_, file = *file] { return loader(file); }, Loaded{},
         [](ImageEditor& self, Loaded loaded) { self.apply(std::move(loaded)); });
}

// A load that gave no picture comes through here as well and is passed on as a null proxy.
void ImageEditor::apply(Loaded loaded) {
    proxy_ = std::move(loaded.image);
    size_ = loaded.size;
    landed(proxy_ != nullptr);
    changed();
    schedulePreview();
}

void ImageEditor::schedulePreview() {
    if (askRender(proxy_ != nullptr)) startRender();
}

// Renders from copies of the picture and the settings, so changes made meanwhile do not disturb
// the work. The last callback leads back here, where the settings of that moment are used; the
// picture may be gone by then, hence the check.
void ImageEditor::startRender() {
    renders_.waiting = false;
    if (!proxy_) return;
    renderInto(
        &ImageEditor::preview_,
        [renderer = renderer_, proxy = proxy_, settings = settings_] { return renderer(proxy, settings); },
        [](ImageEditor& self) { self.startRender(); });
}

void ImageEditor::rotate(int degrees) {
    ImageEditSettings next = settings_;
    // Keeps the angle from 0 to 359: 270 + 90 gives 0, and 0 - 90 gives -90, then 270.
    int turned = (settings_.rotate + degrees) % 360;
    if (turned < 0) turned += 360;
    next.rotate = turned;
    setSettings(std::move(next));
}

bool ImageEditor::isLossy() const { return ImageEditRenderer::isLossy(settings_, loaded_); }

void ImageEditor::setProgress(std::optional<std::string> progress) {
    // An unchanged text sends no change notice.
    if (progress_ == progress) return;
    progress_ = std::move(progress);
    changed();
}

void ImageEditor::save(const std::shared_ptr<ToolContext>& context, bool all, Road road) {
    // Copied once for the whole save, so edits made while files are being written do not alter the
    // later ones.
    auto write = [exporter = exporter, settings = settings_](const fs::path& source) {
        return exporter(source, settings);
    };
    if (all) saveRest(context, std::move(write), std::move(road));
    else saveCurrent(context, std::move(write), std::move(road));
}

void ImageEditor::saveProgress(std::size_t index, std::size_t count) {
    // The index counts from zero and the text from one: index 0 of 3 shows 1 and 3. An index equal
    // to the count clears the text.
    setProgress(index < count ? std::optional(L10n::t("tool.imageEdit.saving", int(index + 1), int(count)))
                              : std::nullopt);
}

std::string ImageEditor::failureText(const std::vector<Failure>& failures, std::size_t count) const {
    const std::string lines = ToolBatch::failureText(failures, 0);
    // A single failure stands on its own; from two on, a line with the number of files and of
    // failures goes above the list.
    if (failures.size() < 2) return lines;
    return L10n::t("tool.imageEdit.failures", int(count), int(failures.size())) + "\n" + lines;
}

} // namespace KestCore
