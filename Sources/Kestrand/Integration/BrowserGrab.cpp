/*
 * Takes one drop and reports through done: the drop's own files, a saved picture, a downloaded
 * link, or a failure in words. receive stops at the first source that yields something, and a
 * picture that cannot be saved ends the drop instead of falling back to the link. Everything but
 * the download finishes inside the call. The download runs on a detached thread with its own copy
 * of the settings, and its result is posted to the main queue.
 */
#include "Kestrand/Integration/BrowserGrab.hpp"

#include "Kestrand/Integration/ClipboardSource.hpp"
#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/SharedFolderPolicy.hpp"

#include <QMimeData>
#include <QUrl>

#include <chrono>
#include <thread>

namespace Kestrand {

namespace {

// Tells a link from other text but does not judge the scheme: ftp passes as https does. Text
// without a scheme gives nothing.
std::optional<std::string> webLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isLocalFile() || url.scheme().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// A dragged picture is named after the last component of its link, without
// the link's own extension: the data may be of another type than the link says.
std::string pictureBase(const std::optional<std::string>& link) {
    if (!link) return {};
    const QString name = QUrl(QString::fromStdString(*link)).fileName();
    return std::filesystem::path(name.toStdString()).stem().string();
}

// Rethrows to sort the exception by its type, so one function serves every catch (...) here, on
// either thread.
BrowserGrab::Failure describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const KestCore::BrowserGrab::GrabError& error) {
        BrowserGrab::Failure told{error.message(), error.message()};
        // The argument is added to the details only when the message does not already hold it. An
        // empty argument is found at position 0 and so adds no blank line.
        if (error.kind() == KestCore::BrowserGrab::GrabError::Kind::failed &&
            error.message().find(error.argument()) == std::string::npos)
            told.details += "\n" + error.argument();
        return told;
    } catch (const std::exception& error) {
        return {error.what(), error.what()};
    }
}

} // namespace

// Builds a separate object from the settings, so the download thread does not need this struct to
// stay alive.
KestCore::BrowserGrab BrowserGrab::guard() const {
    KestCore::BrowserGrab grab;
    grab.folder = folder;
    grab.allowLocalNetwork = allowLocalNetwork;
    grab.proxy = proxy;
    grab.maxBytes = maxBytes;
    return grab;
}

std::optional<std::string> BrowserGrab::link(const Pasteboard& pasteboard) {
    for (const QString& line : pasteboard.uriList())
        if (auto found = webLink(line)) return found;
    return webLink(pasteboard.mozURL());
}

BrowserGrab::Files BrowserGrab::promisedFiles(const Pasteboard&) { return {}; }

void BrowserGrab::receive(const QMimeData& data, Done done) const {
    const Pasteboard pasteboard(data);
    if (Files files = pasteboard.fileURLs(); !files.empty()) return done(std::move(files), std::nullopt);
    try {
        // Comes after the check for local files, so a drop of those succeeds even when the folder
        // cannot be made.
        KestCore::FileIO::makeFolders(folder, 0755);
    } catch (...) {
        return done({}, describe(std::current_exception()));
    }
    if (Files promised = promisedFiles(pasteboard); !promised.empty()) return done(std::move(promised), std::nullopt);
    const std::optional<std::string> url = link(pasteboard);

    for (const ClipboardSource::ImageType& type : ClipboardSource::imageTypes()) {
        QByteArray bytes = pasteboard.data(QString::fromUtf8(type.mimeType.data(), qsizetype(type.mimeType.size())));
        if (bytes.isEmpty()) continue;
        try {
            // Thrown only to reach the catch below, which turns it into a failure for done.
            if (bytes.size() > maxBytes) throw KestCore::BrowserGrab::GrabError::tooLarge();
            std::string base = pictureBase(url);
            if (base.empty() || base == "/") base = "Image " + ClipboardSource::stamp(std::chrono::system_clock::now());
            std::string ext(type.ext);
            std::string image = bytes.toStdString();
            bytes.clear();
            if (ext == "tiff") {
                // When the conversion gives nothing, the TIFF bytes and extension are kept and
                // saved as they are.
                if (std::optional<std::string> png = ClipboardSource::pngFromTIFF(image, folder)) {
                    image = std::move(*png);
                    ext = "png";
                }
            }
            std::string name;
            try {
                name = KestCore::SharedFolderPolicy::sanitize(base + "." + ext);
            } catch (const KestCore::SharedFolderError&) {
                // A link's name can be one that sanitize refuses; the picture is then saved under
                // a plain name. ext is already "png" here if a TIFF was converted.
                name = "Image." + ext;
            }
            return done({ClipboardSource::placeNew(folder, name, image)}, std::nullopt);
        } catch (...) {
            return done({}, describe(std::current_exception()));
        }
    }
    // No files and no failure together mean that the drop held nothing usable, which is not an
    // error.
    if (!url) return done({}, std::nullopt);

    const std::shared_ptr<KestCore::MainQueue> main = KestCore::MainQueue::main();
    std::thread([grab = guard(), url = *url, done = std::move(done), main] {
        Files files;
        std::optional<Failure> failure;
        try {
            files.push_back(grab.download(url));
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (main) main->post([done, files, failure] { done(files, failure); });
    }).detach();
}

} // namespace Kestrand
