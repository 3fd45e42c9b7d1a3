#pragma once
// The rename preview's rows, painted only where they show, so a batch of
// thousands of files costs no widgets.
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"

#include <QAbstractScrollArea>

#include <vector>

namespace Kestrand {

class RenamePreviewList : public QAbstractScrollArea {
public:
    static constexpr int rowHeight = 62;
    static constexpr int margin = 16;

    explicit RenamePreviewList(QWidget* parent = nullptr);
    void setRows(std::vector<KestCore::RenamePreviewRow> rows);
    const std::vector<KestCore::RenamePreviewRow>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateBar();
    std::vector<KestCore::RenamePreviewRow> rows_;
};

} // namespace Kestrand
