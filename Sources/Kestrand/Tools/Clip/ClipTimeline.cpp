/*
 * Paints the clip editor's edit as a scrolling strip and turns mouse input on it into editor
 * calls. The scroll area subscribes to the editor, and refresh() sizes the canvas, compares a
 * snapshot of the state with the last one and asks for a full repaint or for the playhead's two
 * strips. The canvas paints from the editor's current state and takes its geometry from the scroll
 * area, so painting and mouse handling share one scale. Waveforms are kept as pictures by piece
 * index until their inputs change.
 */
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Kestrand {

using namespace KestCore;

namespace {

QRectF q(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }
QString q(const std::string& text) { return QString::fromStdString(text); }

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The waveform's bars, upright rectangles, onto a clear picture whose top left is `origin`, each
// pixel taking the share of it a bar covers. Filling them as a path would hand Qt's thread pool
// a few hundred span batches a piece; this is one pass over the bars' pixels.
void coverBars(QImage& picture, QPointF origin, qreal ratio, const std::vector<Rect>& bars, const QColor& colour) {
    const QRgb solid = colour.rgba();
    const double alpha = qAlpha(solid) / 255.0;
    const double red = qRed(solid) * alpha, green = qGreen(solid) * alpha, blue = qBlue(solid) * alpha;
    const int width = picture.width(), height = picture.height();
    for (const Rect& bar : bars) {
        // Edges go from points to the picture's pixels and are cut to its bounds, which keeps the
        // loops inside the scan lines. With origin x 10 and ratio 2, a bar from 10.25 to 12.5 runs
        // from pixel 0.5 to 5.
        const double x0 = std::max((bar.minX() - origin.x()) * ratio, 0.0);
        const double x1 = std::min((bar.maxX() - origin.x()) * ratio, double(width));
        const double y0 = std::max((bar.minY() - origin.y()) * ratio, 0.0);
        const double y1 = std::min((bar.maxY() - origin.y()) * ratio, double(height));
        // Negated tests, so that a NaN edge is skipped along with bars that are empty or wholly
        // outside.
        if (!(x1 > x0) || !(y1 > y0)) continue;
        for (int y = int(y0); y < int(std::ceil(y1)); ++y) {
            const double cy = std::min(y1, y + 1.0) - std::max(y0, double(y));
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
                // For a bar from 0.5 to 5, pixel 0 gets half a column and pixels 1 to 4 a whole
                // one, each times the row's cover.
                const double share = cy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
                const QRgb under = line[x];
                // Source-over on premultiplied pixels: with alpha 0.75 and share 0.5, 0.625 of
                // what lies under stays, and a clear pixel ends with alpha 255 × 0.375, rounded to
                // 96.
                const double keep = 1 - alpha * share;
                line[x] = qRgba(int(std::lround(red * share + qRed(under) * keep)),
                                int(std::lround(green * share + qGreen(under) * keep)),
                                int(std::lround(blue * share + qBlue(under) * keep)),
                                int(std::lround(255 * alpha * share + qAlpha(under) * keep)));
            }
        }
    }
}

} // namespace

