#pragma once
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Glass/MenuGlassSurface.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;
class QPainter;

namespace Kestrand {

// The widget that shows a ring or tile cursor menu. Every rule lives in the state it owns; the
// widget turns Qt's events into the state's operations, runs its frame clock and paints.
//
// Owners close it with dismiss(), also from inside its own callbacks (Escape, onFinished): the
// view is never deleted while one of its handlers runs.
class MenuSurfaceView : public QWidget, public MenuGlass::MenuGlassSurface {
    Q_OBJECT

public:
    using State = KestCore::MenuKit::MenuSurfaceState;

    // The state's host is this view from here on.
    explicit MenuSurfaceView(std::unique_ptr<State> state, QWidget* parent = nullptr);
    MenuSurfaceView(KestCore::MenuKit::CursorLayout layout, KestCore::MenuKit::MenuFaces faces,
                    KestCore::MenuKit::MenuLook look, std::string summary, State::Mode mode, QWidget* parent = nullptr);
    ~MenuSurfaceView() override;

    State& state() { return *state_; }
    const State& state() const { return *state_; }

    // Draws one frame in view coordinates in place of the menu's own drawing.
    using MenuPainter = std::function<void(QPainter&, State&)>;
    void setMenuPainter(MenuPainter painter);

    // Hides the view, stops its frames, drops the state's callbacks and deletes the view once
    // the event loop turns. Safe to call from any of the state's callbacks, more than once.
    void dismiss();
    bool isDismissed() const { return dismissed_; }

    // Which drags an entry answers "copy"; unset, every drag. A source told "copy" believes
    // its data taken, so data no drop could use is refused before the drop.
    std::function<bool(const QMimeData&)> dropFilter;

    // Whether the frame clock runs (tests: an idle menu costs nothing).
    bool framesRunning() const { return frames_.isActive(); }

protected:
    // The one painting hook; the base calls the menu painter or draws outlines.
    virtual void paintMenu(QPainter& painter);
    // The scene's elements moved or changed (screen readers listen here).
    virtual void layoutChanged() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class Host;
    void applyMode();
    void showToolTip(const QString& text);

    std::unique_ptr<Host> host_;
    std::unique_ptr<State> state_;
    MenuPainter painter_;
    QTimer frames_;
    bool dismissed_ = false;
    bool reducesMotion_ = false;
    std::shared_ptr<void> schemeListener_;
    // Callbacks taken from the state by dismiss(); one of them may be running at that moment,
    // so they are destroyed with the view, not there.
    struct Retired;
    std::unique_ptr<Retired> retired_;
};

} // namespace Kestrand
