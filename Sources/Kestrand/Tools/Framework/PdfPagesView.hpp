#pragma once
// A PDF's pages one under another in a scrolling column, fitted to the pane's
// width whenever that changes (a zoom stays a share of the fitted width); the
// same document shown again keeps the user's zoom and scroll. Pages are drawn on a worker (the document is used
// by one thread at a time: the view hands it over and waits for it back).
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"

#include <QImage>
#include <QScrollArea>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace Kestrand {

class PdfPagesView : public QScrollArea {
public:
    using Document = std::shared_ptr<const KestCore::PdfModule::PdfPreview>;
    static constexpr int pageGap = 12, sideMargin = 16;

    explicit PdfPagesView(QWidget* parent = nullptr);
    ~PdfPagesView() override;
    // Nothing happens for the document already shown.
    void setDocument(Document document);
    const Document& document() const { return document_; }
    // 1 is the fitted width.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    int pagesDrawn() const { return int(pages_.size()); }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The page width that fills the pane, room left for the vertical scroll bar.
    int fitWidth() const;
    void draw();
    void clearPages();
    void drawn(std::uint64_t ticket, std::vector<QImage> pages);

    Document document_;
    double zoom_ = 1;
    int fittedWidth_ = 0;
    std::uint64_t ticket_ = 0;
    bool drawing_ = false, again_ = false;
    std::vector<QImage> pages_;
    QWidget* column_;
    QVBoxLayout* layout_;
};

} // namespace Kestrand
