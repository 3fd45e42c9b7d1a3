#pragma once
// The state of one clip editor window: the open file, its edit with a history of whole edits,
// the selected piece, the preview and its playhead, the file's levels and thumbnails, the
// ringtone range, silence removal, and writing the result and single frames, on the shared
// batch (ToolBatch.hpp); timers too see the editor only through a weak_ptr. The source file is
// never changed.
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"
#include "KestCore/ToolKit/Clip/ClipPreview.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/Framework/UndoStack.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// An opened file: where it is and what its probe said.
struct ClipAsset {
    fs::path url;
    MediaInfo info;
};

class ClipEditor : public ToolEditor<ClipEditor> {
public:
    using Progress = std::function<void(double)>;

    // The media work, each on a worker; ClipEngine's unless a test says otherwise.
    struct Media {
        std::function<MediaInfo(const fs::path&, CancelToken&)> probe;
        std::function<ClipComposed(const ClipAsset&, const ClipEdit&, CancelToken&)> compose;
        std::function<std::vector<float>(const fs::path&, double window, CancelToken&)> levels;
        std::function<std::vector<MediaThumbnail>(const fs::path&, double duration, int count, int height,
                                                  CancelToken&)>
            thumbnails;
        std::function<void(const ClipComposed&, const fs::path&, const std::optional<ClipRange>&, const Progress&,
                           CancelToken&)>
            export_;
        std::function<fs::path(const fs::path& source, double seconds, const fs::path& to, CancelToken&)> frame;
        static Media standard();
    };

    struct Services {
        std::shared_ptr<MainQueue> queue;      // the main queue when absent
        std::shared_ptr<Clock> clock;          // the system clock on that queue when absent
        std::shared_ptr<ClipPreview> preview;  // one that shows nothing when absent
        Background background;                 // a thread of its own per job when absent
        Media media = Media::standard();
        std::function<void(const fs::path&)> annotate; // opens a grabbed frame for annotation
    };

    static constexpr double rebuildDelay = 0.12;    // seconds after the last of a run of edits
    static constexpr double tickInterval = 1.0 / 30; // while playing
    static constexpr double stopBeforeEnd = 0.02;
    static constexpr double restartNearEnd = 0.05;
    static constexpr double levelWindow = 0.02;
    static constexpr int thumbnailCount = 48;
    static constexpr int thumbnailHeight = 90; // points, times the pixel ratio
    static constexpr double maxPixelRatio = 2;
    static constexpr double silencePad = 0.08;
    static constexpr double silenceMinKeep = 0.15;
    static constexpr double minZoom = 1, maxZoom = 40, zoomStep = 1.5;
    static constexpr double minRing = 1, maxRing = 40, defaultRing = 30;

    static std::shared_ptr<ClipEditor> make(Services services);
    static std::shared_ptr<ClipEditor> make();
    ~ClipEditor();

    // Published: subscribers hear of every change.
    const ClipEdit& edit() const { return edit_; }
    const UndoStack<ClipEdit>& history() const { return history_; }
    const std::optional<std::string>& selection() const { return selection_; }
    double playhead() const { return playhead_; } // output seconds
    bool playing() const { return playing_; }
    double zoom() const { return zoom_; }
    const std::vector<float>& levels() const { return levels_; }
    const std::vector<MediaThumbnail>& thumbs() const { return thumbs_; }
    bool hasVideo() const { return hasVideo_; }
    bool exporting() const { return saving(); }
    double progress() const { return progress_; }
    const std::optional<std::string>& message() const { return message_; }
    bool ringtone() const { return ringtone_; }
    double ringStart() const { return ringStart_; }
    double ringLength() const { return ringLength_; }
    double silenceThreshold() const { return silenceThreshold_; } // dBFS
    double silenceMin() const { return silenceMin_; }             // seconds

