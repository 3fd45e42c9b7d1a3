/*
 * Draws the crop editor's canvas and turns pointer events into calls of the CropModel. On a model
 * change, modelChanged refreshes the scaled picture through place, asks covered what the new state
 * paints and requests a repaint of just the difference from the last state. paintEvent hands the
 * dirty region to the static paint, which builds one Scene and draws it piece by piece from two
 * prepared pixmaps. Marks must stay within the regions covered reports, or stale pixels remain
 * after a drag. Two accessibility classes present the painted dial as a child of the stage.
 */
#include "Kestrand/Tools/Crop/CropStage.hpp"

#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;

namespace {

QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}
QColor black(double alpha) {
    QColor c(Qt::black);
    c.setAlphaF(float(alpha));
    return c;
}

// Maps a point in the model's picture units to the canvas. With the frame's left at 36 and s =
// 0.2, x = 1000 lands at 36 + 200 = 236.
QPointF onCanvas(const K::Point& p, const QRectF& frame, double s) {
    return {frame.left() + p.x * s, frame.top() + p.y * s};
}

// The overlay's shape on the canvas, as painted and as repainted.
struct Layout {
    // The fitted picture's place on the canvas, before any rounding to pixels.
    QRectF frame;
    // Tells which of the two is filled: p when true, r when false.
    bool corners = false;
    std::vector<QPointF> p; // the quad's corners in perspective mode
    QRectF r;               // the rectangle otherwise
    // The same outline as a path in either mode; its bounding box places the size label for a
    // quad, and it is the clip for the quad's undimmed inside.
    QPainterPath shape;
};

// Both covered and sceneOf begin here, so the area repainted and the area drawn come from the same
// geometry.
Layout laidOut(const K::CropModel& model, QSizeF canvas) {
    Layout out;
    const K::Size size = model.size();
    const K::Rect f = K::toolFit(size, {canvas.width(), canvas.height()}, CropStage::inset);
    out.frame = QRectF(f.minX(), f.minY(), f.width(), f.height());
    // One scale serves both axes, taken from the widths; a picture without width gets 1, which
    // avoids a division by zero.
    const double s = size.width > 0 ? out.frame.width() / size.width : 1;
    // Perspective mode without exactly four corners falls back to the rectangle, so code that sees
    // corners set may index p from 0 to 3.
    out.corners = model.perspective() && model.quad().size() == 4;
    if (out.corners) {
        for (const K::Point& q : model.quad()) out.p.push_back(onCanvas(q, out.frame, s));
        out.shape.moveTo(out.p[0]);
        for (int i = 1; i < 4; ++i) out.shape.lineTo(out.p[std::size_t(i)]);
        out.shape.closeSubpath();
    } else {
        const K::Rect& c = model.rect();
        out.r = QRectF(out.frame.left() + c.minX() * s, out.frame.top() + c.minY() * s, c.width() * s,
                       c.height() * s);
        out.shape.addRect(out.r);
    }
    return out;
}

// A rectangle in whole pixels, edges rounded as the backdrop is copied.
QRect snapped(const QRectF& r) {
    // Rounds the edges, not the width, so that areas sharing an edge meet without a gap. An x
    // range of 10.4 to 20.6 becomes 10 to 21, 11 wide, where rounding the width of 10.2 would give
    // 10.
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    return {left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top};
}

// Takes the size from the backdrop instead of rounding the frame's far edges, which could come out
// a pixel larger and make copy scale or overrun the pixmap.
QRect pictureRect(const QRectF& frame, QSize size) {
    return {QPoint(int(std::lround(frame.left())), int(std::lround(frame.top()))), size};
}

