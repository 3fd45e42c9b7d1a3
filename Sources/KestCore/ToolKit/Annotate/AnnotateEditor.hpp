#pragma once
// The state of one annotate window on the shared batch (ToolBatch.hpp): the shown picture,
// its annotations with undo, the tool, colour and width of the next item, the selection,
// the item being drawn and the text being typed; it turns the canvas's drags and the
// window's keys into changes of the document.
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateDocument.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateMode.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {

class AnnotateEditor : public ToolEditor<AnnotateEditor> {
public:
    using Loaded = ToolPicture;
    using Loader = std::function<Loaded(const fs::path& file)>; // on a worker, never throws
    using Measurer = std::shared_ptr<const MenuKit::MenuTextMeasuring>;

    static constexpr int displayPixels = 2400;
    static constexpr double sampleSpacing = 0.8; // units between kept pen samples
    static constexpr double smallestSide = 6;    // units a kept arrow, box or highlight exceeds

    static Loaded standardLoad(const fs::path& file);

    // Texts are measured with `measurer` for their bounds and hit tests, as the renderer
    // draws them.
    static std::shared_ptr<AnnotateEditor> make(Measurer measurer, std::shared_ptr<MainQueue> queue = MainQueue::main(),
                                                Loader loader = standardLoad, Background background = onWorker);

    // Published: subscribers hear of every change.
    const ToolImage& display() const { return display_; }
    Size size() const { return size_; }
    const AnnotateDocument& doc() const { return doc_; }
    AnnotateMode mode() const { return mode_; }
    int color() const { return color_; }
    int width() const { return width_; }
    const std::optional<std::string>& selection() const { return selection_; }
    const std::optional<AnnotateItem>& draft() const { return draft_; }
    const std::optional<std::string>& editing() const { return editing_; }
    const std::string& editText() const { return editText_; }
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }

    // Plain: no notice.
    Rect frame; // where the canvas shows the picture, in canvas points; written by the canvas
    const std::optional<AnnotateItem>& moveOrigin() const { return moveOrigin_; }
    const MenuKit::MenuTextMeasuring& measurer() const { return *measurer_; }

    // Derived.
    double scale() const; // canvas points per pixel; 1 until both widths are known
    double unit() const;  // the annotation unit of `size`
    Point toImage(Point canvas) const;
    const AnnotateItem* selected() const;

    // A file already loaded keeps its document; another starts an empty one at once and
    // shows the last picture until its own arrives. Mode, colour and width stay.
    void load(const fs::path& file);
    void setMode(AnnotateMode mode);
    // Stored through the palette's and the widths' clamps; the selected item is restyled.
    void setColor(int color);
    void setWidth(int width);
    // The press point and the current (or final) pointer position, in canvas points. A
    // click is one change and an end.
    void dragChanged(Point start, Point location);
    void dragEnded(Point start, Point location);
    void beginEditing(const AnnotateItem& item);
    // The trimmed text becomes the item's; a blank one removes it.
    void commitText();
    void setEditText(std::string text);
    void deleteSelection();
    // Every item goes in one step (none when there was none); the selection and any text
    // being typed go in every case.
    void clearAll();
    bool handleKey(const ToolKey& key);
    // The one road to the history, for Ctrl+Z, Ctrl+Shift+Z and the window's buttons: the
    // keys commit a text first and drop a selection whose item is gone; each button says
    // what it does of that.
    void undo(bool commitFirst, bool clearStale);
    void redo(bool clearStale);

private:
    AnnotateEditor(Measurer measurer, std::shared_ptr<MainQueue> queue, Loader loader, Background background);
    void apply(Loaded loaded);
    // The topmost item hit at a point in pixels.
    const AnnotateItem* hitAt(Point at) const;
    void dropStaleSelection();

    Measurer measurer_;
    Loader loader_;
    std::optional<AnnotateItem> moveOrigin_;

    ToolImage display_;
    Size size_;
    AnnotateDocument doc_;
    AnnotateMode mode_ = AnnotateMode::arrow;
    int color_ = 0;
    int width_ = 1;
    std::optional<std::string> selection_;
    std::optional<AnnotateItem> draft_;
    std::optional<std::string> editing_;
    std::string editText_;
};

} // namespace KestCore
