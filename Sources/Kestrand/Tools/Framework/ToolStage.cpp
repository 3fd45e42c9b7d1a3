#include "Kestrand/Tools/Framework/ToolStage.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;

ToolStage::ToolStage(const char* nameKey, double inset, QWidget* parent)
    : QWidget(parent), nameKey_(nameKey), inset_(inset) {
    // A click on the picture takes the focus out of the inspector, so the keys reach the tool.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    repaintOnSchemeChange(*this);
}

ToolStage::~ToolStage() {
    if (followed_) followed_->unsubscribe(token_);
}

void ToolStage::follow(std::shared_ptr<K::Observable> model) {
    // Named once the stage is whole: a name's notice makes the stage's accessible interface,
    // which is the tool's own only from then on.
    const auto sayName = [this] { setAccessibleName(QString::fromStdString(K::L10n::t(nameKey_))); };
    sayName();
    onLanguageChange(this, sayName);
    followed_ = std::move(model);
    token_ = followed_->subscribe([this] { modelChanged(); });
    modelChanged();
}

QRectF ToolStage::fitted() const {
    const K::Rect f = K::toolFit(pictureSize(), {double(width()), double(height())}, inset_);
    return {f.minX(), f.minY(), f.width(), f.height()};
}

void ToolStage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ToolStage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

void ToolStage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || inert_ || !canPress()) return;
    pressed_ = event->position();
    pressedAt(*pressed_);
}

void ToolStage::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton) && !inert_) return dragged(*pressed_, event->position());
    hovered(event->position());
}

void ToolStage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    const QPointF from = *pressed_;
    pressed_.reset();
    released(from, event->position());
}

bool ToolPictureStage::showPicture(const K::ToolImage& image) {
    if (image == shown_) return false;
    // A new picture of the same size keeps the fitted size: only the pixmap is made again.
    shown_ = image;
    picture_ = ToolImages::toQImage(shown_);
    scaled_.reset();
    return true;
}

void ToolPictureStage::fitPicture() {
    const QRectF f = fitted();
    const QSize target(std::max(1, int(std::lround(f.width()))), std::max(1, int(std::lround(f.height()))));
    scaled_.fit(picture_, target, devicePixelRatioF());
}

bool ToolPictureStage::paintPicture(QPainter& painter) const {
    painter.fillRect(rect(), toolStage());
    if (!shown_ || scaled_.isNull()) return false;
    // The stage is opaque, so the shadow is always drawn, compositor or not.
    scaled_.paint(painter, fitted().topLeft());
    return true;
}

} // namespace Kestrand
