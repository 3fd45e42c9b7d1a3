#pragma once
// What every tool editor shares: the file it shows and that file's read on a worker, and
// the saves of the batch's files on a worker, with the saving state that leaves the window
// inert and the error that stays on a file whose save failed. Each editor derives from
// ToolEditor<itself> and keeps only what is its own. Main thread only; held by a
// shared_ptr, because a worker sees the editor only through a weak_ptr and its result is
// dropped once the editor is gone.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "KestCore/ToolKit/Framework/ToolWork.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace KestCore {

// A picture read for showing: no image when unreadable, size 0 × 0 when the file tells none.
struct ToolPicture {
    ToolImage image; // upright, the longer side at most the pixels asked for
    Size size;       // full size, upright
};
// Never throws: a missing module or refused memory reads as unreadable.
ToolPicture readToolPicture(const fs::path& file, int pixels);

// One render at a time: a request made meanwhile waits, and only the newest waiting one
// runs, with the state as it is then; a render that a newer request overtook is not shown.
struct ToolRenderTurn {
    std::uint64_t generation = 0;
    bool rendering = false;
    bool waiting = false;

    // A new request: true when it may start now.
    bool ask() {
        ++generation;
        if (!rendering) return true;
        waiting = true;
        return false;
    }
    // The render starting now, for the request it serves.
    std::uint64_t start() {
        rendering = true;
        waiting = false;
        return generation;
    }
    // A render came back: whether it is still the newest request's.
    bool back(std::uint64_t served) {
        rendering = false;
        return served == generation;
    }
};

// Where a batch's save runs and lands, and the text of a throw that is no exception; empty
// parts are the editor's own. A window saves on a thread of its own landing on the main
// queue, so that a save never waits behind the editor's loads and renders.
struct ToolSaveRoad {
    std::shared_ptr<MainQueue> queue;
    ToolWork::Background background;
    const char* otherFailure = "tool.error.saveFailed";
};

class ToolBatch : public Observable {
public:
    using Background = ToolWork::Background;
    // Writes one source on a worker: the file written, or a throw with the message.
    using Write = std::function<fs::path(const fs::path& source)>;
    struct Failure {
        fs::path file;
        std::string message;
        bool operator==(const Failure&) const = default;
    };

    using Road = ToolSaveRoad;
    // An editor's own write of its file: the files it made, or a throw with the message; a
    // CancelledError is a write the user stopped, which says nothing.
    using Writes = std::function<std::vector<fs::path>()>;
    // What an editor's own save hears once it has ended: what it wrote, none when it failed or stopped.
    using Saved = std::function<void(const std::vector<fs::path>& written)>;
    struct Stopped {};
    // What a write made, the text of why it failed, or that it was stopped.
    using Written = std::variant<std::vector<fs::path>, std::string, Stopped>;

    // A detached thread with the engines' stack.
    static void onWorker(std::function<void()> work);
    // Runs `write` through `background` (onWorker when empty); what it wrote, or the text of
    // what it threw, reaches `done` on `queue`. When no worker can be had, `done` hears so at once.
    static void writeOnWorker(const std::shared_ptr<MainQueue>& queue, const Background& background, Writes write,
                              std::function<void(Written)> done, const char* otherFailure = "tool.error.saveFailed");
    // The context's files from the current one to the last.
    static std::vector<fs::path> rest(const ToolContext& context);

    virtual ~ToolBatch() = default;
    ToolBatch(const ToolBatch&) = delete;
    ToolBatch& operator=(const ToolBatch&) = delete;

    // Published.
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }
    // Plain: the file asked for last.
    const std::optional<fs::path>& loaded() const { return loaded_; }

    void setSaving(bool saving);
    void setError(std::optional<std::string> error);

    // The context's current file written on a worker while saving: the written file joins
    // the context's saved ones and the batch moves on; a failure stays on the file with its
    // message as the error. Refused (false) while saving or without a current file.
    bool saveCurrent(const std::shared_ptr<ToolContext>& context, Write write, Road road = {});
    // Every file from the current one on, one after another; a failure does not stop the
    // run, and what was written stays saved. Without failures the window finishes; with
    // any it stays on the current file, the failures its error.
    bool saveRest(const std::shared_ptr<ToolContext>& context, Write write, Road road = {});

