#pragma once
// A tool's working area over one model: the picture fitted with a margin, the
// pointer's presses, drags and releases given to the tool (none while a save
// runs), the placeholder while there is no picture, and its accessible name
// in the interface language. A tool's stage gives its picture's size, how it
// places and paints it, and what the pointer does.
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>

namespace Kestrand {

class ToolStage : public QWidget {
public:
    ~ToolStage() override;

    // Where the picture lies, in the stage's points.
    QRectF fitted() const;
    // Whether the stage takes pointer input (it does not while a save runs).
    void setInert(bool inert) { inert_ = inert; }
    bool inert() const { return inert_; }

protected:
    // `nameKey` is the text key of its accessible name.
    ToolStage(const char* nameKey, double inset, QWidget* parent);

    // Calls modelChanged() on every change of `model` until the stage goes, and once now; at the
    // end of the tool stage's constructor.
    void follow(std::shared_ptr<KestCore::Observable> model);
    virtual void modelChanged() = 0;
    virtual KestCore::Size pictureSize() const = 0;
    // Lays the picture out at the stage's size.
    virtual void place() = 0;

    // The pointer, in the stage's points. A press starts a drag unless canPress() says no;
    // dragged() follows it (at the press, from and to are the same point); released() ends
    // it, also while inert, so that no drag is left behind.
    virtual bool canPress() const { return true; }
    virtual void pressedAt(QPointF at) { dragged(at, at); }
    virtual void dragged(QPointF from, QPointF to) = 0;
    virtual void released(QPointF from, QPointF to) = 0;
    // A move with no drag under way.
    virtual void hovered(QPointF) {}

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    StagePlaceholder placeholder_;

private:
    const char* nameKey_;
    double inset_;
    std::shared_ptr<KestCore::Observable> followed_;
    KestCore::Observable::Token token_ = 0;
    std::optional<QPointF> pressed_;
    bool inert_ = false;
};

// A stage that draws over a photo: the picture scaled once per size, with a soft shadow.
class ToolPictureStage : public ToolStage {
protected:
    using ToolStage::ToolStage;

    // Takes `image` as the picture; whether it is another one than before.
    bool showPicture(const KestCore::ToolImage& image);
    const KestCore::ToolImage& picture() const { return shown_; }
    // Scales the picture to where it lies now.
    void fitPicture();
    // Fills the stage and lays the picture with its shadow; false while there is none.
    bool paintPicture(QPainter& painter) const;

private:
    KestCore::ToolImage shown_; // the picture the pixmap was made from
    QImage picture_;
    ToolImages::ShadowedPicture scaled_; // at the fitted size, made once per resize
};

// A stage over one tool editor, which it keeps alive, follows and is sized by. The editor
// gives its picture's size, whether it is loading and its error, and reads the pointer in
// the `frame` the stage writes. The tool's stage calls follow(editor_) at the end of its
// constructor, as every stage does.
template <class Editor, class Base = ToolPictureStage> class ToolEditorStage : public Base {
public:
    const std::shared_ptr<Editor>& editor() const { return editor_; }

protected:
    ToolEditorStage(std::shared_ptr<Editor> editor, const char* nameKey, double inset, QWidget* parent)
        : Base(nameKey, inset, parent), editor_(std::move(editor)) {}

    KestCore::Size pictureSize() const override { return editor_->size(); }
    // Tells the editor where the picture lies now.
    void frameEditor() {
        const QRectF f = this->fitted();
        editor_->frame = KestCore::Rect(f.x(), f.y(), f.width(), f.height());
    }
    // The placeholder while there is no picture: the editor's load or its failure.
    void showPlaceholder(bool picture) {
        this->placeholder_.show(*this, picture, editor_->loading(), editor_->error());
    }

    const std::shared_ptr<Editor> editor_;
};

} // namespace Kestrand
