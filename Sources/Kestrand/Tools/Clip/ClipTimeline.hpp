#pragma once
// The strip under the clip preview: the edit on one zoomable time axis.
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"

#include <QScrollArea>

#include <memory>
#include <optional>

namespace Kestrand {

class ClipTimelineCanvas;

// A click seeks and selects, a drag scrubs, a press on the ringtone window's top band slides it.
class ClipTimeline : public QScrollArea {
public:
    explicit ClipTimeline(std::shared_ptr<KestCore::ClipEditor> editor, QWidget* parent = nullptr);
    ~ClipTimeline() override;
    KestCore::TimelineGeometry geometry() const;
    QWidget* canvas() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();

    // What the canvas last showed, to repaint only the playhead's strips when nothing else changed.
    struct Drawn {
        KestCore::ClipEdit edit;
        std::optional<std::string> selection;
        std::size_t levels, thumbs;
        bool hasVideo, ringtone;
        double ringStart, ringLength, pps;
        int height;
        double playhead;
        bool sameBut(const Drawn& o) const {
            return edit == o.edit && selection == o.selection && levels == o.levels && thumbs == o.thumbs &&
                   hasVideo == o.hasVideo && ringtone == o.ringtone && ringStart == o.ringStart &&
                   ringLength == o.ringLength && pps == o.pps && height == o.height;
        }
    };
    std::optional<Drawn> drawn_;

    std::shared_ptr<KestCore::ClipEditor> editor_;
    ClipTimelineCanvas* canvas_;
    KestCore::Observable::Token subscription_ = 0;
};

} // namespace Kestrand
