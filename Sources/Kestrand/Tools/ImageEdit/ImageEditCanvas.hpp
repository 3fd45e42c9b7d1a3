#pragma once
// The image edit window's working area: the preview fitted with a margin
// over a checkerboard with a soft shadow beneath, or a placeholder while
// there is nothing to show.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>

namespace Kestrand {

class Checkerboard;
class ToolPlaceholder;

class ImageEditCanvas : public QWidget {
public:
    static constexpr double margin = 28;
    static constexpr double cell = 8;
    static constexpr double shadowRadius = 10, shadowDown = 3, shadowAlpha = 0.18;

    explicit ImageEditCanvas(QWidget* parent = nullptr);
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
