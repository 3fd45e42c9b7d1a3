// Holds the clipboard as another program would after a copy: each pair of
// arguments TYPE FILE puts that file's bytes under that type ("text" for the
// plain text). Prints "ready" once it owns the clipboard and stays until
// killed, so that window tests can read a copy across processes. Not installed.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    auto* data = new QMimeData;
    for (int i = 1; i + 1 < argc; i += 2) {
        QFile file(QString::fromLocal8Bit(argv[i + 1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
            return 2;
        }
        const QByteArray bytes = file.readAll();
        if (qstrcmp(argv[i], "text") == 0) data->setText(QString::fromUtf8(bytes));
        else data->setData(QString::fromLocal8Bit(argv[i]), bytes);
    }
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    // Ownership is taken through the event loop; "ready" once the server has given it.
    QTimer::singleShot(0, &application, [clipboard] {
        if (clipboard->ownsClipboard()) std::printf("ready\n");
        else std::printf("not owner\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
