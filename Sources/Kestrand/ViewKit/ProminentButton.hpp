#pragma once
// The bordered prominent button of every window: the accent's fill under white text.
#include <QMargins>
#include <QPushButton>

namespace Kestrand {

// The fill is the palette's highlight when it paints, so a button made before it has its
// window, or kept while the accent changes, still shows the window's accent: a style
// sheet's palette() would keep the colour of the moment it was polished.
class ProminentButton : public QPushButton {
public:
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr, QMargins padding = {12, 4, 12, 4});
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr qreal radius = 6;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QMargins padding_;
};

} // namespace Kestrand
