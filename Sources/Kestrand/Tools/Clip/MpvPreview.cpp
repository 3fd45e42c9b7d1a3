#include "Kestrand/Tools/Clip/MpvPreview.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Kestrand {

namespace {

// Nothing from outside the edit list may shape what plays: no configuration, scripts,
// network helpers, on-screen controls, key bindings or sidecar files.
constexpr std::pair<const char*, const char*> handleOptions[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"terminal", "no"},
    {"keep-open", "always"},
    {"pause", "yes"},
    {"hr-seek", "yes"},
    {"audio-fallback-to-null", "yes"},
    {"idle", "yes"},
};

// A handle with those options and `extra`; fails with std::runtime_error.
mpv_handle* makeHandle(std::initializer_list<std::pair<const char*, const char*>> extra) {
    // mpv_create also gives null when LC_NUMERIC is not "C", so the locale must be settled before
    // a preview is made.
    mpv_handle* handle = mpv_create();
    if (!handle) throw std::runtime_error("mpv could not be created");
    // The handle has no owner yet, so it is destroyed before the throw; otherwise it would leak.
    const auto set = [&](const char* name, const char* value) {
        if (mpv_set_option_string(handle, name, value) >= 0) return;
        mpv_terminate_destroy(handle);
        throw std::runtime_error(std::string("mpv refused ") + name);
    };
    // Options go in before mpv_initialize, since settings such as `config` are read during it. The
    // extras come last and would win over a fixed option of the same name.
    for (const auto& [name, value] : handleOptions) set(name, value);
    // An empty value leaves mpv's default.
    for (const auto& [name, value] : extra)
        if (*value) set(name, value);
    // The message text is static in mpv, so it can still be read after the handle is gone.
    if (const int r = mpv_initialize(handle); r < 0) {
        mpv_terminate_destroy(handle);
        throw std::runtime_error(std::string("mpv: ") + mpv_error_string(r));
    }
    // The caller owns the handle from here and must end it with mpv_terminate_destroy.
    return handle;
}

// A linear gain through mpv's volume, whose scale is cubic (100 is unchanged; 2× is 126, under
// its default maximum of 130). A filter command would fail until the sound chain is built.
void setGain(mpv_handle* handle, double gain) {
    // The cube root undoes the cubic scale: a gain of 0.5 becomes about 79.4. A negative gain
    // counts as silence.
    double volume = 100 * std::cbrt(std::max(gain, 0.0));
    mpv_set_property(handle, "volume", MPV_FORMAT_DOUBLE, &volume);
}

} // namespace

// Throws std::runtime_error when mpv cannot be set up. The audio output is kept because the music
// handle, made later, uses it too.
MpvPreview::MpvPreview(std::string audioOutput, QObject* parent)
    : QObject(parent), audioOutput_(std::move(audioOutput)) {
    mpv_ = makeHandle({{"vo", "libmpv"}, {"ao", audioOutput_.c_str()}});
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    // The destructor does not run for a constructor that throws, so the handle has to be released
    // here.
    if (const int r = mpv_render_context_create(&render_, mpv_, params); r < 0) {
        mpv_terminate_destroy(mpv_);
        throw std::runtime_error(std::string("mpv render: ") + mpv_error_string(r));
    }
    // Changes of the list time arrive in drainEvents() and let settle() correct the clock while
    // playing.
    mpv_observe_property(mpv_, 0, "time-pos", MPV_FORMAT_DOUBLE);
    // Both callbacks come from mpv's threads; the work happens on ours.
    mpv_set_wakeup_callback(
        mpv_,
        [](void* self) {
            QMetaObject::invokeMethod(
                static_cast<MpvPreview*>(self), [self] { static_cast<MpvPreview*>(self)->drainEvents(); },
                Qt::QueuedConnection);
        },
        this);
    mpv_render_context_set_update_callback(
        render_,
        [](void* self) {
            QMetaObject::invokeMethod(
                static_cast<MpvPreview*>(self), [self] { static_cast<MpvPreview*>(self)->renderFrame(); },
                Qt::QueuedConnection);
        },
        this);
    // Integer division gives 16 ms, so about 62 ticks a second. The timer runs just between play()
    // and pause().
    ticker_.setInterval(1000 / 60);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
}

