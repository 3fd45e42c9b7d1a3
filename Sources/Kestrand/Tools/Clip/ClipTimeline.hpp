#pragma once
// The strip under the clip preview: the edit on one zoomable time axis.
#include "KestCore/ToolKit/Clip/ClipEditor.hpp"
#include "KestCore/ToolKit/Clip/TimelineGeometry.hpp"

#include <QScrollArea>

#include <memory>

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

    std::shared_ptr<KestCore::ClipEditor> editor_;
    ClipTimelineCanvas* canvas_;
    KestCore::Observable::Token subscription_ = 0;
};

} // namespace Kestrand
