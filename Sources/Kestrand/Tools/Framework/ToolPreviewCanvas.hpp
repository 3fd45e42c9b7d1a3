#pragma once
// A tool's working area for one rendered preview: the picture fitted with a
// margin on the stage colour (over a checkerboard where it is clear, when
// asked) with a soft shadow beneath, or a placeholder while there is nothing
// to show.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace Kestrand {

class Checkerboard;
class ToolPlaceholder;

class ToolPreviewCanvas : public QWidget {
public:
    static constexpr double cell = 8;
    struct Look {
        double margin = 28;
        double shadowRadius = 10, shadowDown = 3, shadowAlpha = 0.18;
        bool checkerboard = true;
        std::string name = "tool.imageEdit.preview";    // the picture's accessible name, a text key
        std::string opening = "tool.imageEdit.opening"; // the placeholder's title while loading, a text key
    };

    explicit ToolPreviewCanvas(QWidget* parent = nullptr) : ToolPreviewCanvas(Look{}, parent) {}
    ToolPreviewCanvas(Look look, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    // The picture shown, or the placeholder's title (the error, or the
    // opening line with the indicator).
    void show(const KestCore::ToolImage& image, const std::optional<std::string>& error);
    // Where the picture lies; empty without one.
    QRectF pictureRect() const;
    const KestCore::ToolImage& shown() const { return image_; }
    ToolPlaceholder* placeholder() const { return placeholder_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class Picture;
    void place();
    Look look_;
    KestCore::ToolImage image_;
    QImage view_;
    std::optional<std::string> placeholderTitle_;
    Checkerboard* board_ = nullptr;
    Picture* picture_ = nullptr;
    ToolPlaceholder* placeholder_ = nullptr;
    QImage shadow_;
    QSize shadowFor_;
};

} // namespace Kestrand
