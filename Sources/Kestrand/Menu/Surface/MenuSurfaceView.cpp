/*
 * Turns Qt's widget events into calls on the menu state, and lets the state drive the widget back
 * through a small host object. Pointer, wheel, key and drag input is converted to the state's
 * coordinates and codes; through the host the state asks for redraws, starts or stops the frame
 * timer and sets tooltips. Each timer tick goes to the state, which holds the menu's data.
 * Painting goes through one hook that uses a custom painter when one is set, else a glass
 * gathering pass followed by the drawing pass. Once dismissed, the widget hands no more input to
 * the state and waits for the event loop to delete it.
 */
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Kestrand/Menu/Surface/MenuAccessible.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/Platform/MacKeyCodes.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace Kestrand {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// View coordinates, as the state takes them.
Point viewPoint(const QPointF& p) { return {p.x(), p.y()}; }

} // namespace

class MenuSurfaceView::Host final : public MenuSurfaceHost {
public:
    explicit Host(MenuSurfaceView& view) : view_(view) {}

    void requestRedraw() override { view_.update(); }
    void setToolTip(const std::string& text) override { view_.showToolTip(QString::fromStdString(text)); }
    void clearToolTip() override { view_.showToolTip({}); }
    // The dismissed check keeps a late request from restarting the clock that dismiss() stopped.
    // The isActive() check matters because QTimer::start() on a running timer begins its interval
    // again, so repeated requests would push the next tick back.
    void startFrames() override {
        if (!view_.dismissed_ && !view_.frames_.isActive()) view_.frames_.start();
    }
    void stopFrames() override { view_.frames_.stop(); }
    void beep() override { QApplication::beep(); }
    void layoutChanged() override {
        announceMenuLayoutChanged(&view_);
        view_.layoutChanged();
    }
    Size viewSize() const override { return {double(view_.width()), double(view_.height())}; }
    // The look may fix the scheme whatever the desktop says.
    bool isDark() const override {
        const auto fixed = ColorScheme::lookScheme(view_.state_->look().appearance);
        return fixed.value_or(ColorScheme::system()) == ColorScheme::Scheme::dark;
    }
    // Looked up when the view shows, not per frame: the desktop's setting is read from files.
    bool systemReducesMotion() const override { return view_.reducesMotion_; }

private:
    MenuSurfaceView& view_;
};

// The field types follow the state's own through decltype. dismiss() fills this aggregate by
// position, so the order of the fields must match the order of the moves there.
struct MenuSurfaceView::Retired {
    decltype(State::onChoose) onChoose;
    decltype(State::onCancel) onCancel;
    decltype(State::onEdit) onEdit;
    decltype(State::onOpenResult) onOpenResult;
    decltype(State::onFinished) onFinished;
    decltype(State::onHandOff) onHandOff;
    decltype(State::onFlip) onFlip;
    decltype(State::onHover) onHover;
    MenuPainter painter;
};

// The host keeps only a reference to the view, so it can be made before the view is complete. It
// is declared before state_ and therefore destroyed after it.
MenuSurfaceView::MenuSurfaceView(std::unique_ptr<State> state, QWidget* parent)
    : QWidget(parent), host_(std::make_unique<Host>(*this)), state_(std::move(state)) {
    installMenuAccessibility();
    reducesMotion_ = ColorScheme::reducesMotion();
    state_->setHost(host_.get());
    frames_.setTimerType(Qt::PreciseTimer);
    // An interval of 8 ms gives at most 1000 / 8 = 125 ticks a second.
    frames_.setInterval(std::chrono::milliseconds(8));
    connect(&frames_, &QTimer::timeout, this, [this] { state_->tick(); });
    // The QPointer turns null when the widget is destroyed, so a scheme change reported after that
    // does nothing.
    QPointer<MenuSurfaceView> self(this);
    schemeListener_ = ColorScheme::listen([self] {
        if (self) self->update();
    });
    resize(400, 400);
    applyMode();
}

MenuSurfaceView::MenuSurfaceView(CursorLayout layout, MenuFaces faces, MenuLook look, std::string summary,
                                 State::Mode mode, QWidget* parent)
    : MenuSurfaceView(std::make_unique<State>(layout, std::move(faces), std::move(look), std::move(summary), mode,
                                              std::make_shared<MenuFontMeasurer>()),
                      parent) {}

// The members are still alive in this body and go after it. Stopping the clock and detaching the
// host first keeps the state from calling into a view that is half destroyed.
MenuSurfaceView::~MenuSurfaceView() {
    frames_.stop();
    state_->setHost(nullptr);
}

// Runs once, from the constructor, so these settings reflect the mode the state had then. Without
// mouse tracking Qt reports moves only while a button is held.
void MenuSurfaceView::applyMode() {
    const auto mode = state_->mode();
    setFocusPolicy(State::acceptsFocus(mode) ? Qt::StrongFocus : Qt::NoFocus);
    setMouseTracking(State::tracksPointer(mode));
    setAcceptDrops(State::acceptsDrops(mode));
}

void MenuSurfaceView::setMenuPainter(MenuPainter painter) {
    painter_ = std::move(painter);
    update();
}