MpvPreview::~MpvPreview() {
    // Must come first: it joins the worker, which captures `this`, and may still send a command to
    // mpv_.
    closeProxies();
    // The render context goes first; no callback may reach this object afterwards.
    mpv_render_context_set_update_callback(render_, nullptr, nullptr);
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_render_context_free(render_);
    mpv_terminate_destroy(mpv_);
    // The music handle exists only once a clip with music has been loaded.
    if (music_) {
        mpv_set_wakeup_callback(music_, nullptr, nullptr);
        mpv_terminate_destroy(music_);
    }
}

// Sends a command without waiting for its result; a null `handle` means the main one. mpv wants
// the list closed by a null pointer, and parses the words before returning, so callers may pass
// c_str() of a local string.
void MpvPreview::command(std::initializer_list<const char*> words, mpv_handle* handle) {
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    mpv_command_async(handle ? handle : mpv_, 0, args.data());
}

// The source starts playing at once, and proxyMade() swaps the proxy in when it is ready. Only
// finished proxies enter proxyOf_, so a source whose proxy failed is tried again at the next load.
void MpvPreview::load(const KestCore::ClipComposed& composed) {
    composed_ = composed;
    if (composed.hasVideo && KestCore::ClipProxy::needed(composed.sourceInfo) && !proxyOf_.count(composed.source))
        startProxy(composed.source);
    loadList();
}

// The first root wins: to use another folder, call this before startProxy() sets the default one.
void MpvPreview::setProxyRoot(const KestCore::fs::path& root) {
    if (!proxies_) proxies_ = std::make_unique<KestCore::ClipProxyStore>(root);
}

void MpvPreview::startProxy(const KestCore::fs::path& source) {
    // A repeated load of the same source lets the running job finish instead of starting it over.
    if (making_ == source) return;
    // A thread that has finished is still joinable, and assigning over it would end the program.
    // The join also keeps it to one proxy at a time.
    if (proxyWorker_.joinable()) {
        proxyCancel_->cancel();
        proxyWorker_.join();
    }
    setProxyRoot(KestCore::Paths::cacheFolder() / KestCore::clipProxyFolder);
    KestCore::fs::path folder;
    try {
        folder = proxies_->folder();
    } catch (const std::exception&) {
        return; // the source plays as it is
    }
    // Names the job whose result is awaited; proxyMade() drops a result for any other source.
    making_ = source;
    proxyCancel_ = std::make_shared<KestCore::CancelToken>();
    // The destructor joins this thread, so the object outlives it; Qt drops a queued call to
    // an object deleted before it ran.
    proxyWorker_ = std::thread([this, source, folder, cancel = proxyCancel_] {
        // Stays empty on failure. The empty path is posted all the same, so that making_ is
        // cleared; an exception leaving the thread would end the program.
        KestCore::fs::path proxy;
        try {
            proxy = KestCore::ClipProxy::make(source, folder, *cancel);
        } catch (...) {
            // Cancelled, or ffmpeg failed: the source plays as it is.
        }
        QMetaObject::invokeMethod(
            this, [this, source, proxy] { proxyMade(source, proxy); }, Qt::QueuedConnection);
    });
}

void MpvPreview::proxyMade(const KestCore::fs::path& source, const KestCore::fs::path& proxy) {
    // Drops a late result, either because another source has taken over or because closeProxies()
    // has cleared making_.
    if (making_ != source) return;
    making_.reset();
    if (proxy.empty()) return;
    // Kept even when another clip is loaded by now, so a return to this source finds its proxy.
    proxyOf_[source] = proxy;
    if (!composed_ || composed_->source != source) return;
    // Place and play state are read first, because loadList() pauses and sets the anchor to 0. The
    // seek then waits in pendingSeek_ until the new list has loaded.
    const double at = position();
    const bool wasPlaying = playing_;
    loadList();
    seek(at);
    if (wasPlaying) play();
    Q_EMIT proxyReady();
}

// Joins the worker before the store is closed, so that no proxy is still being written. The store
// object stays, and a later startProxy() asks it for its folder again.
void MpvPreview::closeProxies() {
    if (proxyWorker_.joinable()) {
        proxyCancel_->cancel();
        proxyWorker_.join();
    }
    making_.reset();
    if (proxyOf_.empty() && !proxies_) return;
    // The list may be reading a proxy that is about to go.
    if (composed_ && proxyOf_.count(composed_->source)) command({"stop"});
    proxyOf_.clear();
    if (proxies_) proxies_->close();
}

