#pragma once
// A card drawn alone over white, with or without a compositor: where its shadow shows.
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QImage>

namespace KestTest {

inline QImage cardOnWhite(Kestrand::ToastCard& card, bool compositor) {
    Kestrand::PaneDrawing::setCompositorProbe([compositor] { return compositor; });
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    Kestrand::PaneDrawing::setCompositorProbe(nullptr);
    return image;
}

} // namespace KestTest
