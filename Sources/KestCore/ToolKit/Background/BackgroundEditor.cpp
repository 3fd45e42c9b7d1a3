/*
 * Runs one background window: edits to the style or a newly loaded file end in schedule(), which
 * starts a preview render or leaves the request waiting. The job works on copies of the proxy,
 * style and backdrop, and its result comes back through rendered(), which updates the preview and
 * the backdrop cache. Whether edits go to the shared style or to the current file's own depends on
 * sameForAll_.
 */
#include "KestCore/ToolKit/Background/BackgroundEditor.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

BackgroundEditor::Loaded BackgroundEditor::standardLoad(const fs::path& file) {
    return readToolPicture(file, proxyPixels);
}

// A failed read becomes a null image, which rendered() turns into the backdrop error.
ToolImage BackgroundEditor::standardBackdrop(const fs::path& file) {
    try {
        return ToolImageIO::load(file, backdropPixels);
    } catch (...) {
        return nullptr;
    }
}

// Only the two readers get defaults; render and export_ must come from the caller, and a missing
// choose makes pickPicture do nothing.
std::shared_ptr<BackgroundEditor> BackgroundEditor::make(Services services, std::shared_ptr<MainQueue> queue) {
    if (!services.load) services.load = standardLoad;
    if (!services.loadBackdrop) services.loadBackdrop = standardBackdrop;
    return std::shared_ptr<BackgroundEditor>(new BackgroundEditor(std::move(services), std::move(queue)));
}

// The base is initialised before services_, so services.background is read before services is
// moved from.
BackgroundEditor::BackgroundEditor(Services services, std::shared_ptr<MainQueue> queue)
    : ToolEditor(std::move(queue), services.background), services_(std::move(services)) {}

// A file without an entry of its own shows the shared style until setStyle gives it one.
BackgroundStyle BackgroundEditor::style() const {
    if (sameForAll_ || !loaded_) return shared_;
    const auto at = perImage_.find(*loaded_);
    return at == perImage_.end() ? shared_ : at->second;
}

void BackgroundEditor::setShared(const BackgroundStyle& style) {
    shared_ = style;
    changed();
    schedule();
}

void BackgroundEditor::setStyle(const BackgroundStyle& style) {
    if (sameForAll_) return setShared(style);
    if (!loaded_) return;
    perImage_[*loaded_] = style;
    changed();
    schedule();
}

// The old proxy and preview go at once, so the previous file's picture is not shown while the new
// one is read.
void BackgroundEditor::load(const fs::path& file) {
    startLoad(file, true);
    proxy_.reset();
    preview_.reset();
    changed();
    read([loader = services_.load, file] { return loader(file); }, Loaded{},
         [](BackgroundEditor& self, Loaded result) { self.shown(std::move(result)); });
}

// A null image means the read gave no picture; schedule() is then told there is nothing to render.
void BackgroundEditor::shown(Loaded result) {
    proxy_ = result.image;
    fullSize_ = result.size;
    landed(proxy_ != nullptr);
    changed();
    schedule();
}

void BackgroundEditor::schedule() {
    if (askRender(proxy_ != nullptr)) startRender();
}

void BackgroundEditor::startRender() {
    // Cleared before the proxy check, so a request that finds no picture does not stay pending.
    renders_.waiting = false;
    if (!proxy_) return;
    const BackgroundStyle style = this->style();
    ToolImage reused;
    // The cached backdrop counts only for the same file; after switching to another picture the
    // job reads that one.
    if (const auto* picture = style.fill.asPicture(); picture && backdrop_ && backdrop_->first == picture->file)
        reused = backdrop_->second; // none: a failed backdrop is tried again
    // The backdrop read before a failing render is kept, so the work catches for itself.
    struct Made {
        ToolImage preview, backdrop;
    };
    // Captures values and not the editor, since the job runs on a worker while the main thread may
    // go on changing the style.
    auto job = [services = services_, style, proxy = proxy_, reused] {
        Made made{nullptr, reused};
        try {
            if (const auto* picture = style.fill.asPicture(); picture && !made.backdrop)
                made.backdrop = services.loadBackdrop(picture->file);
            made.preview = services.render(proxy, style, made.backdrop);
        } catch (...) {
            made.preview = nullptr;
        }
        return made;
    };
    // The style the job used is handed back with the result, so the backdrop is cached under the
    // file it was read from even if the user has since picked another.
    render(std::move(job), Made{nullptr, reused},
           [style](BackgroundEditor& self, Made made, bool newest) {
               self.rendered(newest, style, made.preview, made.backdrop);
           }, [](BackgroundEditor& self) { self.startRender(); });
}

void BackgroundEditor::rendered(bool newest, const BackgroundStyle& style, const ToolImage& preview,
                                const ToolImage& backdrop) {
    if (const auto* picture = style.fill.asPicture()) {
        backdrop_ = std::pair{picture->file, backdrop};
        if (backdrop) backdropError_.reset();
        else backdropError_ = L10n::t("tool.background.error.backdrop", picture->file.filename().string());
    } else {
        backdropError_.reset();
    }
    // An outdated render still updates the backdrop cache above, but must not replace the preview
    // with an older style.
    if (newest) preview_ = preview;
    changed();
}

void BackgroundEditor::pickPicture() {
    if (!services_.choose) return;
    const auto chosen = services_.choose(L10n::t("tool.background.choosePicture"));
    if (!chosen) return;
    BackgroundStyle next = style();
    next.fill = BackgroundFill::picture(*chosen);
    setStyle(next);
}

void BackgroundEditor::setSameForAll(bool on) {
    if (!on && loaded_) {
        perImage_[*loaded_] = shared_;
        changed();
        schedule();
    }
    sameForAll_ = on;
    changed();
    schedule();
}

// The style is copied when the save starts, so edits made during the export do not reach the
// written file.
void BackgroundEditor::save(const std::shared_ptr<ToolContext>& context) {
    saveCurrent(context, [exporter = services_.export_, style = style()](const fs::path& file) {
        return exporter(file, style);
    });
}

} // namespace KestCore
