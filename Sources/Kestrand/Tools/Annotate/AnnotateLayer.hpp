#pragma once
// The items as a canvas shows them, repaint after repaint: each item is kept as a picture
// made at the painter's scale, and only an item that changed (a new item, or one whose
// scale or unit moved) is drawn again. One layer belongs to one canvas and its thread.
#include "KestCore/ToolKit/Annotate/AnnotateDocument.hpp"

#include <QImage>
#include <QPoint>
#include <QTransform>

#include <cstdint>
#include <string>
#include <unordered_map>

class QPainter;

namespace Kestrand {

class AnnotateLayer {
public:
    static constexpr std::int64_t defaultLimit = std::int64_t(96) << 20;
    // Kept pictures stay under `byteLimit`; items past it are drawn directly.
    explicit AnnotateLayer(std::int64_t byteLimit = defaultLimit) : limit_(byteLimit) {}

    // As AnnotateRenderer::draw, with the items in picture space under the painter's
    // transform. Items no longer listed are let go; a transform that turns or shears
    // draws them directly.
    void paint(const KestCore::AnnotateDocument::Items& items, QPainter& painter, double unit);
    void clear();

    // What the kept pictures hold, and how many were drawn again by the last paint.
    std::int64_t bytes() const { return bytes_; }
    int drawnLast() const { return drawnLast_; }

private:
    struct Kept {
        std::shared_ptr<const KestCore::AnnotateItem> item;
        double unit = 0;
        // Where the item may paint, in picture space.
        QRectF reach;
        // The device transform the picture was made under, and the device pixels it covers.
        QTransform device;
        QRect area;
        QImage image;
        std::uint64_t seen = 0;
    };
    std::int64_t limit_;
    std::unordered_map<std::string, Kept> kept_;
    std::int64_t bytes_ = 0;
    std::uint64_t frame_ = 0;
    int drawnLast_ = 0;
};

} // namespace Kestrand
