#pragma once
// The page editor's grid: one card per page of the editor's model, painted
// only where the viewport shows it, over PageGridLayout. A click hands the
// card's page to the editor's click rules. Main thread only.
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"
#include "KestCore/ToolKit/PdfPages/PageGridLayout.hpp"

#include <QAbstractScrollArea>
#include <QFont>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <optional>
#include <unordered_map>

namespace Kestrand {

class PageGridView : public QAbstractScrollArea {
public:
    explicit PageGridView(std::shared_ptr<KestCore::PDFPagesEditor> editor, QWidget* parent = nullptr);

    // The layout of the cards at the viewport's width now.
    KestCore::PageGridLayout layout() const;
    // The card's frame in viewport coordinates.
    QRectF cardRect(int index) const;
    // A drag of page cards carries this and the page's id, upper-case.
    static constexpr const char* dragPrefix = "kestrand-page:";
    // Reads the editor again: after each change.
    void refresh();
    const std::shared_ptr<KestCore::PDFPagesEditor>& editor() const { return editor_; }
    // The card's "from another file" badge in viewport coordinates; nothing without one.
    std::optional<QRectF> originBadgeRect(int index) const;
    // The tooltip at a viewport point: the origin badge's file; empty elsewhere.
    QString toolTipAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    static constexpr qreal badgeSide = 9, captionSpacing = 4;
    // The page's shadow: black at 20 %, radius 3, 1 point down.
    static constexpr qreal shadowRadius = 3, shadowDown = 1, shadowAlpha = 0.2;
    static constexpr int shadowPad = 2 * int(shadowRadius);
    static constexpr std::size_t maxShadows = 256;
    // Where a card's caption puts its number and badges, in content coordinates.
    struct Caption {
        bool selected = false;
        QString number;
        QFont font;
        QRectF numberAt;
        std::optional<QRectF> origin, turned;
    };
    Caption caption(const KestCore::PageGridLayout& grid, int index) const;
    const QPixmap& badge(bool origin) const;
    const QImage& shadowFor(QSize device) const;
    void drawShadow(QPainter& painter, const QRectF& picture) const;

    void updateRange();
    qreal captionHeight() const;

    std::optional<int> cardAt(QPointF point) const;

    std::shared_ptr<KestCore::PDFPagesEditor> editor_;
    // The card a press began on and where, until it is a click or a drag.
    std::optional<int> pressed_;
    QPointF pressedAt_;
    // Made once per pixel ratio, and the shadows once per drawn size in device pixels.
    mutable qreal badgeRatio_ = 0, shadowRatio_ = 0;
    mutable QPixmap originBadge_, turnBadge_;
    mutable std::unordered_map<quint64, QImage> shadows_;
};

} // namespace Kestrand