// Copies `target` (canvas pixels inside `picture`) from the backdrop image `from`.
void copy(QPainter& painter, QRect target, const QRect& picture, const QPixmap& from, const QRect& piece) {
    // Clipping the target first also shifts the source rectangle below, as that is computed from
    // what is left. An empty or negative target ends here, so callers may pass bands of no width.
    target &= piece;
    if (target.isEmpty()) return;
    // The source rectangle counts the pixmap's own pixels, the target canvas points. At ratio 2, a
    // target 50 points right of the picture's left edge reads from pixel 100.
    const qreal k = from.devicePixelRatio();
    painter.drawPixmap(QRectF(target), from,
                       QRectF((target.x() - picture.x()) * k, (target.y() - picture.y()) * k, target.width() * k,
                              target.height() * k));
}

// Used for measuring in sizeLabel and for drawing in paintSizeLabel; a different font in either
// would put the text off centre in its capsule.
QFont labelFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The readout's dark capsule under `shape`, kept 8 points above the canvas bottom;
// none while the shape is too narrow.
std::optional<QRectF> sizeLabel(const K::CropModel& model, const QRectF& shape, QSizeF canvas) {
    if (shape.width() <= CropStage::labelMinimumWidth) return std::nullopt;
    const QFont font = labelFont();
    const QString text = QString::fromStdString(model.readout());
    const QFontMetricsF metrics(font);
    // Fixed-digit width, matching drawFixedDigits in paintSizeLabel. The cap of 300 bounds the
    // capsule at 318 points.
    const double tw = std::min(fixedDigitsWidth(text, font), 300.0);
    const double th = std::min(metrics.height(), 30.0);
    // The capsule sits 10 points below the shape until the canvas ends. With a canvas 600 high and
    // th = 14, its top is at most 572, and with a height of 20 it ends at 592.
    return QRectF(shape.center().x() - tw / 2 - 9, std::min(canvas.height() - th - 14, shape.bottom() + 10), tw + 18,
                  th + 6);
}

void paintSizeLabel(QPainter& painter, const QRectF& capsule, const QString& text) {
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    // Undoes the 18 points of side padding that sizeLabel added; the two numbers must change
    // together.
    const double tw = capsule.width() - 18;
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.62));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // Text is drawn from its baseline, so the line box is centred first and the ascent added to
    // its top.
    const double baseline = capsule.center().y() - metrics.height() / 2 + metrics.ascent();
    drawFixedDigits(painter, {capsule.center().x() - tw / 2, baseline}, text, font, Qt::white);
}

// What a state paints beyond the dimmed picture: the undimmed inside (rectangle mode;
// the quad's lies within its marks) and the marks drawn over it.
struct Covered {
    // Kept apart because they are compared differently: a moved inside needs repainting only where
    // old and new differ, while marks need it wherever they were and are.
    QRegion inside, marks;
};

// Each margin here must be at least as wide as what paintPiece and paintDial draw, antialiased
// fringe included.
Covered covered(const K::CropModel& model, QSizeF canvas) {
    Covered out;
    const Layout l = laidOut(model, canvas);
    const auto label = sizeLabel(model, l.corners ? l.shape.boundingRect() : l.r, canvas);
    if (label) out.marks += label->toAlignedRect().adjusted(-2, -2, 2, 2);
    if (l.corners) {
        // A corner dot has a radius of 8, so 11 leaves room for its soft edge. The inside stays
        // empty here, as the quad and its thirds lie in this box.
        out.marks += l.shape.boundingRect().toAlignedRect().adjusted(-11, -11, 11, 11);
    } else {
        const QRect r = snapped(l.r);
        out.inside = r;
        // The outline and the 4-point handles lie along the edges.
        constexpr int m = 5;
        // Four strips, 10 pixels thick, centred on the edges. The far ones use left + width and
        // top + height, because QRect::right() and bottom() are one pixel short of the edge.
        out.marks += QRect(r.left() - m, r.top() - m, r.width() + 2 * m, 2 * m);
        out.marks += QRect(r.left() - m, r.top() + r.height() - m, r.width() + 2 * m, 2 * m);
        out.marks += QRect(r.left() - m, r.top() - m, 2 * m, r.height() + 2 * m);
        out.marks += QRect(r.left() + r.width() - m, r.top() - m, 2 * m, r.height() + 2 * m);
        if (model.grid())
            for (const double t : {1.0 / 3, 2.0 / 3}) {
                // The thirds are placed from the unrounded rectangle, as sceneOf places them; 4
                // pixels hold the thin line wherever it falls between pixels.
                const int x = int(std::lround(l.r.left() + l.r.width() * t));
                const int y = int(std::lround(l.r.top() + l.r.height() * t));
                out.marks += QRect(x - 2, r.top(), 4, r.height());
                out.marks += QRect(r.left(), y - 2, r.width(), 4);
            }
    }
    if (const auto dial = model.dial()) {
        // The dial's disc has a radius of dialRadius + 33 = 113; the 2 added make 115, the same
        // reach paint tests for.
        const int half = int(std::ceil(CropStage::dialRadius + 33)) + 2;
        out.marks += QRect(int(std::floor(dial->x)) - half, int(std::floor(dial->y)) - half, 2 * half + 1,
                           2 * half + 1);
    }
    return out;
}

