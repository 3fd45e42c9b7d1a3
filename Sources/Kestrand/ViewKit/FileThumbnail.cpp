/*
 * Shows small pictures of files, decoded off the main thread, with a type icon until one is there.
 * Painting asks image(), which answers from the cache or queues the path for a worker and returns
 * a null image. The worker posts its result to the main thread, where finished() caches it and
 * emits ready(), and the widget for that path repaints and now finds it. The lane is shared with
 * the workers under its lock; the cache and the pending and failed sets have no lock and belong to
 * the main thread.
 */
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/ToolKit/Dialogs/MergeOrderEditor.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <deque>
#include <mutex>

namespace Kestrand {

namespace fs = std::filesystem;

namespace {

// Runs on a worker. Errors, other file types and empty pictures all end as a null image, which
// finished() counts as a failure. The extension is lowercased so that ".PDF" matches too.
QImage decodeFile(const QString& path, int side) {
    const fs::path file = path.toStdString();
    KestCore::ToolImage picture;
    try {
        if (KestCore::Unicode::lowercase(file.extension().string()) == ".pdf")
            picture = KestCore::MergeThumbnails::pdfFirstPage(file, side);
        else if (KestCore::toolIsImage(file))
            picture = KestCore::ToolImageIO::load(file, side);
    } catch (const std::exception&) {
        picture = nullptr;
    }
    if (!picture || picture->width <= 0 || picture->height <= 0) return {};
    // QImage only borrows the buffer it is given, so copy() is needed for the result to outlive
    // `picture`. Rows are four bytes a pixel with no padding: 64 pixels make 256 bytes.
    return QImage(picture->data.data(), picture->width, picture->height, picture->width * 4,
                  QImage::Format_RGBA8888_Premultiplied)
        .copy();
}

// Workers at once: enough to fill a screen of rows quickly, few enough to leave the converter room.
constexpr int workerCount = 2;

} // namespace

// Paths waiting for a picture; the newest request first, since it is what the user looks at.
struct FileThumbnails::Lane {
    // Guards both the queue and the worker count, which have to change together.
    std::mutex lock;
    std::deque<QString> paths;
    int workers = 0;
};

// Workers hold their own share of the lane, so it stays valid for them even if this object goes.
// The cache's limit is counted in bytes.
FileThumbnails::FileThumbnails() : decoder(decodeFile), lane_(std::make_shared<Lane>()) {
    cache_.setMaxCost(cacheBytes);
}

FileThumbnails& FileThumbnails::shared() {
    static FileThumbnails* one = new FileThumbnails; // lives as long as the process
    return *one;
}

int FileThumbnails::pixelSide() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 2.0;
    // Rounded up so a picture is not short of pixels: a side of 33 at ratio 1.5 is 49.5 and
    // becomes 50. Without a screen, a ratio of 2 is assumed.
    return static_cast<int>(std::ceil(pointSide * ratio));
}

// Failed files get another try after this. Pending paths stay, as they are still queued or being
// decoded and finished() removes them.
void FileThumbnails::clear() {
    cache_.clear();
    failed_.clear();
}

