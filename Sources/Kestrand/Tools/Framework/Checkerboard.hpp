#pragma once
// The grey squares behind an image, so that its transparent pixels show.
#include <QWidget>

namespace Kestrand {

class Checkerboard : public QWidget {
public:
    explicit Checkerboard(double cell, QWidget* parent = nullptr);
    double cell() const { return cell_; }
    void setCell(double cell);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cell_;
};

} // namespace Kestrand
