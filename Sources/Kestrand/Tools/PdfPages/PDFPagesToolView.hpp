#pragma once
// The PDF page editor window: the header with the file, the page turns,
// delete and history; the page grid; the batch footer whose primary action
// saves every page, in order, as a copy beside the file and moves on.
// Everything it shows lives in the editor. Main thread only.
#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"

#include <QWidget>

#include <memory>

class QLabel;

namespace KestCore {
class ToolContext;
}

namespace Kestrand {

class PageGridView;
class ToolBatchFooter;
class ToolFileLabel;
class ToolIconButton;

class PDFPagesToolView : public QWidget {
public:
    PDFPagesToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::PDFPagesEditor> editor,
                     QWidget* parent = nullptr);
    ~PDFPagesToolView() override;

    // The editor of the real window: the window system's modifier keys.
    static std::shared_ptr<KestCore::PDFPagesEditor> standardEditor();
    static void registerKind();

    const std::shared_ptr<KestCore::PDFPagesEditor>& editor() const { return editor_; }
    PageGridView* grid() const { return grid_; }
    ToolBatchFooter* footer() const { return footer_; }
    QLabel* status() const { return status_; }
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void loadCurrent();

    std::shared_ptr<KestCore::ToolContext> context_;
    std::shared_ptr<KestCore::PDFPagesEditor> editor_;
    KestCore::Observable::Token token_ = 0;
    bool shown_ = false;

    ToolFileLabel* fileLabel_ = nullptr;
    ToolIconButton* rotateLeft_ = nullptr;
    ToolIconButton* rotateRight_ = nullptr;
    ToolIconButton* delete_ = nullptr;
    ToolIconButton* undo_ = nullptr;
    ToolIconButton* redo_ = nullptr;
    PageGridView* grid_ = nullptr;
    QLabel* status_ = nullptr;
    ToolBatchFooter* footer_ = nullptr;
};

} // namespace Kestrand