KestCore::fs::path MpvPreview::playingFile() const {
    if (!composed_) return {};
    const auto found = proxyOf_.find(composed_->source);
    return found != proxyOf_.end() ? found->second : composed_->source;
}

void MpvPreview::loadList() {
    const KestCore::ClipComposed& composed = *composed_;
    // Has to precede the new clock: pause() stores the position by the old clock in anchor_, which
    // is then set to 0.
    pause();
    clock_.emplace(composed.edit, composed.music ? composed.musicDuration : 0.0);
    anchor_ = 0;
    // Holds follow() back until mpv reports the new file, so that no seek or speed meant for this
    // list reaches the old one.
    loaded_ = false;
    pendingSeek_.reset();
    piece_.reset();
    // Values that no real moment should have, so the first applyMoment() sends both gain and
    // speed.
    gain_ = -1;
    speed_ = 0;
    loadMusic(composed);
    const std::string url = "edl://" + KestCore::EdlBuilder::text(playingFile(), clock_->entries());
    // With no entries there is nothing to open and no load event will come, so black is drawn
    // right here.
    if (clock_->entries().empty()) {
        command({"stop"});
        gap_ = true;
        renderFrame(true);
        return;
    }
    command({"loadfile", url.c_str(), "replace"});
}

// NaN, infinity and negative times become 0, and times past the end become the end: with 12.5 s of
// output, 20 gives 12.5.
void MpvPreview::seek(double seconds) {
    anchor_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    if (clock_) anchor_ = std::min(anchor_, clock_->duration());
    wall_.restart();
    // Until the file is open there is nothing to seek in. A later call replaces the waiting
    // position.
    if (!loaded_) {
        pendingSeek_ = anchor_;
        return;
    }
    follow(true);
}

void MpvPreview::play() {
    if (playing_ || !clock_) return;
    // Playing from the very end starts over at the beginning.
    if (anchor_ >= clock_->duration()) anchor_ = 0;
    playing_ = true;
    wall_.restart();
    ticker_.start();
    follow(true);
}

void MpvPreview::pause() {
    if (!playing_) return;
    // Must be read while playing_ is still true. With an anchor of 3 and 1.5 s elapsed it stores
    // 4.5; afterwards position() would return the old 3.
    anchor_ = position();
    playing_ = false;
    ticker_.stop();
    int yes = 1;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
    if (music_) mpv_set_property(music_, "pause", MPV_FORMAT_FLAG, &yes);
}

// While playing, the anchor plus the elapsed wall time, held at the clip's end; while paused, the
// anchor alone.
double MpvPreview::position() const {
    if (!playing_ || !clock_) return anchor_;
    return std::min(anchor_ + double(wall_.nsecsElapsed()) / 1e9, clock_->duration());
}

double MpvPreview::black() const { return clock_ ? clock_->at(position()).black : 0.0; }

// Seconds within the edit list, the scale of PreviewMoment::edlTime, not of position(). None while
// mpv has no time to give.
std::optional<double> MpvPreview::listTime() const {
    double t = 0;
    if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0) return std::nullopt;
    return t;
}

QString MpvPreview::property(const char* name) const {
    // mpv allocates this string, so it goes back through mpv_free and not through free or delete.
    char* text = mpv_get_property_string(mpv_, name);
    const QString out = text ? QString::fromUtf8(text) : QString();
    mpv_free(text);
    return out;
}

void MpvPreview::tick() {
    // position() is capped at the duration, so reaching it means the end. The anchor stays there,
    // which is what makes the next play() start over.
    if (clock_ && position() >= clock_->duration()) {
        const double end = clock_->duration();
        pause();
        anchor_ = end;
    }
    follow(false);
}

