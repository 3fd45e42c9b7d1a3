#pragma once
#include <QWidget>

namespace Kestrand {

// The small floating windows of the application (palette, drop catcher,
// receipt, fixed surfaces). Creators choose flags and placement; a shelf may
// always take the keyboard, and Esc hides it for reuse.
class Shelf : public QWidget {
public:
    explicit Shelf(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint);

    bool allowsScreenTop() const { return allowsScreenTop_; }
    // True places the panel exactly where it is put, over panels and bars
    // too: the window manager is bypassed. Takes effect at the next show.
    void setAllowsScreenTop(bool allows);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool allowsScreenTop_ = false;
};

} // namespace Kestrand