protected:
    ToolBatch(std::shared_ptr<MainQueue> queue, Background background);
    virtual std::weak_ptr<ToolBatch> handle() = 0;
    void changed() { notifyChanged(); }

    // An editor's own save of `source`, run as saveCurrent runs: with the window's context, what
    // is written joins its saved files and the batch moves on; without, nothing moves. `done`
    // hears what was written once the save has ended. Refused (false) while saving.
    bool saveFile(const fs::path& source, const std::shared_ptr<ToolContext>& context, Writes write, Road road = {},
                  Saved done = {});

    // Starts showing `file` (none: nothing to read): false when it is the one asked for
    // already and `again` is not set. Clears the error; loading until a read lands.
    bool startLoad(const std::optional<fs::path>& file, bool again = false);
    // The read started last; an older one that comes back later is dropped.
    std::uint64_t readSerial() const { return reads_; }
    // A read landed: loading ends, and an unreadable file gets `unreadable` as the error.
    void landed(bool readable, const char* unreadable = "tool.error.unreadable");

    // Hooks for an editor with texts of its own: a run's file `index` of `count` begins
    // (index == count: the run ended), and the error a run's failures make: a lone file's
    // message, else a line "name: message" for each.
    virtual void saveProgress(std::size_t index, std::size_t count);
    virtual std::string failureText(const std::vector<Failure>& failures, std::size_t count) const;

    // A preview asked for: none without a picture to render (a running one is overtaken),
    // else true when it may start now.
    bool askRender(bool ready);

    std::shared_ptr<MainQueue> queue_;
    Background background_;
    std::optional<fs::path> loaded_;
    bool loading_ = false;
    bool saving_ = false;
    std::optional<std::string> error_;
    ToolRenderTurn renders_;

private:
    struct Run;
    using Each = std::function<std::vector<fs::path>(const fs::path& source)>;
    bool startRun(const std::shared_ptr<ToolContext>& context, std::vector<fs::path> files, bool rest, Each write,
                  Road road, Saved done);
    void step(const std::shared_ptr<Run>& run);
    void stepped(const std::shared_ptr<Run>& run, Written written);
    std::uint64_t reads_ = 0;
};

template <class Self> class ToolEditor : public std::enable_shared_from_this<Self>, public ToolBatch {
protected:
    using ToolBatch::ToolBatch;
    std::weak_ptr<ToolBatch> handle() override { return this->weak_from_this(); }

    // `job` on the editor's worker; `deliver(self, result)` on its queue while it lives,
    // `failed` standing in for a result that threw.
    template <class Job, class Result, class Deliver> void work(Job job, Result failed, Deliver deliver) {
        ToolWork::start(static_cast<Self&>(*this), queue_, background_, std::move(job), std::move(failed),
                        std::move(deliver));
    }
    // The read of the file asked for last (startLoad): `shown(self, result)` hears it,
    // still loading, unless a later read has begun meanwhile.
    template <class Job, class Result, class Shown> void read(Job job, Result failed, Shown shown) {
        work(std::move(job), std::move(failed), [serial = readSerial(), shown](Self& self, Result result) {
            if (serial == self.readSerial()) shown(self, std::move(result));
        });
    }
    // A render's `job` on a worker: `shown(self, result, newest)` hears it, newest unless a
    // later request overtook it, and `again(self)` serves a request that waited meanwhile.
    template <class Job, class Result, class Shown, class Again>
    void render(Job job, Result failed, Shown shown, Again again) {
        work(std::move(job), std::move(failed), [served = renders_.start(), shown, again](Self& self, Result made) {
            const bool newest = self.renders_.back(served);
            shown(self, std::move(made), newest);
            if (self.renders_.waiting) again(self);
        });
    }
    // The same for a picture that becomes the editor's `preview` when it is the newest.
    template <class Job, class Again> void renderInto(ToolImage Self::*preview, Job job, Again again) {
        render(std::move(job), ToolImage{}, [preview](Self& self, ToolImage made, bool newest) {
            if (!newest) return;
            self.*preview = std::move(made);
            self.changed();
        }, std::move(again));
    }
};

} // namespace KestCore
