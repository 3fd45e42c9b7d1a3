#pragma once
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;

namespace Kestrand {

// The pictures of files shown in lists, made once per file off the main thread
// and kept, by path, in one cache bounded by bytes. Main thread only.
class FileThumbnails : public QObject {
    Q_OBJECT
public:
    // Every picture is made at the largest side shown, so a smaller view never
    // gets a blurred copy of a small one.
    static constexpr double pointSide = 44;
    static constexpr qsizetype cacheBytes = 32 << 20;
    static constexpr double cornerRadius = 7;

    static FileThumbnails& shared();

    // The picture of the file when made; else null, and the file (when it
    // exists and was not tried before) is queued to be made.
    QImage image(const QString& path);
    qsizetype cachedBytes() const { return cache_.totalCost(); }
    // Queued or being made.
    bool waiting(const QString& path) const { return pending_.contains(path); }
    // Side in device pixels: pointSide at the screen's ratio, or 2 without a screen.
    static int pixelSide();

    // The file's icon: the desktop theme's for its type, else the "doc" symbol.
    static QIcon icon(const QString& path);
    // The picture fitted into the square, or the icon at 0.9 opacity, clipped to rounded corners.
    void paint(QPainter& painter, const QRectF& box, const QString& path);

    // Makes one picture on a worker thread; a null image when there is none.
    // Images through the image module, PDFs by their first page.
    std::function<QImage(const QString& path, int side)> decoder;
    // Forgets every picture and every failure.
    void clear();

Q_SIGNALS:
    // A picture was made: views still showing the path repaint.
    void ready(const QString& path);

private:
    FileThumbnails();
    void finished(const QString& path, const QImage& image);

    struct Lane;
    QCache<QString, QImage> cache_;
    QSet<QString> pending_, failed_;
    std::shared_ptr<Lane> lane_;
};

// One file's picture as a square widget of `size` points.
class FileThumbnail : public QWidget {
    Q_OBJECT
public:
    FileThumbnail(const QString& path, double size, QWidget* parent = nullptr);
    void setPath(const QString& path);
    const QString& path() const { return path_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    double size_;
};

} // namespace Kestrand
