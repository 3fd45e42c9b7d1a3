#include "Kestrand/Tools/Crop/CropStage.hpp"

#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

QPointF onCanvas(const K::Point& p, const QRectF& frame, double s) {
    return {frame.left() + p.x * s, frame.top() + p.y * s};
}

QFont labelFont() {
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The readout in a dark capsule under `shape`, kept 8 points above the canvas bottom.
void paintSizeLabel(QPainter& painter, const K::CropModel& model, const QRectF& shape, QSizeF canvas) {
    if (shape.width() <= CropStage::labelMinimumWidth) return;
    const QFont font = labelFont();
    const QString text = QString::fromStdString(model.readout());
    const QFontMetricsF metrics(font);
    const double tw = std::min(fixedDigitsWidth(text, font), 300.0);
    const double th = std::min(metrics.height(), 30.0);
    const QRectF capsule(shape.center().x() - tw / 2 - 9, std::min(canvas.height() - th - 14, shape.bottom() + 10),
                         tw + 18, th + 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(black(0.62));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const double baseline = capsule.center().y() - metrics.height() / 2 + metrics.ascent();
    drawFixedDigits(painter, {capsule.center().x() - tw / 2, baseline}, text, font, Qt::white);
}

} // namespace

CropStage::CropStage(std::shared_ptr<K::CropModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
    setMouseTracking(true);
    // A click on the picture takes the focus out of the inspector's fields, so the keys reach the tool.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QString::fromStdString(K::L10n::t("tool.crop.stage")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    repaintOnSchemeChange(*this);
    token_ = model_->subscribe([this] { modelChanged(); });
    modelChanged();
}

CropStage::~CropStage() { model_->unsubscribe(token_); }

QRectF CropStage::fitted() const {
    const K::Rect f = K::toolFit(model_->size(), {double(width()), double(height())}, inset);
    return {f.minX(), f.minY(), f.width(), f.height()};
}

void CropStage::place() {
    const QRectF f = fitted();
    model_->frame = K::Rect(f.x(), f.y(), f.width(), f.height());
    const QSize target(std::max(1, int(std::lround(f.width()))), std::max(1, int(std::lround(f.height()))));
    if (picture_.isNull()) {
        scaled_ = {};
        scaledFor_ = {};
    } else if (target != scaledFor_) {
        const qreal ratio = devicePixelRatioF();
        scaled_ = QPixmap::fromImage(
            picture_.scaled(target * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        scaled_.setDevicePixelRatio(ratio);
        scaledFor_ = target;
    }
}

void CropStage::modelChanged() {
    if (model_->display() != shown_) {
        shown_ = model_->display();
        picture_ = ToolImages::toQImage(shown_);
        scaledFor_ = {};
    }
    place();
    showPlaceholder();
    update();
}

void CropStage::showPlaceholder() {
    const int state = model_->display() ? 0 : model_->loading() ? 1 : 2;
    const auto title = state == 2 ? model_->error() : std::nullopt;
    if (state == placeholderState_ && title == placeholderTitle_) return;
    placeholderState_ = state;
    placeholderTitle_ = title;
    delete placeholder_;
    placeholder_ = nullptr;
    if (state == 0) return;
    placeholder_ = state == 1
                       ? new ToolPlaceholder("photo", K::L10n::t("tool.crop.opening"), {}, true, this)
                       : new ToolPlaceholder("exclamationmark.triangle",
                                             title.value_or(K::L10n::t("tool.crop.cannotOpen")), {}, false, this);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(placeholder_);
    placeholder_->show();
}

void CropStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CropStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

void CropStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toolStage());
    if (!model_->display() || scaled_.isNull()) return;
    const QRectF f = fitted();
    painter.drawPixmap(f.topLeft(), scaled_);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlay(painter, *model_, size());
    if (model_->dial()) {
        const K::Point c = *model_->dial();
        paintDial(painter, {c.x, c.y}, model_->dialHover(), model_->aspect());
    }
}

void CropStage::paintOverlay(QPainter& painter, const K::CropModel& model, QSizeF canvas) {
    const K::Size size = model.size();
    const QRectF frame = [&] {
        const K::Rect f = K::toolFit(size, {canvas.width(), canvas.height()}, inset);
        return QRectF(f.minX(), f.minY(), f.width(), f.height());
    }();
    const double s = size.width > 0 ? frame.width() / size.width : 1;
    const bool corners = model.perspective() && model.quad().size() == 4;

    QPainterPath shape;
    std::vector<QPointF> p;
    QRectF r;
    if (corners) {
        for (const K::Point& q : model.quad()) p.push_back(onCanvas(q, frame, s));
        shape.moveTo(p[0]);
        for (int i = 1; i < 4; ++i) shape.lineTo(p[std::size_t(i)]);
        shape.closeSubpath();
    } else {
        const K::Rect& c = model.rect();
        r = QRectF(frame.left() + c.minX() * s, frame.top() + c.minY() * s, c.width() * s, c.height() * s);
        shape.addRect(r);
    }

    // The dimming is most of the pixels: filled without antialiasing (the outline covers the
    // edge), as four bands in rectangle mode.
    const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (corners) {
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(frame);
        dim.addPath(shape);
        painter.fillPath(dim, black(0.55));
    } else {
        const QRectF inside = r.intersected(frame);
        const QColor shade = black(0.55);
        if (inside.isEmpty()) {
            painter.fillRect(frame, shade);
        } else {
            painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), inside.top() - frame.top()), shade);
            painter.fillRect(QRectF(frame.left(), inside.bottom(), frame.width(), frame.bottom() - inside.bottom()),
                             shade);
            painter.fillRect(QRectF(frame.left(), inside.top(), inside.left() - frame.left(), inside.height()), shade);
            painter.fillRect(QRectF(inside.right(), inside.top(), frame.right() - inside.right(), inside.height()),
                             shade);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setPen(Qt::NoPen);
    painter.strokePath(shape, QPen(white(0.95), 1.25));

    const QPen thirds(white(0.45), 0.75);
    if (corners) {
        if (model.grid()) {
            const auto along = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
            for (const double t : {1.0 / 3, 2.0 / 3}) {
                QPainterPath lines;
                lines.moveTo(along(p[0], p[3], t));
                lines.lineTo(along(p[1], p[2], t));
                lines.moveTo(along(p[0], p[1], t));
                lines.lineTo(along(p[3], p[2], t));
                painter.strokePath(lines, thirds);
            }
        }
        for (const QPointF& c : p) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(c, 8, 8);
            painter.setBrush(toolAccent());
            painter.drawEllipse(c, 4, 4);
        }
        paintSizeLabel(painter, model, shape.boundingRect(), canvas);
        return;
    }

    if (model.grid()) {
        QPainterPath lines;
        for (const double t : {1.0 / 3, 2.0 / 3}) {
            lines.moveTo(r.left() + r.width() * t, r.top());
            lines.lineTo(r.left() + r.width() * t, r.bottom());
            lines.moveTo(r.left(), r.top() + r.height() * t);
            lines.lineTo(r.right(), r.top() + r.height() * t);
        }
        painter.strokePath(lines, thirds);
    }
    const double L = std::min({r.width() / 3, r.height() / 3, 18.0});
    QPainterPath handles;
    const auto angle = [&](QPointF corner, double dx, double dy) {
        handles.moveTo(corner.x() + dx * L, corner.y());
        handles.lineTo(corner);
        handles.lineTo(corner.x(), corner.y() + dy * L);
    };
    angle(r.topLeft(), 1, 1);
    angle(r.topRight(), -1, 1);
    angle(r.bottomRight(), -1, -1);
    angle(r.bottomLeft(), 1, -1);
    const QPointF mid = r.center();
    for (const double y : {r.top(), r.bottom()}) {
        handles.moveTo(mid.x() - L / 2, y);
        handles.lineTo(mid.x() + L / 2, y);
    }
    for (const double x : {r.left(), r.right()}) {
        handles.moveTo(x, mid.y() - L / 2);
        handles.lineTo(x, mid.y() + L / 2);
    }
    QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(handles, pen);
    paintSizeLabel(painter, model, r, canvas);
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
        const double a = double(i) * M_PI / 4;
        const QPointF at(centre.x() + dialRadius * std::sin(a), centre.y() - dialRadius * std::cos(a));
        const QRectF capsule(at.x() - 27, at.y() - 15, 54, 30);
        const bool hovered = hover && *hover == int(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovered ? toolAccent() : white(entries[i] == current ? 0.22 : 0.08));
        painter.drawRoundedRect(capsule, 15, 15);
        painter.setFont(hovered ? bold : medium);
        painter.setPen(hovered ? QColor(Qt::white) : white(0.88));
        painter.drawText(capsule, Qt::AlignCenter, QString::fromStdString(entries[i].label()));
    }
    if (const auto glyph = IconTable::codepoint("aspectratio")) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage mark = SymbolIcons::cachedImage(*glyph, white(0.8), 15, ratio);
        painter.drawImage(QRectF(centre.x() - 7.5, centre.y() - 7.5, 15, 15), mark);
    }
    painter.restore();
}

void CropStage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inert_ || !model_->display()) return;
    pressed_ = event->position();
    const K::Point at{pressed_->x(), pressed_->y()};
    if (model_->dial()) model_->dialTrack(at);
    else model_->dragChanged(at, at);
}

void CropStage::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    const K::Point at{p.x(), p.y()};
    if (pressed_ && (event->buttons() & Qt::LeftButton) && !inert_) {
        model_->pointer = at;
        if (model_->dial()) model_->dialTrack(at);
        else model_->dragChanged({pressed_->x(), pressed_->y()}, at);
        return;
    }
    model_->hover(at);
}

void CropStage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_.reset();
    if (inert_) return;
    if (model_->dial()) model_->commitDial();
    model_->drag.reset();
}

void CropStage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    model_->hover(std::nullopt);
}

} // namespace Kestrand
