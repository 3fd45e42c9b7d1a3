#include "KestCore/ToolKit/Framework/ToolBatch.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

ToolPicture readToolPicture(const fs::path& file, int pixels) {
    ToolPicture out;
    try {
        out.image = ToolImageIO::load(file, pixels);
        // An image without width is treated like one that could not be read.
        if (out.image && out.image->width < 1) out.image.reset();
        // Asked of the file separately, so it does not depend on the size the image was loaded at.
        if (const auto size = ToolImageIO::pixelSize(file)) out.size = {double(size->width), double(size->height)};
    } catch (...) {
        // A throw from either call drops both results, even an image already loaded.
        return {};
    }
    return out;
}

void ToolBatch::onWorker(std::function<void()> work) { startThread(std::move(work), engineStackBytes); }

void ToolBatch::writeOnWorker(const std::shared_ptr<MainQueue>& queue, const Background& background, Writes write,
                              std::function<void(Written)> done, const char* otherFailure) {
    auto job = [write = std::move(write), done, otherFailure, queue] {
        Written result;
        try {
            result = write();
        } catch (const CancelledError&) {
            result = Stopped{};
        } catch (const std::exception& e) {
            result = std::string(e.what());
        } catch (...) {
            result = L10n::t(otherFailure);
        }
        queue->post([done, result = std::move(result)] { done(result); });
    };
    try {
        if (background) background(std::move(job));
        else onWorker(std::move(job));
    } catch (const std::exception& e) {
        done(std::string(e.what()));
    }
}

std::vector<fs::path> ToolBatch::rest(const ToolContext& context) {
    // A negative index starts at the first file. With {a, b, c} and index 1 the rest is {b, c};
    // past the end it is empty, and startRun then refuses.
    const auto from = std::size_t(std::max(0, context.index()));
    if (from >= context.files.size()) return {};
    return {context.files.begin() + std::ptrdiff_t(from), context.files.end()};
}

ToolBatch::ToolBatch(std::shared_ptr<MainQueue> queue, Background background)
    : queue_(std::move(queue)), background_(background ? std::move(background) : Background(onWorker)) {}

void ToolBatch::setSaving(bool saving) {
    if (saving_ == saving) return;
    saving_ = saving;
    changed();
}

void ToolBatch::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    changed();
}

bool ToolBatch::startLoad(const std::optional<fs::path>& file, bool again) {
    // The same file is not read twice unless `again` asks for it.
    if (!again && loaded_ == file) return false;
    loaded_ = file;
    ++reads_;
    error_.reset();
    // Without a file the call still returns true, but nothing counts as loading. Neither this
    // method nor landed calls changed(), unlike the two setters above.
    loading_ = file.has_value();
    return true;
}

void ToolBatch::landed(bool readable, const char* unreadable) {
    loading_ = false;
    if (!readable) error_ = L10n::t(unreadable);
}

bool ToolBatch::askRender(bool ready) {
    if (ready) return renders_.ask();
    // The generation moves on even though no render is asked for.
    ++renders_.generation;
    return false;
}

// Does nothing here. For a run over the rest, step passes the files done and the total, so three
// files give (0, 3), (1, 3), (2, 3) and (3, 3).
void ToolBatch::saveProgress(std::size_t, std::size_t) {}

std::string ToolBatch::failureText(const std::vector<Failure>& failures, std::size_t count) const {
    // The file name is left out only when the run had a single file; one failure among three still
    // names its file.
    if (count == 1 && failures.size() == 1) return failures.front().message;
    std::string text;
    for (const Failure& failure : failures) {
        if (!text.empty()) text += '\n';
        text += failure.file.filename().string();
        text += ": ";
        text += failure.message;
    }
    return text;
}

struct ToolBatch::Run {
    std::weak_ptr<ToolContext> context;
    std::vector<fs::path> files;
    bool rest = false;
    Each write;
    Road road;
    Saved done;
    std::size_t next = 0;
    std::vector<fs::path> written;
    std::vector<Failure> failures;
    bool stopped = false;
};

bool ToolBatch::saveCurrent(const std::shared_ptr<ToolContext>& context, Write write, Road road) {
    const auto file = context ? context->current() : std::nullopt;
    if (!file || !write) return false;
    return startRun(context, {*file}, false, [write = std::move(write)](const fs::path& source) {
        return std::vector<fs::path>{write(source)};
    }, std::move(road), {});
}

bool ToolBatch::saveRest(const std::shared_ptr<ToolContext>& context, Write write, Road road) {
    if (!context || !write) return false;
    return startRun(context, rest(*context), true, [write = std::move(write)](const fs::path& source) {
        return std::vector<fs::path>{write(source)};
    }, std::move(road), {});
}

bool ToolBatch::saveFile(const fs::path& source, const std::shared_ptr<ToolContext>& context, Writes write, Road road,
                         Saved done) {
    if (!write) return false;
    return startRun(context, {source}, false, [write = std::move(write)](const fs::path&) { return write(); },
                    std::move(road), std::move(done));
}

bool ToolBatch::startRun(const std::shared_ptr<ToolContext>& context, std::vector<fs::path> files, bool rest,
                         Each write, Road road, Saved done) {
    if (saving_ || files.empty()) return false;
    if (!road.queue) road.queue = queue_;
    if (!road.background) road.background = background_;
    if (!road.otherFailure) road.otherFailure = "tool.error.saveFailed";
    auto run = std::make_shared<Run>(
        Run{context, std::move(files), rest, std::move(write), std::move(road), std::move(done), 0, {}, {}, false});
    saving_ = true;
    error_.reset();
    changed();
    step(run);
    return true;
}

void ToolBatch::step(const std::shared_ptr<Run>& run) {
    const std::size_t count = run->files.size();
    const bool ended = run->next == count || run->stopped;
    if (run->rest) saveProgress(ended ? count : run->next, count);
    if (ended) {
        saving_ = false;
        if (!run->failures.empty()) error_ = failureText(run->failures, count);
        changed();
        if (run->done) run->done(run->written);
        const auto context = run->context.lock();
        if (!run->failures.empty() || run->stopped || !context) return;
        if (run->rest) context->finish();
        else context->advance();
        return;
    }
    writeOnWorker(
        run->road.queue, run->road.background, [run, source = run->files[run->next]] { return run->write(source); },
        [weak = handle(), run](Written written) {
            if (const auto self = weak.lock()) self->stepped(run, std::move(written));
        },
        run->road.otherFailure);
}

void ToolBatch::stepped(const std::shared_ptr<Run>& run, Written written) {
    if (auto* files = std::get_if<std::vector<fs::path>>(&written)) {
        const auto context = run->context.lock();
        for (const fs::path& file : *files) {
            run->written.push_back(file);
            if (context) context->saved.push_back(file);
        }
    } else if (auto* message = std::get_if<std::string>(&written)) {
        run->failures.push_back({run->files[run->next], std::move(*message)});
    } else {
        run->stopped = true;
    }
    ++run->next;
    step(run);
}

} // namespace KestCore