// Copies the piece's picture to the painter, building it first when the kept one no longer serves.
// The x values are canvas points.
void ClipWaveforms::draw(QPainter& painter, std::size_t index, const TimelineGeometry& g, const Rect& block,
                         const ClipPiece& piece, const std::vector<float>& levels, double fromX, double toX,
                         const QColor& colour) {
    if (index >= entries_.size()) entries_.resize(index + 1);
    Entry& entry = entries_[index];
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The key is made from geometry, block, piece, levels and span; colour and ratio are not part
    // of it and are compared here.
    if (!entry.key || entry.colour != colour.rgba() || entry.ratio != ratio ||
        !timelineWaveServes(*entry.key, g, block, piece, levels, fromX, toX)) {
        const TimelineSpan span = timelineWaveSpan(fromX, toX);
        entry.key = timelineWaveKey(g, block, piece, levels, span);
        entry.colour = colour.rgba();
        entry.ratio = ratio;
        // Dropped before the early return below, so a span without bars keeps a valid key and a
        // null picture, and later paints draw nothing without building again.
        entry.picture = QImage();
        ++builds_;
        // Widened to whole points, and limited to the span so that a long block is not drawn in
        // full. A block from 10.3 to 500.7 inside a wider span gives 10 to 501, or 982 pixels at
        // ratio 2.
        const double left = std::floor(std::max(block.minX(), span.fromX));
        const double right = std::ceil(std::min(block.maxX(), span.toX));
        const double top = std::floor(block.minY()), bottom = std::ceil(block.maxY());
        const auto bars = timelineBars(g, block, piece, levels, span.fromX, span.toX);
        if (bars.empty() || !(right > left) || !(bottom > top)) return;
        entry.origin = QPointF(left, top);
        entry.picture = QImage(int(std::ceil((right - left) * ratio)), int(std::ceil((bottom - top) * ratio)),
                               QImage::Format_ARGB32_Premultiplied);
        // From here a painter on the picture works in points. coverBars writes the pixels directly
        // and so takes the ratio itself.
        entry.picture.setDevicePixelRatio(ratio);
        entry.picture.fill(Qt::transparent);
        coverBars(entry.picture, QPointF(left, top), ratio, bars, colour);
        // Then cleared outside the block's rounded shape.
        QPainter onto(&entry.picture);
        onto.setRenderHint(QPainter::Antialiasing);
        onto.translate(-left, -top);
        // Clear removes what is covered whatever the brush, so the black below leaves no colour;
        // antialiasing softens the rounded corners.
        onto.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath outside;
        outside.addRect(QRectF(left, top, right - left, bottom - top));
        onto.fillPath(outside.subtracted(rounded(q(block), 6)), Qt::black);
    }
    if (!entry.picture.isNull()) painter.drawImage(entry.origin, entry.picture);
}

void ClipWaveforms::keep(std::size_t pieces, double fromX, double toX) {
    if (entries_.size() > pieces) entries_.resize(pieces);
    // With a range of 0 to 800, a picture whose span begins at 5000 goes, since that is past 4896.
    constexpr double reach = 4096;
    // Emptied in place, not erased, because the index ties an entry to its piece. Without a key,
    // the next draw() builds it again.
    for (Entry& entry : entries_)
        if (entry.key && (entry.key->span.toX < fromX - reach || entry.key->span.fromX > toX + reach)) entry = Entry{};
}

// The widget inside the scroll area. A press, its moves and its release form one gesture: start_
// stays at the press, drag_ judges each new point against it, and apply() carries out the action
// that comes back.
class ClipTimelineCanvas : public QWidget {
public:
    ClipTimelineCanvas(ClipTimeline* owner, std::shared_ptr<ClipEditor> editor)
        : QWidget(owner), owner_(owner), editor_(std::move(editor)) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !editor_->showsEdit()) return;
        start_ = Point{event->position().x(), event->position().y()};
        pressed_ = true;
        apply(drag_.changed(owner_->geometry(), start_, start_, editor_->ringtone(), editor_->ringStart(),
                            editor_->ringLength()));
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_) return;
        const Point at{event->position().x(), event->position().y()};
        apply(drag_.changed(owner_->geometry(), start_, at, editor_->ringtone(), editor_->ringStart(),
                            editor_->ringLength()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!pressed_ || event->button() != Qt::LeftButton) return;
        pressed_ = false;
        apply(drag_.ended(owner_->geometry(), start_, Point{event->position().x(), event->position().y()}));
    }

private:
    void apply(const TimelineAction& action) {
        switch (action.kind) {
        case TimelineAction::Kind::seek: editor_->seek(action.time); break;
        case TimelineAction::Kind::moveRing: editor_->moveRing(action.time); break;
        case TimelineAction::Kind::select: editor_->selectAt(action.time); break;
        case TimelineAction::Kind::none: break;
        }
    }
    void drawGap(QPainter& painter, const Rect& r);

    friend class ClipTimeline;
    ClipTimeline* owner_;
    std::shared_ptr<ClipEditor> editor_;
    ClipWaveforms waves_;
    TimelineDrag drag_;
    Point start_;
    bool pressed_ = false;
};

void ClipTimelineCanvas::drawGap(QPainter& painter, const Rect& r) {
    const QPainterPath shape = rounded(q(timelineGapShape(r)), 6);
    painter.fillPath(shape, QColor(0, 0, 0, 191));
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    for (double x : timelineHatchStarts(r)) painter.drawLine(QPointF(x, r.maxY()), QPointF(x + r.height(), r.minY()));
    painter.restore();
    if (timelineGapLabelled(r)) {
        QFont font = painter.font();
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 153));
        painter.drawText(q(r), Qt::AlignCenter, q(L10n::t("tool.clip.timeline.gap")));
    }
}

