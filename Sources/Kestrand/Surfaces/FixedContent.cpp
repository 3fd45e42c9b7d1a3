/*
 * Draws a plain view for a fixed surface: a rounded shape with a dashed inner edge or, on the
 * island, the file name, label and progress of the context's activity. The factory makes one view
 * per request, and each view subscribes to the drag context and repaints on its notices.
 * fixedShape() gives the outline both to this painting and to the masks of the panels.
 */
#include "Kestrand/Surfaces/FixedContent.hpp"

#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>

namespace Kestrand {

namespace {

using KestCore::FixedSurface;

class Placeholder final : public QWidget {
public:
    Placeholder(const FixedContentRequest& request, QWidget* parent)
        : QWidget(parent), surface_(request.surface), context_(request.context) {
        setAttribute(Qt::WA_TranslucentBackground);
        // The context may be null, and then only the shape is painted. Otherwise it must outlive
        // the view, whose destructor takes the subscription back because the callback holds this.
        if (context_) token_ = context_->subscribe([this] { update(); });
    }
    ~Placeholder() override {
        if (context_) context_->unsubscribe(token_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool island = surface_ == FixedSurface::island;
        const QPalette colours = palette();
        const QColor fill = island ? QColor(12, 12, 14) : colours.color(QPalette::Window);
        const QColor ink = island ? QColor(245, 245, 247) : colours.color(QPalette::WindowText);
        const QPainterPath shape = fixedShape(surface_, size());
        painter.fillPath(shape, fill);
        if (!island) {
            // A drop target's dashed inner edge.
            QPen dashes(ink, 1.5, Qt::DashLine);
            painter.setPen(dashes);
            painter.setOpacity(0.35);
            // Twelve less in each direction and moved by 6 leaves an even margin: a 200 by 60
            // panel gets a 188 by 48 outline at (6, 6).
            painter.drawPath(fixedShape(surface_, QSizeF(width() - 12, height() - 12)).translated(6, 6));
            return;
        }
        if (!context_ || !context_->activity()) return;
        const KestCore::IslandActivity& activity = *context_->activity();
        const QRectF line(18, 10, width() - 36, 22);
        painter.setPen(ink);
        QFont font = painter.font();
        font.setPixelSize(13);
        painter.setFont(font);
        const QString name = QString::fromStdString(activity.filename);
        const QString label = QString::fromStdString(activity.label);
        // The name gets at most 70 percent of the line, 210 of 300 pixels, which leaves room for
        // the label on the right. Cutting in the middle keeps the file's extension readable.
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideMiddle, int(line.width() * 0.7)));
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, label);
        // The progress pill.
        const QRectF track(18, height() - 22, width() - 36, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 50));
        painter.drawRoundedRect(track, 3, 3);
        // Outside 0 to 1 the bar would leave its track. At 0.25 a track 300 wide is filled for 75.
        const double done = std::clamp(activity.progress, 0.0, 1.0);
        painter.setBrush(activity.warning ? QColor(255, 159, 10) : QColor(48, 209, 88));
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * done, track.height())), 3, 3);
    }

private:
    FixedSurface surface_;
    KestCore::DragContext* context_;
    KestCore::Observable::Token token_ = 0;
};

class Placeholders final : public FixedContentFactory {
public:
    // The panel becomes the view's parent and so deletes it.
    QWidget* make(const FixedContentRequest& request, QWidget* panel) override {
        return new Placeholder(request, panel);
    }
};

} // namespace

FixedContentFactory::~FixedContentFactory() = default;

std::unique_ptr<FixedContentFactory> placeholderContent() { return std::make_unique<Placeholders>(); }

// An empty size gives an empty path. The radius never exceeds half the height, so low panels end
// in half circles: an island 30 high gets 15, one 60 high gets 22, and another surface of that
// height gets 14.
QPainterPath fixedShape(FixedSurface surface, QSizeF size) {
    QPainterPath path;
    if (size.isEmpty()) return path;
    const double radius = surface == FixedSurface::island ? std::min(size.height() / 2, 22.0) : std::min(size.height() / 2, 14.0);
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return path;
}

} // namespace Kestrand
