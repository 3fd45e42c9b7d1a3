#pragma once
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

// What the application's drop targets (the drop area, the menu panels) make of
// a drop: local files as they are, picture data saved into a new private
// import folder, and an https link downloaded after the user said yes. The
// home window's drop zone goes through the hub's BrowserGrab instead.
namespace Kestrand::BrowserDrop {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;
using Submit = std::function<void(Files)>;

// Picture data and downloaded links larger than these are refused.
inline constexpr std::int64_t maxImageBytes = 100'000'000;
inline constexpr std::int64_t maxLinkBytes = 256'000'000;

// The questions and alerts of a drop, and what tests change underneath.
struct Desk {
    // The fixed question for a link from `host`; true when "가져오기" was chosen.
    std::function<bool(const QString& host)> confirm;
    // A failure after the drop was taken, shown to the user.
    std::function<void(const QString& text)> alert;
    // Where "Kestrand Imports" is made; empty: the XDG download folder.
    fs::path downloads;
    // Whether a host name or address is in the local network; tests widen the public side.
    std::function<bool(std::string_view)> isLocal;
    // Tests trust a test CA or pin names here.
    std::function<void(KestCore::HttpClient::Request&)> tuneRequest;

    // Modal message boxes over the active window; the XDG download folder.
    static Desk standard();
};

// The drop types the drop targets accept, in order of preference. File
// promises have no form here.
const QStringList& types();

// The local files of the drop, in order.
Files localFiles(const QMimeData& data);
// "Image.png" or "Image.tiff" for the first of PNG and TIFF the drop offers.
std::optional<std::string> imageName(const QMimeData& data);
// The dropped URLs: "text/uri-list", else the first line of "text/x-moz-url".
std::vector<std::string> urls(const QMimeData& data);

// The files a drop would yield, for choosing a menu while the drag is under
// way: the local files, else placeholders ("/Image.png", "/<name>" of a
// single https link with an extension) that only carry a name; possibly none.
Files candidates(const QMimeData& data);

// "Kestrand Imports" in the download folder, where each drop's folder goes.
fs::path importsRoot(const Desk& desk);
// A new folder "Kestrand Imports/<UUID>" in the download folder, 0700.
// Throws FileError.
fs::path folder(const Desk& desk);

// True when the drop was taken: files handed to `submit` (during the call),
// or a confirmed link downloading (`submit` runs later on the main thread,
// or `desk.alert` with the failure). False when nothing usable was there or
// the user declined. Throws FileError (picture too large, folder or write failed).
bool receive(const QMimeData& data, const Submit& submit, const Desk& desk);
inline bool receive(const QMimeData& data, const Submit& submit) { return receive(data, submit, Desk::standard()); }

// Whether `receive` could take anything from the drop: local files, picture
// data, or a link it may fetch. Asks nothing.
bool offers(const QMimeData& data);

// `receive` for a drop handler: a question or alert shown inside the handler
// would hold the drag source until it is answered, so the drop's data is
// copied, the drop taken when it offers anything, and the rest runs from the
// main queue once the handler has returned (local files go to `submit` at
// once). `declined` runs instead of `submit` when nothing came after all: the
// user said no, or the failure was shown in `desk.alert`.
bool receiveQueued(const QMimeData& data, Submit submit, Desk desk, std::function<void()> declined = {});

// One confirmed link's download into its import folder, on a worker thread.
class LinkTransfer {
public:
    LinkTransfer(fs::path destination, Submit submit, Desk desk)
        : destination_(std::move(destination)), submit_(std::move(submit)), desk_(std::move(desk)) {}
    // Returns at once; the outcome reaches `submit` or `desk.alert` on the main queue.
    void begin(const std::string& url) const;
    // The same, blocking: the placed file. Throws UserError with the alert's text.
    fs::path fetch(const std::string& url) const;

private:
    fs::path destination_;
    Submit submit_;
    Desk desk_;
};

} // namespace Kestrand::BrowserDrop
