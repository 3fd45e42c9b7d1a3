/*
 * Runs one clip-editing window, from opening a file through cutting and previewing to writing the
 * result. A load clears the last file's state and probes in the background; until the probe
 * succeeds there is no asset, and rebuilding, splitting, exporting and marking a frame refuse to
 * act. Edits pass through one of two helpers, with or without an undo step, which keep the
 * playhead inside the new output length and schedule a delayed recomposition of the preview. Long
 * work runs on copies of the asset and edit, and load and preview results are checked against a
 * serial or cancel token so that late ones are dropped.
 */
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipSilence.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KestCore {

namespace {

// The letters of the shortcuts: what the key types in either keyboard layout, and the key.
struct Letter {
    std::string_view latin, hangul;
    std::uint16_t keyCode;
};
constexpr Letter splitKey{"c", "ㅊ", 8};
constexpr Letter magnetKey{"m", "ㅡ", 46};
constexpr Letter zoomKey{"z", "ㅋ", 6};
constexpr Letter frameKey{"f", "ㄹ", 3};

// One match out of three is enough, so the physical key still works when the layout types neither
// letter. The caller must pass the characters already lowercased, as the Latin letters in the
// table are.
bool matches(const ToolKey& key, const std::string& lowered, const Letter& letter) {
    return lowered == letter.latin || lowered == letter.hangul || key.keyCode == letter.keyCode;
}

// Shows nothing; keeps the position it was sent to.
class NoPreview final : public ClipPreview {
public:
    void load(const ClipComposed&) override { at_ = 0; }
    // The position does not advance by itself, so with this preview a tick reads back the last
    // sought time.
    void seek(double seconds) override { at_ = seconds; }
    void play() override { playing_ = true; }
    void pause() override { playing_ = false; }
    double position() const override { return at_; }
    bool playing() const override { return playing_; }

private:
    double at_ = 0;
    bool playing_ = false;
};

std::string description(const std::exception& e) { return e.what(); }

} // namespace

// A set info means success; otherwise error carries the text of what the probe threw.
struct ClipEditor::Probed {
    std::optional<MediaInfo> info;
    std::string error;
};

// The levels and thumbnails of one load, which arrive apart and are stored together.
struct ClipEditor::Sidecar {
    // An absent value means "not back yet", while an empty list counts as arrived.
    std::optional<std::vector<float>> levels;
    std::optional<std::vector<MediaThumbnail>> thumbs;
};

ClipEditor::Media ClipEditor::Media::standard() {
    Media m;
    m.probe = [](const fs::path& url, CancelToken& cancel) { return MediaProbe::probe(url, cancel); };
    m.compose = [](const ClipAsset& asset, const ClipEdit& edit, CancelToken& cancel) {
        return ClipEngine::compose(asset.url, asset.info, edit, cancel);
    };
    m.levels = ClipEngine::levels;
    m.thumbnails = ClipEngine::thumbnails;
    m.export_ = ClipEngine::export_;
    m.frame = ClipEngine::frame;
    return m;
}

// Fills in whatever the caller left out, so later code can use the preview and annotate without
// null checks. The queue comes first because the default clock is built on it. The editor has to
// live in a shared_ptr, since timers and callbacks reach it through weak_from_this().
std::shared_ptr<ClipEditor> ClipEditor::make(Services services) {
    if (!services.queue) services.queue = MainQueue::main();
    if (!services.clock) services.clock = Clock::system(services.queue);
    if (!services.preview) services.preview = std::make_shared<NoPreview>();
    if (!services.annotate) services.annotate = [](const fs::path&) {};
    return std::shared_ptr<ClipEditor>(new ClipEditor(std::move(services)));
}

std::shared_ptr<ClipEditor> ClipEditor::make() { return make(Services{}); }

// The base is initialised before the members, so it reads the queue and background before services
// is moved from.
ClipEditor::ClipEditor(Services services)
    : ToolEditor(services.queue, services.background), services_(std::move(services)) {}

// Workers hold their own references to these tokens, so the cancellation still reaches them once
// the editor is gone.
ClipEditor::~ClipEditor() {
    // Nobody is left to hear what these would bring.
    for (const auto& token : {loadToken_, rebuildToken_, token_, frames_})
        if (token) token->cancel();
}

// Points into the edit's pieces, so it is good only until they next change. It is also null when
// the selected id no longer names a piece, which restore() relies on.
const ClipPiece* ClipEditor::selected() const {
    if (!selection_) return nullptr;
    for (const ClipPiece& p : edit_.pieces)
        if (p.id == *selection_) return &p;
    return nullptr;
}

void ClipEditor::setMessage(std::string text) {
    message_ = std::move(text);
    changed();
}

// Loading ----------------------------------------------------------------------------------

void ClipEditor::load(const fs::path& url, bool ringtone) {
    if (!startLoad(url)) return;
    stop();
    message_.reset();
    thumbs_.clear();
    levels_.clear();
    selection_.reset();
    playhead_ = 0;
    // These steps hold the previous file's pieces; undoing into one would put them on the new
    // file.
    history_.past.clear();
    history_.future.clear();
    ringtone_ = ringtone;
    // Until this file's probe is in, nothing may apply the edit still shown to it.
    asset_.reset();
    // Drops both a delayed and a running composition of the previous file, so neither lands in the
    // preview after the switch.
    rebuildTimer_.reset();
    if (rebuildToken_) rebuildToken_->cancel();
    if (loadToken_) loadToken_->cancel();
    loadToken_ = std::make_shared<CancelToken>();
    // Identifies this load; probed() and sidecar() compare it before storing anything.
    const std::uint64_t id = readSerial();
    changed();

    work(
        [probe = services_.media.probe, url, token = loadToken_] {
            Probed out;
            // The failure is carried back as text, because the message has to be set in the
            // callback and not on the worker.
            try {
                out.info = probe(url, *token);
            } catch (const std::exception& e) {
                out.error = description(e);
            }
            return out;
        },
        Probed{}, [id, url](ClipEditor& self, Probed result) { self.probed(id, url, std::move(result)); });
}

void ClipEditor::probed(std::uint64_t id, const fs::path& url, Probed result) {
    // Another file, or this one again, was asked for meanwhile.
    if (id != readSerial()) return;
    // On failure the asset stays empty, so the edit still shown cannot be rebuilt or exported.
    if (!result.info) {
        loading_ = false;
        error_ = L10n::t("tool.clip.error.open", result.error);
        changed();
        return;
    }
    hasVideo_ = result.info->hasVideo();
    const double d = result.info->duration;
    // The fresh edit, the ringtone range and the thumbnails all build on the duration, so zero,
    // negative, infinite and NaN are turned away here.
    if (!std::isfinite(d) || !(d > 0)) {
        loading_ = false;
        error_ = L10n::t("tool.clip.error.duration");
        changed();
        return;
    }
    // Has to be set before rebuild(), which returns at once without an asset.
    asset_ = ClipAsset{url, *result.info};
    edit_ = ClipEdit::fresh(d);
    ringStart_ = 0;
    // A file shorter than the default ringtone length is covered whole.
    ringLength_ = std::min(d, defaultRing);
    loading_ = false;
    changed();
    rebuild(true);

    // Levels and thumbnails may finish in either order; both callbacks share this holder and the
    // later one stores the pair.
    const auto pending = std::make_shared<Sidecar>();
    const auto token = loadToken_;
    work(
        [levels = services_.media.levels, url, token] { return levels(url, levelWindow, *token); },
        std::vector<float>{}, [id, pending](ClipEditor& self, std::vector<float> levels) {
            pending->levels = std::move(levels);
            self.sidecar(id, pending);
        });
    // A file without video asks for zero thumbnails, but the job still runs: sidecar() waits for
    // both halves before it stores the levels.
    const int count = hasVideo_ ? thumbnailCount : 0;
    // Scaled to device pixels; a ratio below 1 counts as 1 and a large one stops at maxPixelRatio.
    const int height = int(std::lround(thumbnailHeight * std::clamp(devicePixelRatio, 1.0, maxPixelRatio)));
    work(
        [thumbnails = services_.media.thumbnails, url, d, count, height, token] {
            return thumbnails(url, d, count, height, *token);
        },
        std::vector<MediaThumbnail>{}, [id, pending](ClipEditor& self, std::vector<MediaThumbnail> thumbs) {
            pending->thumbs = std::move(thumbs);
            self.sidecar(id, pending);
        });
}

void ClipEditor::sidecar(std::uint64_t id, const std::shared_ptr<Sidecar>& pending) {
    if (!pending->levels || !pending->thumbs || id != readSerial()) return;
    levels_ = std::move(*pending->levels);
    thumbs_ = std::move(*pending->thumbs);
    changed();
}

// Preview -----------------------------------------------------------------------------------

void ClipEditor::rebuild(bool immediately) {
    // Each call replaces the one before: the timer is dropped, the running composition cancelled
    // and a new token made. A burst of slider changes therefore ends in one composition,
    // rebuildDelay after the last of them.
    rebuildTimer_.reset();
    if (rebuildToken_) rebuildToken_->cancel();
    rebuildToken_.reset();
    if (!asset_) return;
    const auto token = std::make_shared<CancelToken>();
    rebuildToken_ = token;
    // Asset and edit are copied at the time of the request. The weak pointer keeps a waiting timer
    // from holding the editor alive.
    auto start = [weak = weak_from_this(), token, asset = *asset_, edit = edit_] {
        const auto self = weak.lock();
        if (!self || token->isCancelled()) return;
        self->work(
            [compose = self->services_.media.compose, asset, edit, token]() -> std::optional<ClipComposed> {
                // Checked again on the worker, since a newer rebuild may have cancelled this one
                // after it was handed over.
                if (token->isCancelled()) return std::nullopt;
                return compose(asset, edit, *token);
            },
            std::optional<ClipComposed>{},
            [token](ClipEditor& editor, std::optional<ClipComposed> result) { editor.composed(token, std::move(result)); });
    };
    if (immediately) start();
    else rebuildTimer_ = services_.clock->after(Seconds(rebuildDelay), std::move(start));
}

void ClipEditor::composed(const std::shared_ptr<CancelToken>& token, std::optional<ClipComposed> result) {
    // A newer rebuild took over, or this one failed: the preview keeps what it shows.
    if (token->isCancelled() || !result) return;
    ClipPreview& preview = *services_.preview;
    // Loading can put the preview back at its beginning, as NoPreview does, so position and
    // playback are restored afterwards, in that order.
    preview.load(*result);
    preview.seek(playhead_);
    if (playing_) preview.play();
}

void ClipEditor::play() {
    playing_ = true;
    services_.preview->play();
    // Calling play() while already playing must not start a second ticker.
    if (!ticker_)
        ticker_ = services_.clock->every(Seconds(tickInterval), [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->tick();
        });
}

// Sends no notice itself; togglePlay() and tick() call changed() after it.
void ClipEditor::stop() {
    services_.preview->pause();
    playing_ = false;
    // No tick while paused, so an idle editor costs nothing.
    ticker_.reset();
}

void ClipEditor::tick() {
    if (!playing_) return;
    const double end = edit_.outputDuration();
    // The preview may still be playing an older, longer composition while a shortened edit waits
    // for its rebuild, hence the cap.
    playhead_ = std::min(services_.preview->position(), end);
    // Being within stopBeforeEnd counts as finished, so playback ends even if the reported
    // position never quite reaches the end.
    if (playhead_ >= end - stopBeforeEnd) stop();
    changed();
}

void ClipEditor::togglePlay() {
    if (playing_) {
        stop();
        changed();
        return;
    }
    // Pressing play at the end starts over, from the ringtone's start in ringtone mode and from 0
    // otherwise.
    if (playhead_ >= edit_.outputDuration() - restartNearEnd) seek(ringtone_ ? ringStart_ : 0);
    play();
    changed();
}

void ClipEditor::seek(double t) {
    // NaN fails every comparison, so the min and max below would pass it on to the playhead.
    if (std::isnan(t)) return;
    playhead_ = std::max(std::min(t, edit_.outputDuration()), 0.0);
    services_.preview->seek(playhead_);
    changed();
}

// A time that falls on no piece clears the selection.
void ClipEditor::selectAt(double t) {
    const auto segment = edit_.segmentAtOutput(t);
    selection_ = segment ? std::optional<std::string>(segment->piece.id) : std::nullopt;
    changed();
}

// Editing -----------------------------------------------------------------------------------

void ClipEditor::recorded(const std::function<void(ClipEdit&)>& change) {
    // Makes one undo step out of the state before the change. A change that leaves the edit equal
    // records nothing, sends no notice and rebuilds nothing. The playhead is pulled in when the
    // output shrinks: at 12 s with 8 s left, it moves to 8.
    ClipEdit before = edit_;
    change(edit_);
    if (edit_ == before) return;
    history_.record(std::move(before));
    playhead_ = std::min(playhead_, edit_.outputDuration());
    changed();
    rebuild(false);
}

// Leaves the history alone, for the steps of a slider drag, whose single undo step comes from
// sliderEditing(). Unlike recorded(), it notifies and rebuilds even when nothing changed.
void ClipEditor::adjusted(const std::function<void(ClipEdit&)>& change) {
    change(edit_);
    playhead_ = std::min(playhead_, edit_.outputDuration());
    changed();
    rebuild(false);
}

void ClipEditor::changeEdit(const std::function<void(ClipEdit&)>& change, bool record) {
    if (record) recorded(change);
    else adjusted(change);
}

void ClipEditor::split() {
    if (!asset_) return;
    std::optional<std::string> made;
    // The change runs before recorded() returns, so made can be captured by reference and read
    // right after.
    recorded([&](ClipEdit& e) { made = e.split(playhead_); });
    if (!made) {
        setMessage(L10n::t("tool.clip.message.nearEdge"));
        return;
    }
    // Set after recorded() has already sent its notice, so a second one is needed for the
    // selection.
    selection_ = made;
    changed();
}

void ClipEditor::deleteSelected() {
    if (!selection_) return;
    // The last piece cannot be deleted; a message says so instead.
    if (edit_.pieces.size() > 1) {
        const std::string id = *selection_;
        recorded([&](ClipEdit& e) { e.delete_(id); });
        selection_.reset();
        changed();
        return;
    }
    setMessage(L10n::t("tool.clip.message.lastPiece"));
}

void ClipEditor::setPiece(const std::function<void(ClipPiece&)>& change, bool record) {
    if (!selection_) return;
    const std::string id = *selection_;
    changeEdit([&](ClipEdit& e) { e.update(id, change); }, record);
}

void ClipEditor::removeSilence() {
    const auto ranges = ClipSilence::silentRanges(levels_, levelWindow, float(silenceThreshold_), silenceMin_);
    if (ranges.empty()) {
        setMessage(L10n::t("tool.clip.message.noSilence"));
        return;
    }
    const std::size_t before = edit_.pieces.size();
    recorded([&](ClipEdit& e) { e.removeSilence(ranges, silencePad, silenceMinKeep); });
    // Cutting inside a piece can leave two, so the count may grow; when it shrinks, the unsigned
    // subtraction would wrap, hence the test. With 3 ranges turning 1 piece into 4, grown is 3 and
    // the message receives 3 and 6.
    const std::size_t grown = edit_.pieces.size() > before ? edit_.pieces.size() - before : 0;
    setMessage(L10n::t("tool.clip.message.silence", ranges.size(), ranges.size() + grown));
}

void ClipEditor::flipMagnet() {
    recorded([](ClipEdit& e) { e.magnet = !e.magnet; });
}

void ClipEditor::beginDrag() {
    // Only the first call of a drag keeps a state; later ones must not replace the starting point
    // with a half-dragged edit.
    if (!dragStart_) dragStart_ = edit_;
}

// Turns a whole drag into one undo step, provided the changes in between are made with record off.
// A drag that ends where it began leaves none.
void ClipEditor::sliderEditing(bool editing) {
    if (editing) {
        beginDrag();
        return;
    }
    if (!dragStart_) return;
    ClipEdit start = std::move(*dragStart_);
    dragStart_.reset();
    if (start == edit_) return;
    history_.record(std::move(start));
    changed();
}

void ClipEditor::restore(ClipEdit target) {
    edit_ = std::move(target);
    // The restored edit may lack the selected piece, as when undoing the split that made it.
    if (selection_ && !selected()) selection_.reset();
    playhead_ = std::min(playhead_, edit_.outputDuration());
    changed();
    rebuild(false);
}

void ClipEditor::undo() {
    if (auto target = history_.undo(edit_)) restore(std::move(*target));
}

void ClipEditor::redo() {
    if (auto target = history_.redo(edit_)) restore(std::move(*target));
}

void ClipEditor::moveRing(double to) {
    if (std::isnan(to)) return;
    const double D = edit_.outputDuration();
    // Fits the length first, then the start, then the length again. With 20 s of output, a length
    // of 15 that is within the limits and a target of 9, the start becomes 5 and the length stays
    // 15. If the output is shorter than minRing, the start is 0 and the last step cuts the length
    // to the output.
    const double length = std::clamp(std::min(D, ringLength_), minRing, maxRing);
    const double start = std::max(std::min(to, std::max(D - length, 0.0)), 0.0);
    ringStart_ = start;
    ringLength_ = std::min(D - start, length);
    changed();
}

void ClipEditor::setZoom(double zoom) {
    if (std::isnan(zoom)) return;
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
    changed();
}

void ClipEditor::setRingtone(bool on) {
    ringtone_ = on;
    changed();
}

void ClipEditor::setRingLength(double length) {
    if (std::isnan(length)) return;
    // Only negative values are cut here; moveRing() applies the length limits and the fit to the
    // output.
    ringLength_ = std::max(length, 0.0);
    changed();
}

void ClipEditor::setSilenceThreshold(double dBFS) {
    if (std::isnan(dBFS)) return;
    silenceThreshold_ = dBFS;
    changed();
}

void ClipEditor::setSilenceMin(double seconds) {
    if (std::isnan(seconds)) return;
    silenceMin_ = seconds;
    changed();
}

bool ClipEditor::handleKey(const ToolKey& key) {
    const std::string c = Unicode::lowercase(key.characters);
    const bool shift = key.has(ToolKey::shift);
    // Handled before the plain keys, so Ctrl+C, for example, is left to others and does not split.
    if (key.has(ToolKey::control)) {
        if (c != "z") return false;
        if (shift) redo();
        else undo();
        return true;
    }
    switch (key.keyCode) {
    case KeyCode::space: togglePlay(); return true;
    case KeyCode::deleteBackward:
    case KeyCode::deleteForward: deleteSelected(); return true;
    // One thirtieth of a second per press, or a whole second with Shift; seek() keeps the result
    // within the output.
    case KeyCode::left: seek(playhead_ - (shift ? 1.0 : 1.0 / 30)); return true;
    case KeyCode::right: seek(playhead_ + (shift ? 1.0 : 1.0 / 30)); return true;
    default: break;
    }
    if (matches(key, c, splitKey)) {
        split();
        return true;
    }
    if (matches(key, c, magnetKey)) {
        flipMagnet();
        return true;
    }
    if (matches(key, c, zoomKey)) {
        setZoom(shift ? zoom_ / zoomStep : zoom_ * zoomStep);
        return true;
    }
    if (matches(key, c, frameKey)) {
        markFrame();
        return true;
    }
    return false;
}

// Writing -----------------------------------------------------------------------------------

fs::path ClipEditor::outputURL(const fs::path& source) const {
    // The ringtone type wins over video. Among videos, only a .mov source, in whatever letter
    // case, stays mov; an .mkv becomes mp4.
    std::string ext = "m4a";
    if (ringtone_) ext = "m4r";
    else if (hasVideo_) ext = Unicode::lowercase(source.extension().string()) == ".mov" ? "mov" : "mp4";
    return ToolOutput::next(source, ext);
}

fs::path ClipEditor::frameURL(const fs::path& source) {
    return ToolOutput::unique(source.parent_path(), L10n::t("tool.clip.frameName", source.stem().string()), "png",
                              true);
}

void ClipEditor::export_(std::function<void(const fs::path&)> done, const std::shared_ptr<ToolContext>& context) {
    if (!asset_ || saving_) return;
    stop();
    progress_ = 0;
    token_ = std::make_shared<CancelToken>();
    const fs::path out = outputURL(asset_->url);
    // Stays empty outside ringtone mode, where no part of the output is singled out.
    std::optional<ClipRange> range;
    if (ringtone_) range = ClipRange{ringStart_, ringStart_ + ringLength_};

    const auto queue = services_.queue;
    // Fractions are posted to the queue so the editor's state changes there and not wherever the
    // export reports from. One that arrives after the save has ended is ignored.
    const Progress progress = [queue, weak = weak_from_this()](double fraction) {
        queue->post([weak, fraction] {
            const auto self = weak.lock();
            if (!self || !self->saving_) return;
            self->progress_ = fraction;
            self->changed();
        });
    };
    // A cancelled export says nothing, whatever it threw.
    auto write = [media = services_.media, asset = *asset_, edit = edit_, out, range, progress, token = token_] {
        std::string error;
        try {
            media.export_(media.compose(asset, edit, *token), out, range, progress, *token);
            return std::vector<fs::path>{out};
        } catch (const std::exception& e) {
            error = description(e);
        } catch (...) {
        }
        if (token->isCancelled()) throw CancelledError();
        // The detail is empty when what was thrown is not a std::exception.
        throw ToolError(L10n::t("tool.clip.error.exportFailed", error));
    };
    saveFile(asset_->url, context, std::move(write), {},
             [done = std::move(done)](const std::vector<fs::path>& written) {
                 if (!written.empty() && done) done(written.front());
             });
}

void ClipEditor::markFrame() {
    // The playhead is in output time, but the frame is read from the source, where cuts and speed
    // changes put it at another second.
    const auto t = edit_.sourceTimeAtOutput(playhead_);
    if (!asset_ || !hasVideo_ || !t) {
        setMessage(L10n::t("tool.clip.message.frameHere"));
        return;
    }
    const fs::path out = frameURL(asset_->url);
    // Frame grabs share one token that a new grab does not replace, so marking several in a row
    // cancels none of them; the destructor cancels them together.
    work(
        [frame = services_.media.frame, url = asset_->url, at = *t, out, token = frames_]() -> std::optional<fs::path> {
            return frame(url, at, out, *token);
        },
        std::optional<fs::path>{}, [](ClipEditor& self, std::optional<fs::path> written) {
            if (!written) {
                self.error_ = L10n::t("tool.clip.error.frameSave");
                self.changed();
                return;
            }
            self.setMessage(L10n::t("tool.clip.message.frameSaved", written->filename().string()));
            self.services_.annotate(*written);
        });
}

} // namespace KestCore
