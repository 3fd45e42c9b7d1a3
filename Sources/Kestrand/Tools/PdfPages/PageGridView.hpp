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
    const QPixmap& pictureFor(const KestCore::PdfPageRef& page, const KestCore::ToolImage& image, int turn,
                              QSizeF box) const;
    void trimPictures() const;
    struct PictureKey {
        KestCore::PdfPageRef page;
        int turn = 0;
        QSize device;
        bool operator==(const PictureKey& other) const {
            return page == other.page && turn == other.turn && device == other.device;
        }
    };
    struct PictureHash {
        std::size_t operator()(const PictureKey& key) const {
            return std::hash<KestCore::PdfPageRef>()(key.page) ^ (std::size_t(key.turn) << 1) ^
                   (std::size_t(key.device.width()) << 12) ^ (std::size_t(key.device.height()) << 24);
        }
    };
    struct Picture {
        QPixmap picture;
        std::uint64_t frame = 0;
    };
    static constexpr qint64 pictureBudget = 96LL << 20;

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
    // The thumbnails as shown: scaled and turned for their box, kept by page.
    mutable std::unordered_map<PictureKey, Picture, PictureHash> pictures_;
    mutable qint64 pictureBytes_ = 0;
    mutable std::uint64_t paints_ = 0;
    double picturesSize_ = 0;
};

} // namespace Kestrand
