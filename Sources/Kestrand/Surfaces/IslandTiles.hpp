#pragma once
// The island's square action tiles and its round "more" control, painted where the caller
// places them. Neither keeps state: how far a tile has appeared comes from its IslandTileMotion.
#include "KestCore/Desk/DropAction.hpp"
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class QPaintDevice;
class QPainter;

namespace Kestrand {

struct IslandSquareTile {
    KestCore::DropAction action;
    double size = 54;
    bool hot = false;    // the drag is over this tile
    bool dimmed = false; // another tile is hot
    QColor accent;
    int order = 0; // staggers the appearance
    bool shown = true;
    bool animated = true;

    // The tile's colours and sizes at one moment.
    struct Look {
        double radius = 0;
        double symbolSize = 0;
        QColor symbolColour;
        double scale = 1;
        double opacity = 1;
    };
    // `appeared` runs from 0 (hidden) to 1 (shown); the spring may carry it a little past.
    Look look(double appeared) const;
    Look look() const { return look(shown ? 1 : 0); }

    // The label as drawn on `device` within `width`: its font, and its text, cut only when it
    // does not fit even at the smallest size.
    struct Label {
        QFont font;
        QString shown;
    };
    static Label fitLabel(const QString& text, double width, QPaintDevice* device);

    // Centred on `centre`.
    void paint(QPainter& painter, QPointF centre, double appeared) const;
    void paint(QPainter& painter, QPointF centre) const { paint(painter, centre, shown ? 1 : 0); }
};

// How far one tile has appeared: a spring, started `order` × 0.022 s after the change.
class IslandTileMotion {
public:
    static constexpr double response = 0.3;
    static constexpr double dampingFraction = 0.74;
    static constexpr double stagger = 0.022;

    explicit IslandTileMotion(bool shown);

    // Without `animated`, or with reduced motion, the tile jumps.
    void show(bool shown, int order, bool animated);
    double appeared() const { return spring_.value(); }
    bool isMoving() const { return spring_.isMoving() || delay_.isActive(); }
    // Runs on each step, for a repaint.
    void setOnChange(std::function<void()> onChange);
    const QTimer& delay() const { return delay_; }
    SpringAnimator& spring() { return spring_; }

private:
    SpringAnimator spring_;
    QTimer delay_;
    double target_ = 0;
    std::function<void()> onChange_;
};

struct IslandMoreCircle {
    std::string symbol;
    bool hot = false;
    QColor accent;
    double size = 0;
    bool shown = true;

    double scale() const { return (hot ? 1.1 : 1) * (shown ? 1 : 0.86); }
    void paint(QPainter& painter, QPointF centre) const;
};

} // namespace Kestrand
