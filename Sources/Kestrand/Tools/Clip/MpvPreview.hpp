#pragma once
// The clip editor's player: the edit as an mpv edit list of its pieces, driven by an output
// clock of its own so that gaps run black and silent while mpv waits at the next piece.
#include "KestCore/ToolKit/Clip/ClipPreview.hpp"
#include "KestCore/ToolKit/Clip/ClipProxy.hpp"
#include "KestCore/ToolKit/Clip/PreviewClock.hpp"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace Kestrand {

class MpvPreview final : public QObject, public KestCore::ClipPreview {
    Q_OBJECT
public:
    // Fails with std::runtime_error when mpv cannot be set up (LC_NUMERIC must be "C").
    // `audioOutput` names mpv's sound output ("null" plays silently); empty for mpv's choice.
    explicit MpvPreview(std::string audioOutput = {}, QObject* parent = nullptr);
    ~MpvPreview() override;

    void load(const KestCore::ClipComposed& composed) override;
    void seek(double seconds) override;
    void play() override;
    void pause() override;
    double position() const override;
    bool playing() const override { return playing_; }

    // The picture is rendered at this many pixels, fitted over black.
    void setFrameSize(QSize pixels);
    // The last picture mpv gave; black in a gap. Null before the first.
    const QImage& frame() const { return frame_; }
    // Opacity of black over the picture at the position: the fades.
    double black() const;
    // mpv's own position on the edit list, for tests; none before a file is open.
    std::optional<double> listTime() const;
    // A property of the picture's handle as text, for tests; empty when mpv has none.
    QString property(const char* name) const;
    // The music handle's position and whether it plays, for tests.
    std::optional<double> musicTime() const;
    bool musicPlaying() const;

    // Heavy sources play from a proxy made on a worker in a folder of this preview under
    // `root` (the cache's clip-proxy folder unless set before the first load).
    void setProxyRoot(const KestCore::fs::path& root);
    // What the window calls when it closes: stops a proxy being made and removes this
    // preview's proxies.
    void closeProxies();
    // The file the edit list reads: the source or its proxy; empty before a load.
    KestCore::fs::path playingFile() const;

Q_SIGNALS:
    void frameChanged();
    // A proxy is in place and the edit list reads it.
    void proxyReady();

private:
    void drainEvents();
    void renderFrame(bool force = false);
    void tick();
    void settle(double listTime);
    void follow(bool force);
    void applyMoment(const KestCore::PreviewMoment& m);
    void command(std::initializer_list<const char*> words, mpv_handle* handle = nullptr);
    void loadMusic(const KestCore::ClipComposed& composed);
    void drainMusic();
    void followMusic(const KestCore::PreviewMoment& m, bool force);
    void loadList();
    void startProxy(const KestCore::fs::path& source);
    void proxyMade(const KestCore::fs::path& source, const KestCore::fs::path& proxy);

    std::string audioOutput_;
    mpv_handle* mpv_ = nullptr;
    mpv_render_context* render_ = nullptr;
    mpv_handle* music_ = nullptr; // made at the first edit with music
    bool musicLoaded_ = false;
    double musicGain_ = -1;
    std::optional<KestCore::PreviewClock> clock_;
    QImage frame_;
    QSize size_{640, 360};
    QTimer ticker_;
    QElapsedTimer wall_;
    double anchor_ = 0; // output second at wall_'s start, or the paused position
    bool playing_ = false;
    bool loaded_ = false;
    std::optional<double> pendingSeek_; // a seek asked before the list was open
    std::optional<int> piece_;          // the piece mpv is playing
    double gain_ = -1, speed_ = 0;
    bool gap_ = false;
    bool seeking_ = false; // until mpv shows the seek's picture
    std::optional<KestCore::ClipComposed> composed_;
    std::unique_ptr<KestCore::ClipProxyStore> proxies_;
    std::map<KestCore::fs::path, KestCore::fs::path> proxyOf_; // source → its proxy
    std::optional<KestCore::fs::path> making_;                // the source being made
    std::shared_ptr<KestCore::CancelToken> proxyCancel_;
    std::thread proxyWorker_;
};

} // namespace Kestrand
