#pragma once
#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QMimeData;

namespace Kestrand {

// What the intakes read of a clipboard or a drop, over Qt's mime data: the
// bytes of one type, the plain text, and the local files it lists. The data
// must outlive the view.
class Pasteboard {
public:
    explicit Pasteboard(const QMimeData& data) : data_(data) {}

    // The bytes of `type`; empty when the type is absent.
    QByteArray data(const QString& type) const;
    // The plain text; none when there is no text at all.
    std::optional<QString> text() const;
    // The local files named by file:// URLs, in the order given: from
    // "text/uri-list", else from "x-special/gnome-copied-files". Other
    // schemes, other hosts and names holding NUL are left out.
    std::vector<std::filesystem::path> fileURLs() const;
    // The lines of "text/uri-list" as given, blank lines and comments left out.
    std::vector<QString> uriList() const;
    // The link of Firefox's "text/x-moz-url" (UTF-16: the link on the first
    // line, its title on the second); empty when the type is absent.
    QString mozURL() const;

private:
    const QMimeData& data_;
};

} // namespace Kestrand
