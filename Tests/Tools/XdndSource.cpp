// A window that drags files: press in it and move, and it starts a drag of the paths given on
// its command line. Prints "ready" once shown and "drag <action>" when the drag ends, so that
// window tests can play a file manager. With "--link URL" it drags that web link instead, as a
// browser offers one (text/uri-list and text/x-moz-url); with "--text WORDS" plain text only.
// Not installed.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source final : public QWidget {
public:
    Source(QList<QUrl> urls, QString link, QString text)
        : urls_(std::move(urls)), link_(std::move(link)), text_(std::move(text)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(40, 40, 120, 120);
        setStyleSheet("background: #c84");
    }

protected:
    void showEvent(QShowEvent*) override {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void mousePressEvent(QMouseEvent* event) override { pressed_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || (event->position().toPoint() - pressed_).manhattanLength() < 4)
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        if (!text_.isEmpty()) {
            data->setText(text_);
        } else if (link_.isEmpty()) {
            data->setUrls(urls_);
        } else {
            data->setData("text/uri-list", (link_ + "\r\n").toUtf8());
            const QString moz = link_ + "\n" + link_;
            data->setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
        }
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("drag %s\n", action == Qt::CopyAction ? "copy" : "none");
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
    QString link_;
    QString text_;
    QPoint pressed_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QList<QUrl> urls;
    QString link, text;
    for (int i = 1; i < argc; ++i) {
        if (QString(argv[i]) == "--link" && i + 1 < argc) link = QString::fromUtf8(argv[++i]);
        else if (QString(argv[i]) == "--text" && i + 1 < argc) text = QString::fromUtf8(argv[++i]);
        else urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    }
    Source source(urls, link, text);
    source.show();
    return QApplication::exec();
}
