#pragma once
// The annotate window: the canvas, the header's tool and history buttons, the colour and
// thickness inspector and the batch footer over one annotate editor. Each file with marks
// is saved as an annotated copy beside its source before the next one opens.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace Kestrand {

class AnnotateStage;
class InspectorSection;
class PressableButtonStyle;
class ToolChipGrid;

// One colour of the palette: a filled circle with a faint edge, ringed in the accent when
// it is the current colour.
class AnnotateSwatch : public QAbstractButton {
public:
    static constexpr int diameter = 22, padding = 3;
    AnnotateSwatch(int colour, QWidget* parent = nullptr);
    ~AnnotateSwatch() override;
    void setCurrent(bool current);
    bool current() const { return current_; }
    // Its colour's name, in the interface language.
    void sayName();
    QSize sizeHint() const override { return {diameter + 2 * padding, diameter + 2 * padding}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int colour_;
    bool current_ = false;
    std::unique_ptr<PressableButtonStyle> style_;
};

class AnnotateToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 236;
    // Writes one file's annotated copy; the renderer's export unless a test gives its own.
    using Saver = std::function<KestCore::fs::path(const KestCore::fs::path& source,
                                                   const KestCore::AnnotateDocument::Items& items)>;
    static Saver standardSaver();

    AnnotateToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::AnnotateEditor> editor,
                     Saver saver = standardSaver(), QWidget* parent = nullptr);
    ~AnnotateToolView() override;

    static void registerKind();

    const std::shared_ptr<KestCore::AnnotateEditor>& editor() const { return editor_; }
    AnnotateStage* stage() const { return stage_; }
    const std::vector<ToolIconButton*>& modeButtons() const { return modeButtons_; } // in mode order
    ToolIconButton* deleteButton() const { return delete_; }
    InspectorSection* colourSection() const { return colourSection_; }
    const std::vector<AnnotateSwatch*>& swatches() const { return swatches_; } // in palette order
    ToolChipGrid* widthChips() const { return widths_; }
    InspectorSection* selectSection() const { return selectSection_; }
    QLabel* selectHint() const { return selectHint_; }
    QAbstractButton* clearButton() const { return clear_; }
    QLabel* leadingText() const { return leading_; }
    void save();

    void refresh() override;

protected:
    void loadCurrent() override;

private:
    std::shared_ptr<KestCore::AnnotateEditor> editor_;
    Saver saver_;

    std::vector<ToolIconButton*> modeButtons_;
    ToolIconButton* delete_ = nullptr;
    AnnotateStage* stage_ = nullptr;
    InspectorSection* colourSection_ = nullptr;
    QWidget* swatchGrid_ = nullptr;
    std::vector<AnnotateSwatch*> swatches_;
    ToolChipGrid* widths_ = nullptr;
    InspectorSection* selectSection_ = nullptr;
    QLabel* selectHint_ = nullptr;
    QWidget* tail_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* leading_ = nullptr;
};

} // namespace Kestrand
