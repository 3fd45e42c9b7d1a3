#pragma once
// The island's background: docked to a camera housing, or a floating dark pane.
#include <QRectF>

class QPainter;

namespace Kestrand {

struct IslandPane {
    // Transparency not reduced: the lighter fill opacities. There is no system glass on X11
    // to lay under them, so that layer is never drawn.
    bool glass = false;
    double cornerRadius = 0; // of the floating pane; the bottom radius when docked
    bool dockedToNotch = false;
    double notchInset = 0;
    double earRadius = 0;

    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace Kestrand
