#pragma once
// The island's wide button that shows the current or last job: a ring, the status and file
// name, and a percentage badge; a click opens the studio.
#include "KestCore/Desk/IslandActivity.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include <functional>

class QPainter;

namespace Kestrand {

class IslandCircleProgressPill final : public PressableButton {
public:
    IslandCircleProgressPill(KestCore::IslandActivity activity, std::function<void()> openStudio,
                             QWidget* parent = nullptr);

    void setActivity(KestCore::IslandActivity activity);
    const KestCore::IslandActivity& activity() const { return activity_; }

    // The label inside `rect`, as the button paints it.
    static void paint(QPainter& painter, const QRectF& rect, const KestCore::IslandActivity& activity);
    // The badge's text while the job runs ("4%").
    static QString badgeText(const KestCore::IslandActivity& activity);

private:
    KestCore::IslandActivity activity_;
    std::function<void()> openStudio_;
};

} // namespace Kestrand