// Paints back to front: ticks, then each piece with the gap before it, then the trailing gap, the
// ringtone window and the playhead. Pieces outside the exposed strip are skipped, which keeps a
// playhead move cheap.
void ClipTimelineCanvas::paintEvent(QPaintEvent* event) {
    const TimelineGeometry g = owner_->geometry();
    // The edit kept past a file that failed to open is not that file's.
    if (!g.valid() || !editor_->showsEdit()) return;
    const QRectF exposed = event->rect();
    const double fromX = exposed.left(), toX = exposed.right() + 1;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(exposed);
    const QColor secondary = toolSecondaryInk(*this);
    const QColor accent = toolAccent();
    const ClipEdit& edit = editor_->edit();

    QFont nine = font();
    nine.setPixelSize(9);
    painter.setFont(nine);
    const QFontMetricsF nineMetrics(nine);
    for (const TimelineTick& tick : timelineTicks(g, edit.outputDuration(), fromX, toX)) {
        painter.fillRect(q(tick.mark), withAlpha(secondary, 0.5));
        painter.setPen(secondary);
        // A label that would run past the timeline's end sits before its tick instead.
        const QString label = q(tick.label);
        const double wide = nineMetrics.horizontalAdvance(label);
        double left = tick.labelAnchor.x;
        // Mirrors the label about the tick. With the tick at 700, the anchor at 703, a label 30
        // wide and a canvas of 720, the label would end at 733, so left becomes 1400 - 703 - 30 =
        // 667 and the label ends 3 before the tick.
        if (left + wide > width()) left = std::max(0.0, 2 * tick.mark.minX() - tick.labelAnchor.x - wide);
        painter.drawText(QPointF(left, tick.labelAnchor.y + (nineMetrics.ascent() - nineMetrics.descent()) / 2), label);
    }

    QFont badgeFont = font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::DemiBold);
    const auto& selection = editor_->selection();
    const auto segments = edit.segments();
    // The exposed strip can be just the few points around the playhead, so the visible part is
    // counted in too; otherwise pictures still on screen in a very wide window could be dropped.
    const QRect shown = visibleRegion().boundingRect();
    waves_.keep(segments.size(), std::min<double>(shown.left(), fromX), std::max<double>(shown.right() + 1, toX));
    for (std::size_t index = 0; index < segments.size(); ++index) {
        const ClipSegment& s = segments[index];
        if (auto gap = timelineGapBefore(g, s); gap && gap->maxX() >= fromX && gap->minX() < toX) drawGap(painter, *gap);
        const auto block = timelinePieceBlock(g, s);
        // Skipping does not shift index, so each waveform stays with its piece. The 2 points of
        // margin cover the outline, whose 2.5 wide pen reaches 1.25 past the edge.
        if (!block || block->maxX() + 2 < fromX || block->minX() - 2 >= toX) continue;
        const QPainterPath shape = rounded(q(*block), 6);
        painter.fillPath(shape, toolCard());
        // Thumbnails and badge are clipped to the block; the waveform's picture is already.
        const auto& thumbs = editor_->thumbs();
        if (const auto tiles = timelineTiles(g, *block, s.piece, thumbs, fromX, toX); !tiles.empty()) {
            painter.save();
            painter.setClipPath(shape, Qt::IntersectClip);
            for (const TimelineTile& tile : tiles) {
                const auto& buffer = *thumbs[tile.thumb].image;
                // Wraps the thumbnail's pixels without copying them, at four bytes a pixel with no
                // padding between rows. The buffer has to outlive the image, which ends with this
                // pass of the loop.
                const QImage image(buffer.data.data(), buffer.width, buffer.height, buffer.width * 4,
                                   QImage::Format_RGBA8888_Premultiplied);
                painter.drawImage(q(tile.rect), image);
            }
            painter.restore();
        }
        // A muted piece gets a fainter colour, and as draw() compares the colour, muting builds a
        // new picture.
        if (!editor_->levels().empty())
            waves_.draw(painter, index, g, *block, s.piece, editor_->levels(), fromX, toX,
                        withAlpha(accent, s.piece.muted ? 0.25 : 0.75));
        if (const std::string badge = timelineBadgeText(s.piece); !badge.empty()) {
            painter.save();
            painter.setClipPath(shape, Qt::IntersectClip);
            painter.setFont(badgeFont);
            const QRectF text = QFontMetricsF(badgeFont).boundingRect(QRectF(0, 0, 200, 20), 0, q(badge));
            const QRectF rect = q(timelineBadgeRect(*block, Size{text.width(), text.height()}));
            painter.fillPath(rounded(rect, rect.height() / 2), QColor(0, 0, 0, 153));
            painter.setPen(Qt::white);
            painter.drawText(rect, Qt::AlignCenter, q(badge));
            painter.restore();
        }
        const bool selected = selection && *selection == s.piece.id;
        painter.strokePath(shape, selected ? QPen(accent, 2.5) : QPen(withAlpha(palette().color(QPalette::WindowText), 0.15), 1));
    }
    if (auto trailing = timelineTrailingGap(g, edit)) drawGap(painter, *trailing);

    if (editor_->ringtone())
        if (auto ring = timelineRingRect(g, editor_->ringStart(), editor_->ringLength())) {
            const QPainterPath shape = rounded(q(*ring), 6);
            painter.fillPath(shape, withAlpha(accent, 0.14));
            painter.strokePath(shape, QPen(accent, 2));
            QFont label = badgeFont;
            painter.setFont(label);
            painter.setPen(accent);
            const QString text = q(timelineRingLabel(editor_->ringLength()));
            const QFontMetricsF metrics(label);
            painter.drawText(QPointF(ring->midX() - metrics.horizontalAdvance(text) / 2,
                                     12 + (metrics.ascent() - metrics.descent()) / 2),
                             text);
        }

    if (auto head = timelinePlayhead(g, editor_->playhead())) {
        painter.fillRect(q(head->line), accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(q(head->knob));
    }
}

