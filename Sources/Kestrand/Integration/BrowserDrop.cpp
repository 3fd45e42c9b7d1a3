/*
 * Sorts a drop into local files, picture data or an https link, tried in that order, and ends in
 * paths for submit, a message for alert, or a refusal. receiveQueued answers a drop handler: it
 * hands over local files at once and leaves the rest to receive, run from the main queue on a copy
 * of the data. receive saves a picture itself, and passes a confirmed link to LinkTransfer, which
 * downloads on a worker thread and posts the outcome back to the main queue. Each saved picture or
 * link gets a folder of its own.
 */
#include "Kestrand/Integration/BrowserDrop.hpp"

#include "Kestrand/Integration/ClipboardSource.hpp"
#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"
#include "KestCore/SystemKit/Phone/NetworkAddress.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <thread>

namespace Kestrand::BrowserDrop {

namespace {

using KestCore::FileError;
using KestCore::UserError;
namespace FileIO = KestCore::FileIO;

const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

// A link the drop may fetch: https, no user name or password.
bool fetchable(const QUrl& url) {
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && url.userName().isEmpty() &&
           url.password().isEmpty();
}

std::string text(const char* key) { return KestCore::L10n::t(key); }
std::string text(const char* key, const std::string& argument) { return KestCore::L10n::t(key, argument); }

// The drop carries links and none of them may be fetched here (http, ftp, one with a password).
bool onlyRefusedLinks(const std::vector<std::string>& links) {
    // Stays false for an empty list or for file links alone, so such a drop gets no message about
    // https. One http link beside a file link gives true; one http link beside a fetchable https
    // link gives false.
    bool any = false;
    for (const std::string& link : links) {
        const QUrl url(QString::fromStdString(link));
        if (url.scheme().toLower() == QLatin1String("file")) continue;
        if (fetchable(url)) return false;
        any = true;
    }
    return any;
}

// What the transfer shows when it fails; its text is the alert.
struct TransferError : UserError {
    using UserError::UserError;
};

} // namespace

Desk Desk::standard() {
    Desk desk;
    // exec blocks until the box is answered, which is what lets the caller use the result
    // directly. Escape counts as the cancel button, so the comparison below gives false.
    desk.confirm = [](const QString& host) {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Question);
        box.setText(QStringLiteral("링크의 파일을 가져올까요?"));
        box.setInformativeText(host + QStringLiteral("에서 파일을 내려받아 다운로드 폴더에 보관해요."));
        QPushButton* fetch = box.addButton(QStringLiteral("가져오기"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        box.setDefaultButton(fetch);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == fetch;
    };
    desk.alert = [](const QString& message) {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Warning);
        box.setText(message);
        box.exec();
    };
    desk.isLocal = KestCore::NetworkAddress::isPrivateHost;
    return desk;
}

const QStringList& types() {
    static const QStringList list{QStringLiteral("text/uri-list"), pngType, tiffType, QStringLiteral("text/x-moz-url")};
    return list;
}

Files localFiles(const QMimeData& data) { return Pasteboard(data).fileURLs(); }

// Goes by the offered format alone. The bytes behind it may still be empty, so receive and offers
// look at the data before they count it as a picture.
std::optional<std::string> imageName(const QMimeData& data) {
    if (data.hasFormat(pngType)) return "Image.png";
    if (data.hasFormat(tiffType)) return "Image.tiff";
    return std::nullopt;
}

std::vector<std::string> urls(const QMimeData& data) {
    std::vector<std::string> found;
    const Pasteboard pasteboard(data);
    for (const QString& line : pasteboard.uriList()) {
        const QUrl url(line.trimmed(), QUrl::StrictMode);
        // An entry without a scheme, such as "example.com/a", is valid as a relative URL but names
        // nothing that could be fetched, so it is left out.
        if (url.isValid() && !url.scheme().isEmpty()) found.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }
    // The second format is read only when the list gave nothing usable, so a link offered in both
    // forms is not returned twice.
    if (!found.empty()) return found;
    const QUrl url(pasteboard.mozURL().trimmed(), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) found.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    return found;
}

Files candidates(const QMimeData& data) {
    if (Files files = localFiles(data); !files.empty()) return files;
    if (const auto name = imageName(data)) return {fs::path("/") / *name};
    const std::vector<std::string> dropped = urls(data);
    if (dropped.size() != 1) return {};
    const QUrl url(QString::fromStdString(dropped.front()));
    const QString name = url.fileName();
    // extension() keeps its dot: "photo.png" gives ".png", size 4, and passes, while "photo."
    // gives "." and "photo" gives an empty string, and both are refused.
    if (!fetchable(url) || name.isEmpty() || fs::path(name.toStdString()).extension().string().size() < 2) return {};
    return {fs::path("/") / name.toStdString()};
}

fs::path importsRoot(const Desk& desk) {
    return (desk.downloads.empty() ? KestCore::Paths::downloadsFolder() : desk.downloads) / "Kestrand Imports";
}

fs::path folder(const Desk& desk) {
    const fs::path imports = importsRoot(desk);
    FileIO::makeFolders(imports, 0700);
    const fs::path made = imports / KestCore::makeUUID();
    // mkdir fails with EEXIST when the name is taken, so a folder returned from here was made by
    // this call and holds nothing from another drop.
    if (::mkdir(made.c_str(), 0700) != 0) throw FileError(FileIO::describe(made, errno), errno);
    // The umask may have taken more than asked for, never less.
    if (::chmod(made.c_str(), 0700) != 0) throw FileError(FileIO::describe(made, errno), errno);
    return made;
}

bool receive(const QMimeData& data, const Submit& submit, const Desk& desk) {
    if (Files files = localFiles(data); !files.empty()) {
        submit(std::move(files));
        return true;
    }
    if (const auto name = imageName(data)) {
        const QByteArray bytes = data.data(*name == "Image.png" ? pngType : tiffType);
        // A format offered without data is no picture; the drop then goes on to its links.
        if (!bytes.isEmpty()) {
            if (bytes.size() > maxImageBytes) throw FileError(text("file.tooLarge"), EFBIG);
            const fs::path into = folder(desk);
            submit({ClipboardSource::placeNew(into, *name, std::string_view(bytes.constData(), std::size_t(bytes.size())))});
            return true;
        }
    }
    for (const std::string& link : urls(data)) {
        const QUrl url(QString::fromStdString(link));
        if (!fetchable(url)) continue;
        // The first fetchable link decides for the whole drop: after a no, the later ones are not
        // asked about. A desk without confirm counts as a no.
        if (!desk.confirm || !desk.confirm(url.host())) return false;
        // The folder is made only after the yes, so a declined link leaves no empty folder behind.
        // The LinkTransfer is a temporary that ends with this statement; begin gives its thread a
        // copy.
        LinkTransfer(folder(desk), submit, desk).begin(link);
        return true;
    }
    // A link is answered, never passed over in silence.
    if (onlyRefusedLinks(urls(data))) throw TransferError(text("browser.httpsOnly"));
    // File promises have no form on this desktop.
    return false;
}

// Must accept the same things as receive, because receiveQueued tells the drag source from this
// answer whether the drop was taken. Size is not tested here: a picture over maxImageBytes is
// offered, and receive then fails with the alert.
bool offers(const QMimeData& data) {
    if (!localFiles(data).empty()) return true;
    if (const auto name = imageName(data); name && !data.data(*name == "Image.png" ? pngType : tiffType).isEmpty())
        return true;
    for (const std::string& link : urls(data))
        if (fetchable(QUrl(QString::fromStdString(link)))) return true;
    return false;
}

bool receiveQueued(const QMimeData& data, Submit submit, Desk desk, std::function<void()> declined) {
    if (Files files = localFiles(data); !files.empty()) {
        submit(std::move(files));
        return true;
    }
    const std::shared_ptr<KestCore::MainQueue> main = KestCore::MainQueue::main();
    if (!offers(data)) {
        // Told after the handler has returned, as every other answer of a drop.
        if (onlyRefusedLinks(urls(data)) && desk.alert) {
            // Without a main queue nothing can run later, so the message goes to the caller as an
            // exception.
            if (!main) throw TransferError(text("browser.httpsOnly"));
            main->post([alert = desk.alert] { alert(QString::fromStdString(text("browser.httpsOnly"))); });
        }
        return false;
    }
    // With no queue to wait for, the drop is handled inside the call, and exceptions from receive
    // reach the caller.
    if (!main) return receive(data, submit, desk);
    // The source's data is gone once the drop handler returns.
    auto copy = std::make_shared<QMimeData>();
    // Reading each format here pulls its bytes over while the source still has them. QMimeData
    // cannot be copied, so the queued lambda shares this one through a pointer.
    for (const QString& format : data.formats()) copy->setData(format, data.data(format));
    // Every failure, also a download's later one, ends as `declined` and then the alert.
    Desk queued = std::move(desk);
    // The wrapper holds its own copy of declined, since the original is moved into the lambda
    // below. It travels with the desk into LinkTransfer, so a download that fails long after the
    // drop still runs declined before the alert.
    queued.alert = [declined, alert = std::move(queued.alert)](const QString& message) {
        if (declined) declined();
        if (alert) alert(message);
    };
    main->post([copy, submit = std::move(submit), desk = std::move(queued), declined = std::move(declined)] {
        try {
            if (receive(*copy, submit, desk)) return;
            // A false from receive brings no alert, so declined is called directly; the failures
            // below reach it through desk.alert instead.
            if (declined) declined();
        } catch (const UserError& error) {
            // The drop handler has returned by now and no caller is left to catch this, so
            // failures end here as text. A UserError already carries words for the user; other
            // exceptions are wrapped in a general sentence.
            desk.alert(QString::fromStdString(error.message()));
        } catch (const std::exception& error) {
            desk.alert(QString::fromStdString(text("browser.failed", error.what())));
        }
    });
    return true;
}

fs::path LinkTransfer::fetch(const std::string& url) const {
    namespace Http = KestCore::HttpClient;
    const auto first = Http::parse(url);
    if (!first) throw TransferError(text("browser.badURL"));
    const auto isLocal = desk_.isLocal ? desk_.isLocal : KestCore::NetworkAddress::isPrivateHost;
    // The user said yes to this host; a redirect may not carry the transfer
    // into the local network unless the confirmed host was already there.
    const bool confirmedLocal = isLocal(first->host);

    Http::Request request;
    request.url = url;
    request.protocols = "https";
    request.proxy = std::nullopt;
    request.idleTimeout = KestCore::Seconds(180);
    request.totalTimeout = KestCore::Seconds(180);
    request.folder = destination_;
    request.maxBytes = maxLinkBytes;
    // Runs for a redirect target and refuses by throwing. The target must be https and carry no
    // user name or password, the same terms fetchable sets for the first link. A public host that
    // redirects to one isLocal accepts is refused, unless the confirmed host was local too.
    request.onRedirect = [&](const std::string& next) {
        const auto parts = Http::parse(next);
        if (!parts || next.rfind("https:", 0) != 0 || parts->scheme != "https" || !parts->user.empty() ||
            !parts->password.empty())
            throw TransferError(text("browser.badResponse"));
        if (!confirmedLocal && isLocal(parts->host)) throw TransferError(text("browser.linkRefused", parts->host));
    };
    // A name that looks public can still resolve to a local address. The name test cannot see
    // that, so the address itself is tested when connecting.
    if (!confirmedLocal)
        request.onConnect = [&](const std::string& host, const std::string& address) {
            if (isLocal(address)) throw TransferError(text("browser.linkRefused", host));
        };
    // Runs last, so it can change any limit or hook set above.
    if (desk_.tuneRequest) desk_.tuneRequest(request);

    Http::Response response;
    try {
        response = Http::fetch(request);
    } catch (const Http::Failure& failure) {
        // Only a failure to store the body becomes a FileError; the other kinds become
        // TransferError. Both are told to the user by begin.
        switch (failure.kind) {
        case Http::Failure::Kind::tooLarge: throw TransferError(text("file.tooLarge"));
        case Http::Failure::Kind::file: throw FileError(text("browser.placeFailed"), EIO);
        default: throw TransferError(text("browser.failed", Http::failureText(failure)));
        }
    } catch (const KestCore::CancelledError&) {
        throw TransferError(text("browser.cancelled"));
    }
    if (response.status < 200 || response.status > 299)
        throw TransferError(text("browser.failed", Http::statusText(response.status)));
    const std::int64_t size = FileIO::fileSize(response.body.path());
    // An empty body is accepted as long as its file exists; only a missing file counts as a bad
    // response.
    if (size <= 0 && !fs::exists(response.body.path())) throw TransferError(text("browser.badResponse"));
    // Measures the stored file itself, in addition to the limit given with the request.
    if (size > maxLinkBytes) throw TransferError(text("file.tooLarge"));

    return KestCore::BrowserGrab::place(response, destination_);
}

// Copies the whole transfer into the thread, because the thread is detached and outlives the
// caller's object. The queue is looked up on the calling thread and kept alive by the shared
// pointer until the outcome is posted.
void LinkTransfer::begin(const std::string& url) const {
    const std::shared_ptr<KestCore::MainQueue> main = KestCore::MainQueue::main();
    std::thread([transfer = *this, url, main] {
        std::optional<fs::path> file;
        std::string failure;
        // An exception that left the thread function would end the program, so failures are turned
        // into text here. file stays empty in that case, which is how the posted task tells
        // failure from success.
        try {
            file = transfer.fetch(url);
        } catch (const UserError& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = text("browser.failed", error.what());
        }
        // submit and alert run only from the main queue; without one, neither is called.
        if (!main) return;
        main->post([transfer, file, failure] {
            if (file)
                transfer.submit_({*file});
            else if (transfer.desk_.alert)
                transfer.desk_.alert(QString::fromStdString(failure));
        });
    }).detach();
}

} // namespace Kestrand::BrowserDrop
