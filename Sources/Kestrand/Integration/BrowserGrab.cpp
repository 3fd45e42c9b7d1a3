#include "Kestrand/Integration/BrowserGrab.hpp"

#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <QMimeData>
#include <QUrl>

#include <thread>

namespace Kestrand {

namespace {

std::optional<std::string> webLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isLocalFile() || url.scheme().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

KestCore::BrowserGrab BrowserGrab::guard() const {
    KestCore::BrowserGrab grab;
    grab.folder = folder;
    grab.allowLocalNetwork = allowLocalNetwork;
    grab.proxy = proxy;
    grab.maxBytes = maxBytes;
    return grab;
}

std::optional<std::string> BrowserGrab::link(const Pasteboard& pasteboard) {
    for (QByteArray line : pasteboard.data(QStringLiteral("text/uri-list")).split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (auto found = webLink(QString::fromUtf8(line))) return found;
    }
    // Firefox's own form: UTF-16, the link on the first line, its title on the second.
    const QByteArray moz = pasteboard.data(QStringLiteral("text/x-moz-url"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(moz.constData()), moz.size() / 2);
    return webLink(text.section(QLatin1Char('\n'), 0, 0));
}

BrowserGrab::Files BrowserGrab::promisedFiles(const Pasteboard&) { return {}; }

void BrowserGrab::receive(const QMimeData& data, Done done) const {
    const Pasteboard pasteboard(data);
    if (Files files = pasteboard.fileURLs(); !files.empty()) return done(std::move(files), std::nullopt);
    try {
        KestCore::FileIO::makeFolders(folder);
    } catch (...) {
        return done({}, describe(std::current_exception()));
    }
    if (Files promised = promisedFiles(pasteboard); !promised.empty()) return done(std::move(promised), std::nullopt);
    const std::optional<std::string> url = link(pasteboard);
    if (!url) return done({}, std::nullopt);

    const std::shared_ptr<KestCore::MainQueue> main = KestCore::MainQueue::main();
    std::thread([grab = guard(), url = *url, done = std::move(done), main] {
        Files files;
        std::optional<std::string> failure;
        try {
            files.push_back(grab.download(url));
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (main) main->post([done, files, failure] { done(files, failure); });
    }).detach();
}

} // namespace Kestrand
