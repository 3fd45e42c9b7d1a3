/*
 * Reads file paths, links and text out of Qt's mime data without changing it. A type that is
 * absent becomes empty bytes in data(), so the list readers need no check of their own and simply
 * return nothing.
 */
#include "Kestrand/Integration/Pasteboard.hpp"

#include <QMimeData>
#include <QUrl>

namespace Kestrand {

namespace {

std::optional<std::filesystem::path> localFile(const QByteArray& line) {
    const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost")) return std::nullopt;
    // The path stays percent-encoded until it is bytes, so a name that is not valid UTF-8
    // survives: "%FF" becomes the single byte 0xFF.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    // "%00" decodes to a NUL, which would cut the name short in system calls.
    if (!path.startsWith('/') || path.contains('\0')) return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

// One URI a line, lines ending in CRLF or LF; `skipFirst` drops the leading
// "copy" or "cut" word of the copied-files form.
std::vector<std::filesystem::path> filesOfList(const QByteArray& list, bool skipFirst) {
    std::vector<std::filesystem::path> files;
    bool first = true;
    for (QByteArray line : list.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // The exchange makes only the very first line a candidate for skipping, even if it is
        // blank.
        const bool skip = std::exchange(first, false) && skipFirst;
        if (skip || line.isEmpty() || line.startsWith('#')) continue;
        if (std::optional<std::filesystem::path> file = localFile(line)) files.push_back(std::move(*file));
    }
    return files;
}

} // namespace

QByteArray Pasteboard::data(const QString& type) const {
    return data_.hasFormat(type) ? data_.data(type) : QByteArray();
}

std::optional<QString> Pasteboard::text() const {
    if (!data_.hasText()) return std::nullopt;
    return data_.text();
}

std::vector<std::filesystem::path> Pasteboard::fileURLs() const {
    std::vector<std::filesystem::path> files = filesOfList(data(QStringLiteral("text/uri-list")), false);
    // Also reached when the first list has lines but no local file, such as web links only.
    if (files.empty()) files = filesOfList(data(QStringLiteral("x-special/gnome-copied-files")), true);
    return files;
}

std::vector<QString> Pasteboard::uriList() const {
    std::vector<QString> lines;
    for (QByteArray line : data(QStringLiteral("text/uri-list")).split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        lines.push_back(QString::fromUtf8(line));
    }
    return lines;
}

QString Pasteboard::mozURL() const {
    const QByteArray moz = data(QStringLiteral("text/x-moz-url"));
    // Two bytes make one unit, so an odd last byte is ignored: 7 bytes give 3 units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(moz.constData()), moz.size() / 2);
    return text.section(QLatin1Char('\n'), 0, 0);
}

} // namespace Kestrand
