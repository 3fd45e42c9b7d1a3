#pragma once
#include "KestCore/MenuKit/Editor/EditorRingLogic.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"

#include <QImage>

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace Kestrand {

// What the ring host drives on its canvas; the host's tests put a counting stand-in here.
class EditorRingCanvas {
public:
    virtual ~EditorRingCanvas() = default;
    virtual const KestCore::MenuKit::MenuLook& ringLook() const = 0;
    virtual void setRingLook(const KestCore::MenuKit::MenuLook& look) = 0;
    virtual const KestCore::MenuKit::MenuFaces& ringFaces() const = 0;
    virtual void setRingFaces(const KestCore::MenuKit::MenuFaces& faces) = 0;
    virtual KestCore::MenuKit::MenuFace ringFace() const = 0;
    // Turns to the other face; refused when it holds no slices.
    virtual void flipRing() = 0;
    virtual void setRingSummary(const std::string& summary) = 0;
};

// The menu editor's live ring: the cursor menu in editor mode over an EditorRingLogic, taking
// palette drags ("kestrand-slice:" and the action's id as plain text) and drawing what the
// gestures preview on top of the menu: the empty hint, the edit badge, the drag chip and the
// outline of the group a drop would enter.
class DonutEditorCanvas final : public MenuSurfaceView, public EditorRingCanvas {
    Q_OBJECT

public:
    DonutEditorCanvas(KestCore::MenuKit::MenuFaces faces, KestCore::MenuKit::MenuLook look, QWidget* parent = nullptr);

    KestCore::MenuKit::EditorRingLogic& logic();
    const KestCore::MenuKit::EditorRingLogic& logic() const;

    const KestCore::MenuKit::MenuLook& ringLook() const override;
    void setRingLook(const KestCore::MenuKit::MenuLook& look) override;
    const KestCore::MenuKit::MenuFaces& ringFaces() const override;
    void setRingFaces(const KestCore::MenuKit::MenuFaces& faces) override;
    KestCore::MenuKit::MenuFace ringFace() const override;
    void flipRing() override;
    void setRingSummary(const std::string& summary) override;

    // The hint's text, as drawn.
    static QString hintText();

protected:
    void paintMenu(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void paintHint(QPainter& painter);
    void paintBadge(QPainter& painter, KestCore::Point at);
    void paintChip(QPainter& painter);
    void paintGroupOutline(QPainter& painter);
    // A blurred disc or rounded box of this size, cached: the view is opaque, so its shadows are
    // drawn here whether or not a compositor runs.
    const QImage& shadow(QSizeF size, double radius, double blur, double alpha, double pixelRatio);

    std::map<std::tuple<int, int, int, int, int, int>, QImage> shadows_;
};

} // namespace Kestrand
