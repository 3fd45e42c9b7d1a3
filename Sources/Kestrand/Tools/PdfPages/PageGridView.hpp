#pragma once
// The page editor's grid: one card per page of the editor's model, painted
// only where the viewport shows it, over PageGridLayout. A click hands the
// card's page to the editor's click rules. Main thread only.
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"
#include "KestCore/ToolKit/PdfPages/PageGridLayout.hpp"

#include <QAbstractScrollArea>

#include <memory>
#include <optional>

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

private:
    void updateRange();
    qreal captionHeight() const;

    std::optional<int> cardAt(QPointF point) const;

    std::shared_ptr<KestCore::PDFPagesEditor> editor_;
    // The card a press began on and where, until it is a click or a drag.
    std::optional<int> pressed_;
    QPointF pressedAt_;
};

} // namespace Kestrand
