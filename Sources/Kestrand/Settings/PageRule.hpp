#pragma once
// A one-point line in the settings pages' border colour (white 9 % dark, black 7.5 % light).
#include <QWidget>

namespace Kestrand {

class PageRule final : public QWidget {
public:
    PageRule(Qt::Orientation orientation, qreal opacity, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal opacity_;
};

} // namespace Kestrand
