/*
 * Declares a view that owns no edit state of its own: it shares the editor and the player with
 * whoever made it and keeps plain pointers to the widgets it must update. Actions go to the
 * editor, and refresh() carries the editor's state back to the widgets. A file enters through
 * loadCurrent(), which forwards to load(). Most of the public surface is accessors that give
 * outside code the single controls.
 */
#pragma once
// The clip editor window: preview, transport and timeline over one clip editor, the toolbar,
// the inspector of the selected piece, fades, music, silence and ringtone, and the batch
// footer that exports each file beside its source or hands the edit to the job queue.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Clip/ClipEditor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Kestrand {

class ClipPreviewView;
class ClipTimeline;
class ClipTransport;
class InspectorSection;
class MpvPreview;
class ToolMiddleText;
class ToolSlider;
class ToolToggle;

// The widget pointers are plain because Qt's parent widgets own and delete them. They are set in
// the constructor, apart from the ring length slider, which comes and goes with its range.
class ClipToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 280;
    // Heights in pixels. refresh() picks one by whether the clip has video; the strip is the
    // taller one without it.
    static constexpr int timelineWithVideo = 118, timelineWithoutVideo = 150;
    // Asks for a music file; none when the user cancels.
    using MusicChooser = std::function<std::optional<KestCore::fs::path>(QWidget* over)>;
    static MusicChooser standardChooser();

    // `player` may be null: nothing plays, the poster alone shows.
    ClipToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::ClipEditor> editor,
                 std::shared_ptr<MpvPreview> player, MusicChooser chooser = standardChooser(),
                 QWidget* parent = nullptr);
    ~ClipToolView() override;

    // Call it before a clip window is to be opened, since the launcher needs the factory it
    // registers.
    static void registerKind();

    // Hands the context's current file to the editor; with no current file it does nothing.
    void load();
    void exportNow();
    // Replaces the music only if the chooser returns a file.
    void pickMusic();
    // Finishes the context with the edit as its result. Does nothing during an export, before a
    // clip is ready, or when the output has no length.
    void handOff();

    const std::shared_ptr<KestCore::ClipEditor>& editor() const { return editor_; }
    // Null when mpv could not be set up.
    const std::shared_ptr<MpvPreview>& player() const { return player_; }
    ToolIconButton* playButton() const { return play_; }
    ToolIconButton* pauseButton() const { return pause_; }
    ToolIconButton* splitButton() const { return split_; }
    ToolIconButton* deleteButton() const { return delete_; }
    ToolIconButton* magnetButton() const { return magnet_; }
    ToolIconButton* zoomOutButton() const { return zoomOut_; }
    ToolIconButton* zoomInButton() const { return zoomIn_; }
    ToolIconButton* frameButton() const { return frame_; }
    ToolIconButton* ringtoneButton() const { return ringtone_; }
    ClipPreviewView* preview() const { return preview_; }
    ClipTransport* transport() const { return transport_; }
    ClipTimeline* timeline() const { return timeline_; }
    InspectorSection* pieceSection() const { return pieceSection_; }
    ToolSlider* speedSlider() const { return speed_; }
    ToolSlider* volumeSlider() const { return volume_; }
    ToolToggle* muteToggle() const { return mute_; }
    ToolSlider* fadeInSlider() const { return fadeIn_; }
    ToolSlider* fadeOutSlider() const { return fadeOut_; }
    ToolMiddleText* musicName() const { return musicName_; }
    QAbstractButton* musicClearButton() const { return musicClear_; }
    ToolToggle* loopToggle() const { return loop_; }
    ToolSlider* musicVolumeSlider() const { return musicVolume_; }
    ToolSlider* thresholdSlider() const { return threshold_; }
    ToolSlider* minLengthSlider() const { return minLength_; }
    QAbstractButton* removeSilenceButton() const { return removeSilence_; }
    InspectorSection* ringSection() const { return ringSection_; }
    // Null until ringtone mode is first shown. Don't keep the pointer: a change of the upper end
    // deletes the slider and makes another.
    ToolSlider* ringLengthSlider() const { return ringLength_; }
    // The length slider's upper end: the output's length within 5 … 40 s.
    double ringLengthUpper() const { return ringUpper_; }
    QProgressBar* progressBar() const { return progress_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* handOffButton() const { return handOff_; }
    // The speed presets, in order 0.5, 1, 1.5, 2.
    const std::vector<QAbstractButton*>& speedPresets() const { return presets_; }

    void refresh() override;

protected:
    void loadCurrent() override { load(); }
    // Pauses playback when the view is hidden.
    void hideEvent(QHideEvent* event) override;

private:
    // Makes the slider anew when `upper` differs from the last one, and otherwise leaves it alone.
    void buildRingLength(double upper);

    // Must not be null: the constructor and refresh() use it without a test.
    std::shared_ptr<KestCore::ClipEditor> editor_;
    std::shared_ptr<MpvPreview> player_;
    // Called by pickMusic() with this view as the widget to open over.
    MusicChooser chooser_;

    ToolIconButton *play_ = nullptr, *pause_ = nullptr, *split_ = nullptr, *delete_ = nullptr, *magnet_ = nullptr;
    ToolIconButton *zoomOut_ = nullptr, *zoomIn_ = nullptr, *frame_ = nullptr, *ringtone_ = nullptr;
    ClipPreviewView* preview_ = nullptr;
    ClipTransport* transport_ = nullptr;
    ClipTimeline* timeline_ = nullptr;

    InspectorSection* pieceSection_ = nullptr;
    QLabel* pieceHint_ = nullptr;
    QWidget* pieceControls_ = nullptr;
    ToolSlider* speed_ = nullptr;
    // Filled once by the constructor, in rising order of speed.
    std::vector<QAbstractButton*> presets_;
    ToolSlider* volume_ = nullptr;
    ToolToggle* mute_ = nullptr;
    ToolSlider* fadeIn_ = nullptr;
    ToolSlider* fadeOut_ = nullptr;
    ToolMiddleText* musicName_ = nullptr;
    QAbstractButton* musicClear_ = nullptr;
    QWidget* musicControls_ = nullptr;
    ToolToggle* loop_ = nullptr;
    ToolSlider* musicVolume_ = nullptr;
    ToolSlider* threshold_ = nullptr;
    ToolSlider* minLength_ = nullptr;
    QAbstractButton* removeSilence_ = nullptr;
    InspectorSection* ringSection_ = nullptr;
    // Stays for the view's lifetime while the slider inside it is replaced.
    QWidget* ringHolder_ = nullptr;
    ToolSlider* ringLength_ = nullptr;
    // The range end ringLength_ was built with. -1 means none yet; a real one is at least 5, so
    // the two can't be confused.
    double ringUpper_ = -1;

    QWidget* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QWidget* noticeHolder_ = nullptr;
    // The error text last put into noticeHolder_, handed to ToolNotice by reference on each
    // refresh.
    std::optional<std::string> noticeShown_;
    QLabel* message_ = nullptr;
    QPushButton* handOff_ = nullptr;
};

} // namespace Kestrand