    // Plain: no notice.
    double devicePixelRatio = 1; // of the window, for the thumbnails' height
    const std::optional<fs::path>& url() const { return loaded(); }
    const std::optional<ClipAsset>& asset() const { return asset_; }
    // A file is open, so its edit can be split, exported, handed on and grabbed from.
    bool ready() const { return asset_.has_value(); }
    // The edit is the asked-for file's, or no file was asked for: false while one loads or after
    // it failed to open, when the edit kept is the last file's.
    bool showsEdit() const { return !loaded() || asset_; }
    // The latest export's; the window cancels through it.
    const std::shared_ptr<CancelToken>& token() const { return token_; }
    const ClipPiece* selected() const;

    void load(const fs::path& url, bool ringtone);
    void rebuild(bool immediately);
    void togglePlay();
    void seek(double t);
    void selectAt(double t);
    void moveRing(double to);
    void beginDrag();
    void sliderEditing(bool editing);
    void split();
    void deleteSelected();
    void removeSilence();
    void setPiece(const std::function<void(ClipPiece&)>& change, bool record);
    void flipMagnet();
    void undo();
    void redo();
    bool handleKey(const ToolKey& key);

    // What the window changes itself: fades, music and loop through `changeEdit` (recorded,
    // or a slider's movement), the zoom, the ringtone switch and length, silence settings.
    void changeEdit(const std::function<void(ClipEdit&)>& change, bool record);
    void setZoom(double zoom);
    void setRingtone(bool on);
    void setRingLength(double length);
    void setSilenceThreshold(double dBFS);
    void setSilenceMin(double seconds);

    // Where an export of `source` goes: m4r in ringtone mode, else mov for a video .mov
    // source, mp4 for other videos, m4a for sound; a free name beside it.
    fs::path outputURL(const fs::path& source) const;
    // "<name> 프레임.png" beside it, else the first free " (n)".
    static fs::path frameURL(const fs::path& source);
    // Writes the edit on the batch; with the window's context the file counts and the batch
    // moves on. `done` hears the written file on the main thread, never after a failure or a
    // cancel, which stays on the file (a cancel without an error). Nothing happens without an
    // open file or while an export runs.
    void export_(std::function<void(const fs::path&)> done, const std::shared_ptr<ToolContext>& context = nullptr);
    // Writes the exact frame under the playhead and opens it for annotation.
    void markFrame();

private:
    struct Probed;
    struct Sidecar;
    explicit ClipEditor(Services services);
    void probed(std::uint64_t load, const fs::path& url, Probed result);
    void sidecar(std::uint64_t load, const std::shared_ptr<Sidecar>& pending);
    void recorded(const std::function<void(ClipEdit&)>& change);
    void adjusted(const std::function<void(ClipEdit&)>& change);
    void restore(ClipEdit target);
    void composed(const std::shared_ptr<CancelToken>& token, std::optional<ClipComposed> result);
    void play();
    void stop();
    void tick();
    void setMessage(std::string text);

    Services services_;
    std::optional<ClipAsset> asset_;
    std::shared_ptr<CancelToken> loadToken_;     // the current load's probe, levels and thumbnails
    std::shared_ptr<CancelToken> rebuildToken_;  // the pending or running rebuild
    std::unique_ptr<Timer> rebuildTimer_;
    std::unique_ptr<Timer> ticker_;              // only while playing
    std::shared_ptr<CancelToken> token_;
    std::shared_ptr<CancelToken> frames_ = std::make_shared<CancelToken>();
    std::optional<ClipEdit> dragStart_;

    ClipEdit edit_;
    UndoStack<ClipEdit> history_;
    std::optional<std::string> selection_;
    double playhead_ = 0;
    bool playing_ = false;
    double zoom_ = 1;
    std::vector<float> levels_;
    std::vector<MediaThumbnail> thumbs_;
    bool hasVideo_ = true;
    double progress_ = 0;
    std::optional<std::string> message_;
    bool ringtone_ = false;
    double ringStart_ = 0;
    double ringLength_ = defaultRing;
    double silenceThreshold_ = -40;
    double silenceMin_ = 0.6;
};

} // namespace KestCore
