/*
 * Shows a shared page asker in widgets and answers its tool with options or a cancellation. The
 * make methods run once, during construction, and set the widget pointers that refresh relies on.
 * The cells differ: they are rebuilt whenever the page count changes and laid out again when the
 * width allows another number of columns.
 */
#pragma once
// The page dialog: which pages of the PDFs to take and how they become files.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Dialogs/PageAsker.hpp"

#include <QColor>

#include <array>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QVBoxLayout;

namespace Kestrand {

class PageCell;
class ToolChipGrid;

class AskPagesToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 280;
    static constexpr int cellMinimumWidth = 46;
    // Must stay narrower than cellMinimumWidth, since the tile is centred in a cell of that width.
    static constexpr QSize tileSize{42, 54};

    AskPagesToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);
    ~AskPagesToolView() override;

    // The strip's colours, one per output file in turn.
    static std::array<QColor, 6> palette();
    // For the launcher: the view of every askPages window.
    static void registerKind();

    const std::shared_ptr<KestCore::PageAsker>& asker() const { return asker_; }
    void confirm();
    void cancel();
    void refresh() override;

protected:
    void appear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<KestCore::PageAsker> asker_;

    QLineEdit* field_ = nullptr;
    QLabel* loadError_ = nullptr;
    QWidget* loadErrorRow_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusMark_ = nullptr;
    QWidget* statusRow_ = nullptr;
    ToolChipGrid* chips_ = nullptr;
    QWidget* stepperRow_ = nullptr;
    QSpinBox* stepper_ = nullptr;
    QLabel* stepperLabel_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* stripGrid_ = nullptr;
    QGridLayout* grid_ = nullptr;
    // Page n is at n - 1. The pointers do not own: stripGrid_ is the parent.
    std::vector<PageCell*> cells_;
    // The columns now laid out; 0 forces a new layout.
    int columns_ = 0;
    QLabel* footerLine_ = nullptr;
    QPushButton* confirm_ = nullptr;

    QWidget* makeMain();
    QVBoxLayout* makePageSection();
    QVBoxLayout* makeSplitSection();
    QScrollArea* makeStrip();
    std::vector<QWidget*> makeFooter();
    void bindKeys();
    void watchAsker();
    void rebuildCells();
    void layoutCells();
    void showThumb(int page);
};

} // namespace Kestrand
