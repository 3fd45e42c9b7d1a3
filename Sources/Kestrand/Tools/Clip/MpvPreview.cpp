#include "Kestrand/Tools/Clip/MpvPreview.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>
#include <QPainter>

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
    {"vo", "libmpv"},
    {"idle", "yes"},
    {"af", "@gain:lavfi=[volume=1]"},
};

} // namespace

MpvPreview::MpvPreview(QObject* parent) : QObject(parent) {
    mpv_ = mpv_create();
    if (!mpv_) throw std::runtime_error("mpv could not be created");
    for (const auto& [name, value] : handleOptions)
        if (mpv_set_option_string(mpv_, name, value) < 0) throw std::runtime_error(std::string("mpv refused ") + name);
    if (const int r = mpv_initialize(mpv_); r < 0) {
        mpv_terminate_destroy(mpv_);
        throw std::runtime_error(std::string("mpv: ") + mpv_error_string(r));
    }
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (const int r = mpv_render_context_create(&render_, mpv_, params); r < 0) {
        mpv_terminate_destroy(mpv_);
        throw std::runtime_error(std::string("mpv render: ") + mpv_error_string(r));
    }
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
    ticker_.setInterval(1000 / 60);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
}

MpvPreview::~MpvPreview() {
    // The render context goes first; no callback may reach this object afterwards.
    mpv_render_context_set_update_callback(render_, nullptr, nullptr);
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_render_context_free(render_);
    mpv_terminate_destroy(mpv_);
}

void MpvPreview::command(std::initializer_list<const char*> words) {
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    mpv_command_async(mpv_, 0, args.data());
}

void MpvPreview::load(const KestCore::ClipComposed& composed) {
    pause();
    clock_.emplace(composed.edit, composed.music ? composed.musicDuration : 0.0);
    anchor_ = 0;
    loaded_ = false;
    pendingSeek_.reset();
    piece_.reset();
    gain_ = -1;
    speed_ = 0;
    const std::string url = "edl://" + KestCore::EdlBuilder::text(composed.source, clock_->entries());
    if (clock_->entries().empty()) {
        command({"stop"});
        gap_ = true;
        renderFrame(true);
        return;
    }
    command({"loadfile", url.c_str(), "replace"});
}

void MpvPreview::seek(double seconds) {
    anchor_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    if (clock_) anchor_ = std::min(anchor_, clock_->duration());
    wall_.restart();
    if (!loaded_) {
        pendingSeek_ = anchor_;
        return;
    }
    follow(true);
}

void MpvPreview::play() {
    if (playing_ || !clock_) return;
    if (anchor_ >= clock_->duration()) anchor_ = 0;
    playing_ = true;
    wall_.restart();
    ticker_.start();
    follow(true);
}

void MpvPreview::pause() {
    if (!playing_) return;
    anchor_ = position();
    playing_ = false;
    ticker_.stop();
    int yes = 1;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &yes);
}

double MpvPreview::position() const {
    if (!playing_ || !clock_) return anchor_;
    return std::min(anchor_ + double(wall_.nsecsElapsed()) / 1e9, clock_->duration());
}

double MpvPreview::black() const { return clock_ ? clock_->at(position()).black : 0.0; }

std::optional<double> MpvPreview::listTime() const {
    double t = 0;
    if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0) return std::nullopt;
    return t;
}

QString MpvPreview::openedPath() const {
    char* path = mpv_get_property_string(mpv_, "path");
    const QString out = path ? QString::fromUtf8(path) : QString();
    mpv_free(path);
    return out;
}

void MpvPreview::tick() {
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
    const bool entering = m.piece != piece_;
    const bool wasGap = gap_;
    gap_ = !m.piece;
    if (gap_ != wasGap) renderFrame(true);
    applyMoment(m);
    bool seekNow = force || (entering && (wasGap || !piece_));
    if (!seekNow && m.piece && playing_) {
        const auto now = listTime();
        seekNow = now && std::abs(*now - m.edlTime) > 0.25;
    }
    piece_ = m.piece;
    if (seekNow) {
        const std::string at = KestCore::Numbers::fixedDigits(m.edlTime, 6);
        seeking_ = true;
        command({"seek", at.c_str(), "absolute+exact"});
    }
    int paused = (playing_ && m.piece) ? 0 : 1;
    mpv_set_property(mpv_, "pause", MPV_FORMAT_FLAG, &paused);
}

void MpvPreview::applyMoment(const KestCore::PreviewMoment& m) {
    if (m.piece && m.speed != speed_) {
        speed_ = m.speed;
        double s = m.speed;
        // scaletempo (mpv's default) keeps the pitch.
        mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &s);
    }
    if (std::abs(m.gain - gain_) > 1e-3) {
        gain_ = m.gain;
        const std::string g = KestCore::Numbers::fixedDigits(m.gain, 4);
        command({"af-command", "gain", "volume", g.c_str()});
    }
}

void MpvPreview::drainEvents() {
    if (!mpv_) return;
    while (true) {
        mpv_event* e = mpv_wait_event(mpv_, 0);
        if (e->event_id == MPV_EVENT_NONE) break;
        if (e->event_id == MPV_EVENT_FILE_LOADED) {
            loaded_ = true;
            seeking_ = false;
            if (pendingSeek_) anchor_ = *pendingSeek_;
            pendingSeek_.reset();
            piece_.reset();
            wall_.restart();
            follow(true);
        } else if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && playing_) {
            const auto* change = static_cast<mpv_event_property*>(e->data);
            if (change->format == MPV_FORMAT_DOUBLE && piece_ && !seeking_) settle(*static_cast<double*>(change->data));
            follow(false);
        } else if (e->event_id == MPV_EVENT_SEEK) {
            seeking_ = true;
        } else if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) {
            seeking_ = false;
        }
    }
}

// The clock follows what mpv shows while it plays inside the current piece, so that a slow start
// or a stall does not run the playhead ahead of the picture; at the piece's end the clock goes on.
void MpvPreview::settle(double listTime) {
    for (const KestCore::EdlEntry& entry : clock_->entries()) {
        if (entry.piece != *piece_) continue;
        if (listTime < entry.edlStart || listTime >= entry.edlStart + entry.sourceLength) return;
        anchor_ = clock_->outputAt(listTime, entry.piece);
        wall_.restart();
        return;
    }
}

void MpvPreview::renderFrame(bool force) {
    if (!render_) return;
    const std::uint64_t flags = mpv_render_context_update(render_);
    if (frame_.size() != size_) {
        frame_ = QImage(size_, QImage::Format_RGBX8888);
        frame_.fill(Qt::black);
    }
    if (gap_) {
        frame_.fill(Qt::black);
    } else if ((flags & MPV_RENDER_UPDATE_FRAME) || force) {
        int size[2] = {size_.width(), size_.height()};
        std::size_t stride = std::size_t(frame_.bytesPerLine());
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, frame_.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(render_, params);
    } else {
        return;
    }
    Q_EMIT frameChanged();
}

void MpvPreview::setFrameSize(QSize pixels) {
    if (pixels.isEmpty() || pixels == size_) return;
    size_ = pixels;
    // A paused picture is drawn again at the new size.
    renderFrame(true);
}

} // namespace Kestrand
