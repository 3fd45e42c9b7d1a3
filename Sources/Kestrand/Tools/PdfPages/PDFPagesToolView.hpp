#pragma once
// The PDF page editor window: the header with the file, the page turns,
// delete and history; the page grid; the batch footer whose primary action
// saves every page, in order, as a copy beside the file and moves on.
// Everything it shows lives in the editor. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/PdfPages/PDFPagesEditor.hpp"

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QSlider;

namespace Kestrand {

class PageGridView;

class PDFPagesToolView : public ToolView {
public:
    static constexpr int minimumThumb = 90, maximumThumb = 240;
    // The open panel for PDFs; empty when cancelled.
    using Picker = std::function<std::vector<KestCore::fs::path>()>;
    static std::vector<KestCore::fs::path> pickFromPanel();

    PDFPagesToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::PDFPagesEditor> editor,
                     Picker pickPDFs = pickFromPanel, QWidget* parent = nullptr);
    ~PDFPagesToolView() override;

    // The editor of the real window: the window system's modifier keys.
    static std::shared_ptr<KestCore::PDFPagesEditor> standardEditor();
    static void registerKind();

    const std::shared_ptr<KestCore::PDFPagesEditor>& editor() const { return editor_; }
    PageGridView* grid() const { return grid_; }
    QLabel* status() const { return status_; }
    QSlider* sizeSlider() const { return size_; }
    // Writes the copy on a worker; the window is inert until it is written or failed.
    void save();

    void refresh() override;

protected:
    void appear() override;
    void loadCurrent() override;

private:
    std::shared_ptr<KestCore::PDFPagesEditor> editor_;
    Picker pickPDFs_;

    ToolIconButton* rotateLeft_ = nullptr;
    ToolIconButton* rotateRight_ = nullptr;
    ToolIconButton* delete_ = nullptr;
    ToolIconButton* extract_ = nullptr;
    ToolIconButton* insert_ = nullptr;
    ToolIconButton* replace_ = nullptr;
    QSlider* size_ = nullptr;
    PageGridView* grid_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace Kestrand