// Puts mpv where the output clock says: the piece's speed and gain, paused in a gap, and a
// fresh exact seek when it drifted or after a jump.
void MpvPreview::follow(bool force) {
    if (!clock_ || !loaded_) return;
    const KestCore::PreviewMoment m = clock_->at(position());
    // Compared with the piece of the previous call, so piece_ may be updated only after the seek
    // decision below.
    const bool entering = m.piece != piece_;
    const bool wasGap = gap_;
    gap_ = !m.piece;
    // On either edge of a gap the frame is redrawn at once, without waiting for mpv to offer a
    // picture.
    if (gap_ != wasGap) renderFrame(true);
    applyMoment(m);
    // Passing straight from one piece to the next needs no seek, because the list plays on by
    // itself. After a gap mpv has stood still and must be placed anew.
    bool seekNow = force || (entering && (wasGap || !piece_));
    // Small drift is tolerated, as each seek interrupts playback: with 10.0 wanted, mpv at 10.2 is
    // left alone and at 10.3 is moved.
    if (!seekNow && m.piece && playing_) {
        const auto now = listTime();
        seekNow = now && std::abs(*now - m.edlTime) > 0.25;
    }
    piece_ = m.piece;
    if (seekNow) {
        const std::string at = KestCore::Numbers::fixedDigits(m.edlTime, 6);
        // Keeps settle() from taking the time before the jump as the new position; drainEvents()
        // clears it when playback restarts.
        seeking_ = true;
        command({"seek", at.c_str(), "absolute+exact"});
    }
    // In a gap mpv stands still although playing_ is true, and the wall clock alone carries the
    // position across.
    int paused = (playing_ && m.piece) ? 0 : 1;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused);
    followMusic(m, force);
}

void MpvPreview::applyMoment(const KestCore::PreviewMoment& m) {
    // A gap leaves the speed as it was, so the next piece sends it only if it differs. Gain is
    // followed in gaps too.
    if (m.piece && m.speed != speed_) {
        speed_ = m.speed;
        double s = m.speed;
        // scaletempo (mpv's default) keeps the pitch.
        mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &s);
    }
    if (std::abs(m.gain - gain_) > 1e-3) {
        gain_ = m.gain;
        setGain(mpv_, m.gain);
    }
}

void MpvPreview::drainEvents() {
    if (!mpv_) return;
    // One wakeup may stand for several events, so the queue is emptied until mpv returns NONE; the
    // timeout of 0 never blocks.
    while (true) {
        mpv_event* e = mpv_wait_event(mpv_, 0);
        if (e->event_id == MPV_EVENT_NONE) break;
        if (e->event_id == MPV_EVENT_FILE_LOADED) {
            // Set before follow(), which returns early without it. Restarting the wall clock drops
            // the time spent loading, so playback begins at the wanted place.
            loaded_ = true;
            seeking_ = false;
            if (pendingSeek_) anchor_ = *pendingSeek_;
            pendingSeek_.reset();
            piece_.reset();
            wall_.restart();
            follow(true);
        } else if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && playing_) {
            const auto* change = static_cast<mpv_event_property*>(e->data);
            // The format is checked first because an unavailable time comes without a double. The
            // clock is corrected before follow() measures drift against it.
            if (change->format == MPV_FORMAT_DOUBLE && piece_ && !seeking_) settle(*static_cast<double*>(change->data));
            follow(false);
        } else if (e->event_id == MPV_EVENT_SEEK) {
            seeking_ = true;
        } else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) {
            seeking_ = false;
        }
    }
}

// The music plays on a handle of its own without picture, slaved to the output clock.
void MpvPreview::loadMusic(const KestCore::ClipComposed& composed) {
    // Silences followMusic() until drainMusic() sees the new file; the gain of -1 makes the first
    // real gain go out.
    musicLoaded_ = false;
    musicGain_ = -1;
    if (!composed.music) {
        if (music_) command({"stop"}, music_);
        return;
    }
    // Made at the first clip with music and reused afterwards. A failure throws on through
    // loadList().
    if (!music_) {
        music_ = makeHandle({{"vid", "no"}, {"vo", "null"}, {"ao", audioOutput_.c_str()}});
        mpv_set_wakeup_callback(
            music_,
            [](void* self) {
                QMetaObject::invokeMethod(
                    static_cast<MpvPreview*>(self), [self] { static_cast<MpvPreview*>(self)->drainMusic(); },
                    Qt::QueuedConnection);
            },
            this);
    }
    mpv_set_property_string(music_, "loop-file", composed.edit.loopMusic ? "inf" : "no");
    int yes = 1;
    mpv_set_property(music_, "pause", MPV_FORMAT_FLAG, &yes);
    // An absolute path starts with a slash, so mpv cannot take a file name for a URL.
    const std::string path = KestCore::fs::absolute(*composed.music).string();
    command({"loadfile", path.c_str(), "replace"}, music_);
}

