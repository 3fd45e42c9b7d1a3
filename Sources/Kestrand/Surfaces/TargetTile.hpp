#pragma once
// The drop tile of the fixed surfaces: takes file drags against its own outline, tells its owner
// when it becomes the drop target, fires a dwell once while a drag rests on it, and is a button
// for screen readers.
#include "KestCore/Desk/TargetTileLogic.hpp"

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <functional>

class QMimeData;

namespace Kestrand {

class TargetTile final : public QWidget {
    Q_OBJECT
public:
    using Files = KestCore::TargetTileLogic::Files;

    // What the owner gives the tile on every update.
    struct Values {
        QString title;
        QString detail; // the tooltip; the title when empty
        bool hexagon = false;
        bool island = false; // only the outline and the drag: the island paints behind it
        QColor color;        // the fill while a valid drag is over the tile
        std::function<bool(const Files&)> validate = [](const Files& files) { return !files.empty(); };
        std::function<void(const Files&)> execute = [](const Files&) {};
        std::function<void()> clicked;
        std::function<void()> dwell;
        double dwellDelay = 0.55;
        std::function<void(bool)> targeting;
    };

    explicit TargetTile(QWidget* parent = nullptr);
    ~TargetTile() override;

    void apply(const Values& values);

    const QString& title() const { return title_; }
    const QColor& tint() const { return tint_; }
    bool over() const { return logic_.over(); }
    bool hasClicked() const { return static_cast<bool>(logic_.clicked); }
    // An accessible press or a click: whether anything ran.
    bool press() { return logic_.press(); }
    QPainterPath outlinePath() const;

    // The local files a drag carries; links and other URLs are left out.
    static Files localFiles(const QMimeData* data);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    KestCore::TargetTileLogic logic_;
    QString title_;
    QColor tint_;
    Files dragFiles_; // of the drag now over the tile
};

// Makes tiles answer screen readers as buttons; the first tile installs it.
void installTargetTileAccessibility();

} // namespace Kestrand
