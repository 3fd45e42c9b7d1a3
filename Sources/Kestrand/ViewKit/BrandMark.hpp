#pragma once
#include <QIcon>
#include <QImage>
#include <QWidget>

#include <filesystem>

namespace Kestrand {

// The product's mark, drawn to fit its frame (aspect kept, centred). Every
// mark of the process draws from one picture, read once from the shipped
// "BrandMark.svg"; when that cannot be read, the "circle.circle" symbol.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent = nullptr);

    // The shared mark fitted into `frame` logical pixels at `scale`, on a
    // transparent image of the frame's size; one image per size, kept.
    static QImage fitted(QSize frame, qreal scale = 1.0);
    // The same from a given file, read now and not kept: the symbol when it cannot be read.
    static QImage fitted(const std::filesystem::path& file, QSize frame, qreal scale = 1.0);
    // The shared mark at the usual window-icon sizes.
    static QIcon icon();
    // Whether the shared mark came from its file (not the symbol).
    static bool fromFile();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Kestrand
