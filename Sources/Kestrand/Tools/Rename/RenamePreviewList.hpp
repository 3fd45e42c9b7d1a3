#pragma once
// The rename preview's rows in a list view that paints only the rows in sight,
// so a batch of thousands of files costs no widgets; each row reads to
// assistive technology as one item.
#include "KestCore/ToolKit/Rename/RenamePreview.hpp"

#include <QListView>

#include <vector>

namespace Kestrand {

class RenamePreviewList : public QListView {
public:
    static constexpr int rowHeight = 62;
    static constexpr int margin = 16;

    explicit RenamePreviewList(QWidget* parent = nullptr);
    void setRows(std::vector<KestCore::RenamePreviewRow> rows);
    const std::vector<KestCore::RenamePreviewRow>& rows() const;

private:
    class Model;
    class Painter;
    Model* model_;
};

} // namespace Kestrand