// canvas_ is built from the member editor_, because the parameter has been moved from; this needs
// editor_ to be declared before canvas_.
ClipTimeline::ClipTimeline(std::shared_ptr<ClipEditor> editor, QWidget* parent)
    : QScrollArea(parent), editor_(std::move(editor)), canvas_(new ClipTimelineCanvas(this, editor_)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(canvas_);
    // refresh() sets the canvas size from the geometry, so the scroll area must not fit it to the
    // viewport.
    setWidgetResizable(false);
    QPalette stage = palette();
    stage.setColor(QPalette::Window, toolStage());
    setPalette(stage);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(stage);
    setAccessibleName(q(L10n::t("tool.clip.timeline")));
    subscription_ = editor_->subscribe([self = QPointer<ClipTimeline>(this)] {
        if (self) self->refresh();
    });
    refresh();
}

ClipTimeline::~ClipTimeline() { editor_->unsubscribe(subscription_); }

QWidget* ClipTimeline::canvas() const { return canvas_; }

const ClipWaveforms& ClipTimeline::waveforms() const { return canvas_->waves_; }

// Worked out on each call from the viewport, not the canvas, whose width is itself taken from the
// result.
TimelineGeometry ClipTimeline::geometry() const {
    return TimelineGeometry::make(viewport()->width(), viewport()->height(), editor_->zoom(),
                                  editor_->edit().outputDuration(), editor_->hasVideo());
}

void ClipTimeline::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    refresh();
}

void ClipTimeline::refresh() {
    // Set before the geometry is read, because a bar that goes away changes the viewport's height.
    setHorizontalScrollBarPolicy(editor_->zoom() > 1 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const TimelineGeometry g = geometry();
    const QSize size(int(std::ceil(g.canvasWidth())), viewport()->height());
    setAccessibleDescription(
        q(timelineAccessibleValue(editor_->playhead(), editor_->showsEdit() ? editor_->edit().pieces.size() : 0)));
    Drawn now{editor_->showsEdit(),      editor_->edit(),          editor_->selection(),
              editor_->levels().size(),  editor_->thumbs().size(), editor_->hasVideo(),
              editor_->ringtone(),       editor_->ringStart(),     editor_->ringLength(),
              g.pps,                     size.height(),            editor_->playhead()};
    // False on the first call, when nothing has been drawn yet, and when the canvas has to be
    // resized.
    const bool onlyPlayhead = drawn_ && canvas_->size() == size && drawn_->sameBut(now);
    if (canvas_->size() != size) canvas_->resize(size);
    if (onlyPlayhead) {
        // Two strips of 12 points: where the playhead was and where it is.
        for (double t : {drawn_->playhead, now.playhead})
            if (auto head = timelinePlayhead(g, t))
                canvas_->update(QRectF(head->knob.minX() - 1, 0, 12, size.height()).toAlignedRect());
    } else {
        canvas_->update();
    }
    // Replaced last, as the old playhead was needed above to repaint the strip it left.
    drawn_ = std::move(now);
}

} // namespace Kestrand