void MpvPreview::drainMusic() {
    while (music_) {
        mpv_event* e = mpv_wait_event(music_, 0);
        if (e->event_id == MPV_EVENT_NONE) break;
        if (e->event_id == MPV_EVENT_FILE_LOADED) {
            musicLoaded_ = true;
            // Does nothing while the main list is still loading; that list's own load event then
            // places the music, so either may finish first.
            follow(true);
        }
    }
}

std::optional<double> MpvPreview::musicTime() const {
    double t = 0;
    if (!music_ || !musicLoaded_ || mpv_get_property(music_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0)
        return std::nullopt;
    return t;
}

bool MpvPreview::musicPlaying() const {
    // Starts as paused, so a failed read counts as not playing.
    int paused = 1;
    if (!music_ || !musicLoaded_) return false;
    mpv_get_property(music_, "pause", MPV_FORMAT_FLAG, &paused);
    return !paused;
}

void MpvPreview::followMusic(const KestCore::PreviewMoment& m, bool force) {
    if (!music_ || !musicLoaded_) return;
    // Does not ask for a piece, so the music plays on through gaps in the picture.
    const bool on = playing_ && m.musicTime;
    if (m.musicTime) {
        const auto now = musicTime();
        // Music drifting up to 0.2 s is left alone: with 4.0 wanted, 4.15 stays and 4.3 causes a
        // seek.
        if (force || !now || std::abs(*now - *m.musicTime) > 0.2) {
            const std::string at = KestCore::Numbers::fixedDigits(*m.musicTime, 6);
            command({"seek", at.c_str(), "absolute+exact"}, music_);
        }
    }
    if (std::abs(m.musicGain - musicGain_) > 1e-3) {
        musicGain_ = m.musicGain;
        setGain(music_, m.musicGain);
    }
    int paused = on ? 0 : 1;
    mpv_set_property(music_, "pause", MPV_FORMAT_FLAG, &paused);
}

// The clock follows what mpv shows while it plays inside the current piece, so that a slow start
// or a stall does not run the playhead ahead of the picture; at the piece's end the clock goes on.
void MpvPreview::settle(double listTime) {
    // The caller has checked that piece_ is set.
    for (const KestCore::EdlEntry& entry : clock_->entries()) {
        if (entry.piece != *piece_) continue;
        // The range is half open: an entry starting at 10 with a length of 4 accepts 13.9 but not
        // 14.0. Outside it mpv is in another piece, and the clock is left to run on.
        if (listTime < entry.edlStart || listTime >= entry.edlStart + entry.sourceLength) return;
        // Turns list time into output time. Anchor and wall clock must change together, or the
        // elapsed time would be counted twice.
        anchor_ = clock_->outputAt(listTime, entry.piece);
        wall_.restart();
        return;
    }
}

void MpvPreview::renderFrame(bool force) {
    if (!render_) return;
    // Asked even in a gap, since mpv expects this call after its update callback; the flags tell
    // whether a new picture waits.
    const std::uint64_t flags = mpv_render_context_update(render_);
    if (frame_.size() != size_) {
        // This format has the same byte order as mpv's "rgb0", so mpv can draw straight into the
        // image.
        frame_ = QImage(size_, QImage::Format_RGBX8888);
        frame_.fill(Qt::black);
    }
    if (gap_) {
        frame_.fill(Qt::black);
    } else if ((flags & MPV_RENDER_UPDATE_FRAME) || force) {
        // Qt may pad its rows, so its own stride is passed on. bits() detaches first, so a copy of
        // the image held elsewhere keeps its old picture.
        int size[2] = {size_.width(), size_.height()};
        std::size_t stride = std::size_t(frame_.bytesPerLine());
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frame_.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(render_, params);
    } else {
        // Nothing was drawn, so no frameChanged() goes out and no needless repaint follows.
        return;
    }
    Q_EMIT frameChanged();
}

void MpvPreview::setFrameSize(QSize pixels) {
    // An empty size keeps the last usable one, and an unchanged size costs no redraw.
    if (pixels.isEmpty() || pixels == size_) return;
    size_ = pixels;
    // A paused picture is drawn again at the new size.
    renderFrame(true);
}

} // namespace Kestrand