// For screen readers the stage is one element holding its children; the painted aspect dial is
// one of them while it is open.
class DialAccess final : public QAccessibleInterface {
public:
    // Holds the stage through a QPointer, so isValid turns false instead of reading a destroyed
    // widget.
    explicit DialAccess(CropStage* stage) : stage_(stage) {}

    // The interface outlives each opening of the dial; its validity and visibility follow the
    // model instead.
    bool isValid() const override { return stage_ && stage_->editor()->dial(); }
    // The dial is only painted, so there is no QObject to return; assistive tools find it through
    // the stage's child list.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return stage_ ? stage_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(stage_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QString::fromStdString(K::L10n::t("tool.crop.dial")) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const K::Point c = *stage_->editor()->dial();
        // The disc itself without the repaint margin, 226 points across, in screen coordinates.
        const int half = int(std::ceil(CropStage::dialRadius + 33));
        return QRect(stage_->mapToGlobal(QPoint(int(c.x) - half, int(c.y) - half)), QSize(2 * half, 2 * half));
    }
    QAccessible::Role role() const override { return QAccessible::Dial; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !isValid();
        return state;
    }

private:
    QPointer<CropStage> stage_;
};

// Registers one DialAccess for its whole life and counts it as the last child while the dial is
// open. With two child widgets and an open dial, childCount is 3 and index 2 is the dial.
class StageAccess final : public QAccessibleWidget {
public:
    explicit StageAccess(CropStage* stage)
        : QAccessibleWidget(stage, QAccessible::Canvas),
          dial_(QAccessible::registerAccessibleInterface(new DialAccess(stage))) {}
    // Registration handed the dial's interface to Qt's cache, so it is deleted through its id, not
    // with delete.
    ~StageAccess() override { QAccessible::deleteAccessibleInterface(dial_); }

    int childCount() const override { return QAccessibleWidget::childCount() + (open() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        if (open() && index == QAccessibleWidget::childCount()) return QAccessible::accessibleInterface(dial_);
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // The dial is checked first, since the base class knows only child widgets; while closed
        // it answers -1, in agreement with childCount and child.
        if (child == QAccessible::accessibleInterface(dial_)) return open() ? QAccessibleWidget::childCount() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    bool open() const { return static_cast<CropStage*>(widget())->editor()->dial().has_value(); }
    QAccessible::Id dial_;
};

QAccessibleInterface* stageAccessible(const QString&, QObject* object) {
    // The class name is no help: CropStage has no Q_OBJECT of its own, so Qt reports a base class.
    // The cast picks out crop stages, and null leaves other objects to other factories.
    auto* stage = dynamic_cast<CropStage*>(object);
    return stage ? new StageAccess(stage) : nullptr;
}

} // namespace

CropStage::CropStage(std::shared_ptr<K::CropModel> model, QWidget* parent)
    : ToolEditorStage(std::move(model), "tool.crop.stage", inset, parent) {
    // A function-local static runs its initialiser once per process, so further stages do not
    // install the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(stageAccessible);
        return true;
    }();
    (void)accessible;
    // Without tracking, Qt sends move events only while a button is held, and the hover could not
    // follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The parameter was moved into the base class above and is empty by now; use editor_ here.
    follow(editor_);
}

