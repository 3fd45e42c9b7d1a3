#pragma once
#include <QColor>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

namespace Kestrand {

// One message's text on its rounded fill. The text wraps between words and,
// where one word is longer than the line (a link), inside it, so a bubble is
// never wider than the room its row gives it; its height follows its width.
// The text can be selected with the mouse or Ctrl+A and copied. Main thread only.
class MessageBubble final : public QWidget {
public:
    static constexpr int paddingX = 11;
    static constexpr int paddingY = 7;
    static constexpr double radius = 13;

    MessageBubble(const QString& text, QColor fill, QColor ink, QWidget* parent = nullptr);

    QString text() const;
    QString selectedText() const;
    // The height the whole text needs at this width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As wide as the text on one line (its longest line), as high as that needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Lays the text out for a bubble `width` wide.
    void layOut(int width) const;
    int positionAt(const QPoint& point) const;
    void copy() const;

    mutable QTextDocument document_;
    mutable int laidOutWidth_ = -1;
    int naturalWidth_ = 0;
    QTextCursor cursor_;
    QColor fill_;
    QColor ink_;
};

} // namespace Kestrand
