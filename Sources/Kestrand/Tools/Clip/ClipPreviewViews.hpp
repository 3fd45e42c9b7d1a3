#pragma once
// The clip editor's picture area and the bar under it, drawn from the editor they observe.
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Clip/ClipTransportState.hpp"

#include <QWidget>

#include <memory>

namespace Kestrand {

class MpvPreview;
class ToolSpinner;
class PressableButton;

// mpv's picture, rendered in software at the widget's pixel size, with the fades' black over it.
class ClipVideoView : public QWidget {
public:
    ClipVideoView(std::shared_ptr<MpvPreview> player, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::shared_ptr<MpvPreview> player_;
};

// Black; the spinner while loading; with video the poster under the player's picture; for
// sound the waveform symbol over the playhead's time.
class ClipPreviewView : public QWidget {
public:
    // `player` may be null (nothing plays, the poster alone shows).
    ClipPreviewView(std::shared_ptr<KestCore::ClipEditor> editor, std::shared_ptr<MpvPreview> player,
                    QWidget* parent = nullptr);
    ~ClipPreviewView() override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();

    std::shared_ptr<KestCore::ClipEditor> editor_;
    ToolSpinner* spinner_;
    ClipVideoView* video_ = nullptr;
    KestCore::Observable::Token subscription_ = 0;
};

// Play button, time readout, piece count, magnet state and zoom.
class ClipTransport : public QWidget {
public:
    explicit ClipTransport(std::shared_ptr<KestCore::ClipEditor> editor, QWidget* parent = nullptr);
    ~ClipTransport() override;
    const KestCore::ClipTransportState& state() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    std::shared_ptr<KestCore::ClipEditor> editor_;
    PressableButton* play_;
    std::unique_ptr<KestCore::ClipTransportState> state_;
    KestCore::Observable::Token subscription_ = 0;
};

} // namespace Kestrand