void MenuSurfaceView::dismiss() {
    if (dismissed_) return;
    // Set before hide(), so whatever hiding sets off, such as a host call to start frames, already
    // finds the view dismissed.
    dismissed_ = true;
    frames_.stop();
    hide();
    // Moved, not cleared: the callback that called us may still be on the stack.
    retired_ = std::make_unique<Retired>(
        Retired{std::move(state_->onChoose), std::move(state_->onCancel), std::move(state_->onEdit),
                std::move(state_->onOpenResult), std::move(state_->onFinished), std::move(state_->onHandOff),
                std::move(state_->onFlip), std::move(state_->onHover), std::move(painter_)});
    // A moved-from std::function may still hold something, so each one is emptied explicitly.
    state_->onChoose = nullptr;
    state_->onCancel = nullptr;
    state_->onEdit = nullptr;
    state_->onOpenResult = nullptr;
    state_->onFinished = nullptr;
    state_->onHandOff = nullptr;
    state_->onFlip = nullptr;
    state_->onHover = nullptr;
    painter_ = nullptr;
    deleteLater();
}

// Setting the property alone does not change a tip already on the screen, so a visible one is
// shown again with the new text at the pointer. When none is visible, Qt's usual delay applies.
void MenuSurfaceView::showToolTip(const QString& text) {
    setToolTip(text);
    if (text.isEmpty()) QToolTip::hideText();
    else if (QToolTip::isVisible()) QToolTip::showText(QCursor::pos(), text, this);
}

void MenuSurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMenu(painter);
}

void MenuSurfaceView::paintMenu(QPainter& painter) {
    if (painter_) painter_(painter, *state_);
    else {
        // Without a glass host (the usual case here) this is one pass that paints every pane.
        const MenuDrawing::FrameSettings settings{presentGlass, false};
        // Must come before drawFrame(), which can reuse the time this pass keeps, so that glass
        // and ink show the same moment.
        MenuDrawing::collectGlass(*state_, settings);
        MenuDrawing::drawFrame(painter, *state_, settings);
    }
}

void MenuSurfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    state_->accessibilityCacheValid = false;
    update();
}

void MenuSurfaceView::showEvent(QShowEvent* event) {
    reducesMotion_ = ColorScheme::reducesMotion();
    QWidget::showEvent(event);
}

// Runs for any hide, not only the one in dismiss(), so the clock does not tick for an invisible
// menu.
void MenuSurfaceView::hideEvent(QHideEvent* event) {
    state_->stopAnimating();
    frames_.stop();
    QWidget::hideEvent(event);
}

void MenuSurfaceView::mouseMoveEvent(QMouseEvent* event) {
    if (!dismissed_) state_->mouseMoved(viewPoint(event->position()));
}

void MenuSurfaceView::leaveEvent(QEvent* event) {
    if (!dismissed_) state_->pointerExited();
    QWidget::leaveEvent(event);
}

// A press only takes the focus; the click itself is acted on at release. Accepting the press makes
// Qt send the matching release here, even when the pointer has left the widget.
void MenuSurfaceView::mousePressEvent(QMouseEvent* event) {
    if (!dismissed_ && event->button() == Qt::LeftButton && State::focusesOnPress(state_->mode()))
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

void MenuSurfaceView::mouseReleaseEvent(QMouseEvent* event) {
    if (dismissed_) return;
    const Point at = viewPoint(event->position());
    // Either call may run a callback that dismisses the view. Deletion is deferred to the event
    // loop, so the rest of this handler still has a live object.
    if (event->button() == Qt::LeftButton) state_->mouseUp(at);
    else if (event->button() == Qt::RightButton) state_->secondaryClick(at);
    event->accept();
}

void MenuSurfaceView::wheelEvent(QWheelEvent* event) {
    if (dismissed_) return QWidget::wheelEvent(event);
    // Touchpads report pixels; a wheel reports notches of 120.
    const QPointF d =
        !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    // An unused scroll goes to the base class, which ignores it so that the parent widget gets it.
    if (state_->scrollWheel(d.x(), d.y(), event->phase() == Qt::ScrollMomentum)) event->accept();
    else QWidget::wheelEvent(event);
}

// A key without a Mac code, or one the state does not use, takes the base class's path and can
// reach the parent.
void MenuSurfaceView::keyPressEvent(QKeyEvent* event) {
    if (!dismissed_)
        if (auto code = MacKeyCodes::fromQtKey(event->key()); code && state_->handleKey(*code)) return event->accept();
    QWidget::keyPressEvent(event);
}

// Tab is the default flip key: Qt would move the focus on with it before keyPressEvent.
bool MenuSurfaceView::focusNextPrevChild(bool) { return false; }

// Qt sends no more moves after a refused enter, so the enter is always taken and every
// position is answered in dragMoveEvent.
void MenuSurfaceView::dragEnterEvent(QDragEnterEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void MenuSurfaceView::dragMoveEvent(QDragMoveEvent* event) {
    const bool usable = !dropFilter || (event->mimeData() && dropFilter(*event->mimeData()));
    // The state hears of the move before the filter's answer counts, so it follows the pointer
    // even over data that will be refused.
    if (!dismissed_ && state_->dragMoved(viewPoint(event->position())) && usable) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MenuSurfaceView::dropEvent(QDropEvent* event) {
    if (dismissed_ || (dropFilter && (!event->mimeData() || !dropFilter(*event->mimeData())))) return event->ignore();
    MenuDrop drop;
    const QMimeData* data = event->mimeData();
    // Only local files become paths. Other links remain reachable through the copied data below.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) drop.paths.push_back(url.toLocalFile().toStdString());
    // The source's data lives only as long as the drop; owners that keep it get a copy.
    auto copy = std::make_shared<QMimeData>();
    // QMimeData cannot be copied as an object, so its formats are copied one by one.
    for (const QString& format : data->formats()) copy->setData(format, data->data(format));
    drop.native = std::move(copy);
    const auto result = state_->drop(viewPoint(event->position()), std::move(drop));
    KestCore::InteractionLog::event([&] { return result.trace(); });
    if (result.accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace Kestrand
