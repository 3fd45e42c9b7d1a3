#include "Kestrand/Tools/Framework/Checkerboard.hpp"

#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <QPainter>
#include <QPainterPath>

namespace Kestrand {

namespace {
// The same greys in both schemes: the board stands for "no pixels", not for the window.
const QColor lightSquare = QColor::fromRgbF(0.96f, 0.96f, 0.96f);
const QColor darkSquare = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
} // namespace

Checkerboard::Checkerboard(double cell, QWidget* parent) : QWidget(parent), cell_(cell) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Checkerboard::setCell(double cell) {
    cell_ = cell;
    update();
}

void Checkerboard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF whole(0, 0, width(), height());
    painter.fillRect(whole, lightSquare);
    const auto grid = KestCore::checkerGrid(whole.width(), whole.height(), cell_);
    if (!grid) return;
    // One path for all dark squares: two fills per redraw whatever the count.
    QPainterPath squares;
    for (int row = 0; row <= grid->rows; ++row)
        for (int col = (row % 2 == 0) ? 1 : 0; col <= grid->cols; col += 2)
            squares.addRect(cell_ * col, cell_ * row, cell_, cell_);
    painter.fillPath(squares, darkSquare);
}

} // namespace Kestrand
