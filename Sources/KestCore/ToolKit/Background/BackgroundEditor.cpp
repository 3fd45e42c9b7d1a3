#include "KestCore/ToolKit/Background/BackgroundEditor.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

BackgroundEditor::Loaded BackgroundEditor::standardLoad(const fs::path& file) {
    try {
        Loaded out;
        out.image = ToolImageIO::load(file, proxyPixels);
        if (const auto size = ToolImageIO::pixelSize(file)) out.size = {double(size->width), double(size->height)};
        return out;
    } catch (...) {
        return {};
    }
}

ToolImage BackgroundEditor::standardBackdrop(const fs::path& file) {
    try {
        return ToolImageIO::load(file, backdropPixels);
    } catch (...) {
        return nullptr;
    }
}

void BackgroundEditor::onWorker(std::function<void()> work) { startThread(std::move(work), engineStackBytes); }

std::shared_ptr<BackgroundEditor> BackgroundEditor::make(Services services, std::shared_ptr<MainQueue> queue) {
    if (!services.load) services.load = standardLoad;
    if (!services.loadBackdrop) services.loadBackdrop = standardBackdrop;
    if (!services.background) services.background = onWorker;
    return std::shared_ptr<BackgroundEditor>(new BackgroundEditor(std::move(services), std::move(queue)));
}

BackgroundEditor::BackgroundEditor(Services services, std::shared_ptr<MainQueue> queue)
    : services_(std::move(services)), queue_(std::move(queue)) {}

BackgroundStyle BackgroundEditor::style() const {
    if (sameForAll_ || !current_) return shared_;
    const auto at = perImage_.find(*current_);
    return at == perImage_.end() ? shared_ : at->second;
}

void BackgroundEditor::setShared(const BackgroundStyle& style) {
    shared_ = style;
    changed();
    schedule();
}

void BackgroundEditor::setStyle(const BackgroundStyle& style) {
    if (sameForAll_) return setShared(style);
    if (!current_) return;
    perImage_[*current_] = style;
    changed();
    schedule();
}

void BackgroundEditor::load(const fs::path& file) {
    current_ = file;
    error_.reset();
    proxy_.reset();
    preview_.reset();
    changed();
    ToolWork::start(*this, queue_, services_.background, [loader = services_.load, file] { return loader(file); },
                    Loaded{}, [file](BackgroundEditor& self, Loaded result) { self.loaded(file, result); });
}

void BackgroundEditor::loaded(const fs::path& file, Loaded result) {
    // A later load owns the fields now.
    if (current_ != file) return;
    proxy_ = result.image;
    fullSize_ = result.size;
    if (!proxy_) error_ = L10n::t("tool.error.unreadable");
    changed();
    schedule();
}

void BackgroundEditor::schedule() {
    ++generation_;
    if (!proxy_) return;
    // One render at a time: a request made meanwhile waits, and only the
    // newest waiting one runs, with the state as it is then.
    if (rendering_) {
        renderWaiting_ = true;
        return;
    }
    startRender();
}

void BackgroundEditor::startRender() {
    renderWaiting_ = false;
    if (!proxy_) return;
    rendering_ = true;
    const BackgroundStyle style = this->style();
    ToolImage reused;
    if (const auto* picture = style.fill.asPicture(); picture && backdrop_ && backdrop_->first == picture->file)
        reused = backdrop_->second; // none: a failed backdrop is tried again
    // The backdrop read before a failing render is kept, so the work catches for itself.
    struct Made {
        ToolImage preview, backdrop;
    };
    auto work = [services = services_, style, proxy = proxy_, reused] {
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
    ToolWork::start(*this, queue_, services_.background, std::move(work), Made{nullptr, reused},
                    [generation = generation_, style](BackgroundEditor& self, Made made) {
                        self.rendered(generation, style, made.preview, made.backdrop);
                    });
}

void BackgroundEditor::rendered(std::uint64_t generation, const BackgroundStyle& style, const ToolImage& preview,
                                const ToolImage& backdrop) {
    rendering_ = false;
    if (const auto* picture = style.fill.asPicture()) {
        backdrop_ = std::pair{picture->file, backdrop};
        if (backdrop) backdropError_.reset();
        else backdropError_ = L10n::t("tool.background.error.backdrop", picture->file.filename().string());
    } else {
        backdropError_.reset();
    }
    if (generation == generation_) preview_ = preview;
    changed();
    if (renderWaiting_) startRender();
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
    if (!on && current_) {
        perImage_[*current_] = shared_;
        changed();
        schedule();
    }
    sameForAll_ = on;
    changed();
    schedule();
}

void BackgroundEditor::save(const std::shared_ptr<ToolContext>& context) {
    if (!context || busy_) return;
    const auto file = context->current();
    if (!file) return;
    const BackgroundStyle style = this->style();
    busy_ = true;
    changed();
    std::weak_ptr<BackgroundEditor> weak = weak_from_this();
    std::weak_ptr<ToolContext> weakContext = context;
    auto work = [weak, weakContext, queue = queue_, exporter = services_.export_, file = *file, style] {
        std::optional<fs::path> written;
        std::string failure;
        try {
            written = exporter(file, style);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = L10n::t("tool.error.saveFailed");
        }
        queue->post([weak, weakContext, written, failure] {
            auto self = weak.lock();
            if (!self) return;
            self->busy_ = false;
            if (!written) self->error_ = failure;
            self->changed();
            auto context = weakContext.lock();
            if (!written || !context) return;
            context->saved.push_back(*written);
            context->advance();
        });
    };
    try {
        services_.background(std::move(work));
    } catch (const std::exception& e) {
        busy_ = false;
        error_ = e.what();
        changed();
    }
}

} // namespace KestCore