CropStage::~CropStage() = default;

void CropStage::place() {
    frameEditor();
    const QRectF f = fitted();
    // At least 1 by 1, so a tiny window never asks for an empty image, and never equal to a
    // default QSize, which is -1 by -1. Clearing backdropFor_ therefore forces a new backdrop.
    const QSize target(std::max(1, int(std::lround(f.width()))), std::max(1, int(std::lround(f.height()))));
    if (picture_.isNull()) {
        backdrop_ = {};
        backdropFor_ = {};
    } else if (target != backdropFor_ || backdrop_.stage != toolStage()) {
        backdrop_ = makeBackdrop(picture_, target, devicePixelRatioF());
        backdropFor_ = target;
    }
}

// Without a picture or a size the pixmaps stay null, but stage and size are set, so place can
// still compare the colour.
CropStage::Backdrop CropStage::makeBackdrop(const QImage& picture, QSize size, qreal ratio) {
    Backdrop out;
    out.stage = toolStage();
    out.size = size;
    if (picture.isNull() || size.isEmpty()) return out;
    // Opaque, so that drawing it is a plain copy of rows.
    QImage plain(size * ratio, QImage::Format_RGB32);
    // Filled with the stage's colour first, so transparent parts of the picture show the stage.
    plain.fill(out.stage);
    {
        QPainter painter(&plain);
        // Painted in device pixels, as the ratio is set only on the finished pixmaps: 300 by 200
        // points at ratio 2 is an image of 600 by 400. The aspect may be ignored because `size` is
        // already fitted, give or take rounding. The braces end the painter before the image is
        // copied.
        painter.drawImage(0, 0, picture.scaled(plain.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QImage dimmed = plain.copy();
    {
        QPainter painter(&dimmed);
        // Black at 0.55 leaves 45% of each channel: 200 becomes 90.
        painter.fillRect(dimmed.rect(), black(0.55));
    }
    out.plain = QPixmap::fromImage(std::move(plain));
    out.plain.setDevicePixelRatio(ratio);
    out.dimmed = QPixmap::fromImage(std::move(dimmed));
    out.dimmed.setDevicePixelRatio(ratio);
    return out;
}

void CropStage::modelChanged() {
    bool whole = false;
    if (editor_->display() != shown_) {
        shown_ = editor_->display();
        picture_ = ToolImages::toQImage(shown_);
        // The new picture may fit to the same size as the old one, so place needs this to notice
        // the change.
        backdropFor_ = {};
        whole = true;
    }
    // Comes before painting is requested, so the backdrop already matches the new picture and
    // size.
    place();
    showPlaceholder(bool(editor_->display()));
    // A drag step repaints only what it moved: where the inside changed and
    // the marks of the state before and after.
    const QRectF frame = fitted();
    // Without a display nothing is covered, and the first state with a picture repaints the whole
    // stage anyway.
    const Covered now = editor_->display() ? covered(*editor_, size()) : Covered{};
    // If the frame moved, every picture pixel moved with it and the difference of regions would
    // not be enough.
    if (whole || frame != insideFrame_) update();
    else update((inside_.xored(now.inside) + marks_ + now.marks) & rect());
    // Stored only after the comparison, as the old values are what the next repaint must erase.
    inside_ = now.inside;
    marks_ = now.marks;
    insideFrame_ = frame;
}

void CropStage::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!editor_->display() || picture_.isNull()) {
        painter.fillRect(rect(), toolStage());
        return;
    }
    // place remakes the backdrop when its colour differs from the current stage colour, so this
    // costs nothing on ordinary paints.
    if (backdrop_.stage != toolStage()) place(); // the colour scheme changed
    paint(painter, *editor_, size(), backdrop_, event->region());
}

namespace {

// Everything one state paints, worked out once per paint and drawn piece by piece.
struct Scene {
    Layout l;
    QRect picture;
    std::vector<QPointF> edge; // the outline's corners
    std::vector<QLineF> outline, thirds;
    std::vector<QPainterPath> handles;
    std::optional<QRectF> label;
    QString readout;
};

Scene sceneOf(const K::CropModel& model, QSizeF canvas, QSize backdrop) {
    Scene out;
    out.l = laidOut(model, canvas);
    out.picture = pictureRect(out.l.frame, backdrop);
    const QRectF& r = out.l.r;
    // Clockwise from the top left. The outline joins neighbours in this order, and the thirds take
    // 0 to 3 and 1 to 2 as opposite sides.
    out.edge = out.l.corners ? out.l.p : std::vector<QPointF>{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    for (std::size_t i = 0; i < 4; ++i) out.outline.emplace_back(out.edge[i], out.edge[(i + 1) % 4]);
    if (model.grid())
        for (const double t : {1.0 / 3, 2.0 / 3}) {
            // A point at fraction t between two corners: from x = 0 to x = 90, t = 1/3 gives 30.
            // Joining such points on opposite sides makes the thirds follow a slanted quad as
            // well.
            const auto along = [t](QPointF a, QPointF b) { return a + (b - a) * t; };
            out.thirds.emplace_back(along(out.edge[0], out.edge[3]), along(out.edge[1], out.edge[2]));
            out.thirds.emplace_back(along(out.edge[0], out.edge[1]), along(out.edge[3], out.edge[2]));
        }
    // Must be given the same box as in covered, or the capsule is drawn outside the repainted
    // marks.
    out.label = sizeLabel(model, out.l.corners ? out.l.shape.boundingRect() : r, canvas);
    if (out.label) out.readout = QString::fromStdString(model.readout());
    // A quad has round dots, which paintPiece draws straight from its corners, so no handles are
    // built.
    if (out.l.corners) return out;
    // A third of the shorter side at most, so that two corner handles and the middle one just fit:
    // on a side of 30 each is 10 long. From 54 points on, the length stays 18.
    const double L = std::min({r.width() / 3, r.height() / 3, 18.0});
    const auto handle = [&](QPointF a, QPointF b, std::optional<QPointF> c) {
        QPainterPath path(a);
        path.lineTo(b);
        if (c) path.lineTo(*c);
        out.handles.push_back(path);
    };
    // dx and dy are signs pointing into the rectangle; the path runs through the corner, so both
    // arms are stroked as one joined line.
    const auto angle = [&](QPointF corner, double dx, double dy) {
        handle({corner.x() + dx * L, corner.y()}, corner, QPointF(corner.x(), corner.y() + dy * L));
    };
    angle(r.topLeft(), 1, 1);
    angle(r.topRight(), -1, 1);
    angle(r.bottomRight(), -1, -1);
    angle(r.bottomLeft(), 1, -1);
    const QPointF mid = r.center();
    for (const double y : {r.top(), r.bottom()}) handle({mid.x() - L / 2, y}, {mid.x() + L / 2, y}, std::nullopt);
    for (const double x : {r.left(), r.right()}) handle({x, mid.y() - L / 2}, {x, mid.y() + L / 2}, std::nullopt);
    return out;
}

// The picture and the overlay within `piece` of the canvas.
void paintPiece(QPainter& painter, const Scene& scene, const CropStage::Backdrop& backdrop, const QRect& piece) {
    const Layout& l = scene.l;
    const QRect& picture = scene.picture;
    // Most of the pixels: copied from the dimmed and plain backdrops, never blended.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (l.corners) {
        // The whole picture dimmed first, then the plain one through the quad's clip; a slanted
        // edge cannot be split into rectangles as below.
        copy(painter, picture, picture, backdrop.dimmed, piece);
        painter.save();
        painter.setClipPath(l.shape, Qt::IntersectClip);
        copy(painter, picture, picture, backdrop.plain, piece);
        painter.restore();
    } else {
        // Limited to the picture, so no source pixels outside the pixmap are asked for.
        const QRect inside = snapped(l.r).intersected(picture);
        if (inside.isEmpty()) {
            copy(painter, picture, picture, backdrop.dimmed, piece);
        } else {
            const int right = picture.x() + picture.width(), bottom = picture.y() + picture.height();
            const int insideRight = inside.x() + inside.width(), insideBottom = inside.y() + inside.height();
            // The bands above and below take the picture's full width, those at the sides only the
            // inside's height, so no pixel is copied twice. For a picture from 0 to 100 and an
            // inside from 20 to 60, the side bands are 20 and 40 wide.
            copy(painter, QRect(picture.x(), picture.y(), picture.width(), inside.y() - picture.y()), picture,
                 backdrop.dimmed, piece);
            copy(painter, QRect(picture.x(), insideBottom, picture.width(), bottom - insideBottom), picture,
                 backdrop.dimmed, piece);
            copy(painter, QRect(picture.x(), inside.y(), inside.x() - picture.x(), inside.height()), picture,
                 backdrop.dimmed, piece);
            copy(painter, QRect(insideRight, inside.y(), right - insideRight, inside.height()), picture,
                 backdrop.dimmed, piece);
            copy(painter, inside, picture, backdrop.plain, piece);
        }
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Straight lines with square caps take the raster engine's line road, which
    // draws only the rows inside the clip; a path would be stroked whole.
    painter.setPen(QPen(white(0.95), 1.25, Qt::SolidLine, Qt::SquareCap));
    painter.drawLines(scene.outline.data(), int(scene.outline.size()));
    if (!scene.thirds.empty()) {
        painter.setPen(QPen(white(0.45), 0.75, Qt::SolidLine, Qt::SquareCap));
        painter.drawLines(scene.thirds.data(), int(scene.thirds.size()));
    }
    // A dot centred outside the piece can still reach into it; 12 covers its radius of 8 with room
    // to spare.
    const QRectF near = QRectF(piece).adjusted(-12, -12, 12, 12);
    if (l.corners) {
        painter.setPen(Qt::NoPen);
        for (const QPointF& c : l.p) {
            if (!near.contains(c)) continue;
            painter.setBrush(Qt::white);
            painter.drawEllipse(c, 8, 8);
            painter.setBrush(toolAccent());
            painter.drawEllipse(c, 4, 4);
        }
    } else {
        // Each handle stroked on its own, and only where the piece shows it.
        QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        // The pen reaches 2 points beyond the path. The margin also gives the straight handles an
        // area, since QRectF::intersects is false for a rectangle without height or width.
        for (const QPainterPath& path : scene.handles)
            if (path.boundingRect().adjusted(-3, -3, 3, 3).intersects(piece)) painter.strokePath(path, pen);
    }
    if (scene.label && scene.label->intersects(piece)) paintSizeLabel(painter, *scene.label, scene.readout);
}

} // namespace

void CropStage::paint(QPainter& painter, const K::CropModel& model, QSizeF canvas, const Backdrop& backdrop,
                      const QRegion& dirty) {
    // Built once for all pieces; backdrop.size must be the size the pixmaps were made for, as it
    // fixes the picture's rectangle.
    const Scene scene = sceneOf(model, canvas, backdrop.size);
    const QRect& picture = scene.picture;
    const QRegion around = QRegion(QRect(QPoint(0, 0), canvas.toSize())).subtracted(picture);
    // Qt's raster engine hands a fill or stroke of more than about a hundred rows
    // to its thread pool, which costs more than the work under load: the dirty
    // area is painted in bands of fewer rows, each on this thread.
    constexpr int band = 64;
    const QRect area = dirty.boundingRect();
    // QRect::bottom() is the last row itself, hence the + 1 below: 150 rows give bands of 64, 64
    // and 22. An empty region has its bottom above its top, so the loop does not run.
    for (int top = area.top(); top <= area.bottom(); top += band) {
        const QRegion rows =
            dirty.intersected(QRect(area.left(), top, area.width(), std::min(band, area.bottom() + 1 - top)));
        for (const QRect& piece : rows) {
            painter.save();
            // Lines and handles are drawn at full length in each piece they touch; the clip keeps
            // neighbouring pieces from blending the same antialiased pixels twice.
            painter.setClipRect(piece);
            for (const QRect& outside : around.intersected(piece)) painter.fillRect(outside, backdrop.stage);
            paintPiece(painter, scene, backdrop, piece);
            if (model.dial()) {
                const K::Point c = *model.dial();
                const double half = dialRadius + 35;
                if (QRectF(c.x - half, c.y - half, 2 * half, 2 * half).intersects(piece))
                    paintDial(painter, {c.x, c.y}, model.dialHover(), model.aspect());
            }
            painter.restore();
        }
    }
}

void CropStage::paintDial(QPainter& painter, QPointF centre, std::optional<int> hover, const K::CropAspect& current) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.66));
    const double disc = 2 * dialRadius + 66;
    painter.drawEllipse(centre, disc / 2, disc / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(0.18), 1));
    painter.drawEllipse(centre, 26 - 0.5, 26 - 0.5); // stroked inside its 52-point edge
    const auto& entries = K::cropDial();
    QFont bold, medium;
    bold.setPixelSize(12);
    bold.setWeight(QFont::Bold);
    medium.setPixelSize(12);
    medium.setWeight(QFont::Medium);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Steps of 45 degrees clockwise from the top: entry 0 is straight up, entry 2 to the
        // right. The circle has room for eight; a ninth would land on the first.
        const double a = double(i) * M_PI / 4;
        const QPointF at(centre.x() + dialRadius * std::sin(a), centre.y() - dialRadius * std::cos(a));
        const QRectF capsule(at.x() - 27, at.y() - 15, 54, 30);
        const bool hovered = hover && *hover == int(i);
        painter.setPen(Qt::NoPen);
        // Hover wins over the mark of the current aspect, which is just a brighter fill.
        painter.setBrush(hovered ? toolAccent() : white(entries[i] == current ? 0.22 : 0.08));
        painter.drawRoundedRect(capsule, 15, 15);
        painter.setFont(hovered ? bold : medium);
        painter.setPen(hovered ? QColor(Qt::white) : white(0.88));
        painter.drawText(capsule, Qt::AlignCenter, QString::fromStdString(entries[i].label()));
    }
    if (const auto glyph = IconTable::codepoint("aspectratio")) {
        // The glyph is made at the device's pixel ratio and drawn into 15 points, which keeps it
        // sharp on dense screens.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage mark = SymbolIcons::cachedImage(*glyph, white(0.8), 15, ratio);
        painter.drawImage(QRectF(centre.x() - 7.5, centre.y() - 7.5, 15, 15), mark);
    }
    painter.restore();
}

void CropStage::pressedAt(QPointF p) {
    const K::Point at{p.x(), p.y()};
    if (editor_->dial()) editor_->dialTrack(at);
    else editor_->dragChanged(at, at);
}

void CropStage::dragged(QPointF from, QPointF to) {
    const K::Point at{to.x(), to.y()};
    editor_->pointer = at;
    if (editor_->dial()) editor_->dialTrack(at);
    else editor_->dragChanged({from.x(), from.y()}, at);
}

void CropStage::hovered(QPointF p) { editor_->hover(K::Point{p.x(), p.y()}); }

void CropStage::released(QPointF, QPointF) {
    // The dial's choice is committed on release, not while tracking, and not while the stage is
    // inert.
    if (!inert() && editor_->dial()) editor_->commitDial();
    // Even while a save holds the canvas: a drag left behind would be replayed by the next press.
    editor_->drag.reset();
}

void CropStage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No further move event comes once the pointer is outside, so the hover has to be cleared
    // here.
    editor_->hover(std::nullopt);
}

} // namespace Kestrand