QImage FileThumbnails::image(const QString& path) {
    if (const QImage* found = cache_.object(path)) return *found;
    // A path already under way is not queued twice, and one that failed is not decoded again at
    // each repaint.
    if (path.isEmpty() || pending_.contains(path) || failed_.contains(path)) return {};
    if (!QFileInfo(path).isFile()) return {}; // nothing to ask for; the icon stays
    pending_.insert(path);
    const int side = pixelSide();
    const auto decode = decoder;
    QPointer<FileThumbnails> self(this);
    auto lane = lane_;
    std::lock_guard guard(lane->lock);
    // Queued before the worker count is looked at. If two are running the path is left to them: a
    // worker gives up its place under this same lock and only on an empty queue, so it cannot miss
    // the path.
    lane->paths.push_front(path);
    if (lane->workers >= workerCount) return {};
    ++lane->workers;
    try {
        KestCore::startThread([lane, decode, side, self] {
            for (;;) {
                QString next;
                {
                    // Held just to take the next path; decoding happens outside it, so image()
                    // does not wait for a slow file.
                    std::lock_guard guard(lane->lock);
                    if (lane->paths.empty()) {
                        --lane->workers;
                        return;
                    }
                    next = lane->paths.front();
                    lane->paths.pop_front();
                }
                QImage made = decode ? decode(next, side) : QImage();
                // Sent through the application object so that `self` is tested on the main thread,
                // where finished() may touch the sets and the cache.
                QMetaObject::invokeMethod(
                    qApp, [self, next, made] { if (self) self->finished(next, made); }, Qt::QueuedConnection);
            }
        });
    } catch (const std::system_error&) {
        // The place is given back so a later request can try again; the path stays queued, and the
        // next worker that starts will take it.
        --lane->workers; // no thread: the icons stay
    }
    return {};
}

void FileThumbnails::finished(const QString& path, const QImage& image) {
    pending_.remove(path);
    if (image.isNull()) {
        // No ready() here: the icon already on screen is the final answer until clear().
        failed_.insert(path);
        return;
    }
    // The cache owns the new image and drops less used ones when the bytes add up past its limit;
    // a 64 by 64 picture at four bytes a pixel costs 16384.
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    if (cost <= cacheBytes) cache_.insert(path, new QImage(image), cost);
    Q_EMIT ready(path);
}

QIcon FileThumbnails::icon(const QString& path) {
    // Kept by icon name, not by path, so files of one type share an icon. Unknown types share the
    // empty key, and they and names the theme lacks get the drawn document symbol.
    static QHash<QString, QIcon> byName;
    const auto name = KestCore::MimeLookup::iconName(path.toStdString());
    const QString key = name ? QString::fromStdString(*name) : QString();
    auto found = byName.find(key);
    if (found != byName.end()) return *found;
    QIcon icon = key.isEmpty() ? QIcon() : QIcon::fromTheme(key);
    if (icon.isNull()) {
        const QColor tint = QGuiApplication::palette().color(QPalette::PlaceholderText);
        icon = SymbolIcons::icon(IconTable::codepoint("doc").value_or(0), tint);
    }
    byName.insert(key, icon);
    return icon;
}

void FileThumbnails::paint(QPainter& painter, const QRectF& box, const QString& path) {
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage picture = image(path);
    if (!picture.isNull()) {
        // Fits the whole picture in the box and centres it: 200 by 100 in a box of 40 becomes 40
        // by 20, with 10 free above and below.
        QSizeF drawn = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF placed(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.drawImage(placed, picture);
        // A hairline round the picture, so a white page still shows on a white row.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 46), 1));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the pen's width, so the line falls inside the picture's edge.
        painter.drawRoundedRect(placed.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    } else {
        painter.setOpacity(0.9);
        icon(path).paint(&painter, box.toRect());
    }
    painter.restore();
}

FileThumbnail::FileThumbnail(const QString& path, double size, QWidget* parent)
    : QWidget(parent), path_(path), size_(size) {
    setFixedSize(sizeHint());
    // ready() tells every thumbnail about each picture, so each compares the path. With `this` as
    // context the connection ends with the widget.
    connect(&FileThumbnails::shared(), &FileThumbnails::ready, this, [this](const QString& made) {
        if (made == path_) update();
    });
}

// Nothing is decoded here: the repaint asks for the new path's picture.
void FileThumbnail::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    update();
}

QSize FileThumbnail::sizeHint() const { return QSize(int(std::ceil(size_)), int(std::ceil(size_))); }

void FileThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The widget is rounded up to whole pixels, so a size of 32.5 sits in 33 with 0.25 left on
    // each side.
    const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    FileThumbnails::shared().paint(painter, box, path_);
}

} // namespace Kestrand
