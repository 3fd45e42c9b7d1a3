#pragma once
// The strip under the clip preview: the edit on one zoomable time axis.
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"

#include <QImage>
#include <QScrollArea>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace Kestrand {

class ClipTimelineCanvas;

// Each piece's waveform as one picture of its bars, clipped to the block, kept by the piece's place
// in the edit while the piece, the levels, the scale, the size, the colour and the pixel ratio stay
// and the exposed strip lies within the span it was made for. A paint then only copies it.
class ClipWaveforms {
public:
    void draw(QPainter& painter, std::size_t index, const KestCore::TimelineGeometry& g, const KestCore::Rect& block,
              const KestCore::ClipPiece& piece, const std::vector<float>& levels, double fromX, double toX,
              const QColor& colour);
    // Forgets the pictures of pieces past the edit's end and of those far from [fromX, toX).
    void keep(std::size_t pieces, double fromX, double toX);
    std::size_t builds() const { return builds_; }

private:
    struct Entry {
        std::optional<KestCore::TimelineWaveKey> key;
        QRgb colour = 0;
        qreal ratio = 0;
        QPointF origin;
        QImage picture;
    };
    std::vector<Entry> entries_;
    std::size_t builds_ = 0;
};

// A click seeks and selects, a drag scrubs, a press on the ringtone window's top band slides it.
class ClipTimeline : public QScrollArea {
public:
    explicit ClipTimeline(std::shared_ptr<KestCore::ClipEditor> editor, QWidget* parent = nullptr);
    ~ClipTimeline() override;
    KestCore::TimelineGeometry geometry() const;
    QWidget* canvas() const;
    const ClipWaveforms& waveforms() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();

    // What the canvas last showed, to repaint only the playhead's strips when nothing else changed.
    struct Drawn {
        bool shown;
        KestCore::ClipEdit edit;
        std::optional<std::string> selection;
        std::size_t levels, thumbs;
        bool hasVideo, ringtone;
        double ringStart, ringLength, pps;
        int height;
        double playhead;
        bool sameBut(const Drawn& o) const {
            return shown == o.shown && edit == o.edit && selection == o.selection && levels == o.levels &&
                   thumbs == o.thumbs && hasVideo == o.hasVideo && ringtone == o.ringtone &&
                   ringStart == o.ringStart && ringLength == o.ringLength && pps == o.pps && height == o.height;
        }
    };
    std::optional<Drawn> drawn_;

    std::shared_ptr<KestCore::ClipEditor> editor_;
    ClipTimelineCanvas* canvas_;
    KestCore::Observable::Token subscription_ = 0;
};

} // namespace Kestrand
