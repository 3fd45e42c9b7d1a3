#include "Kestrand/Platform/DragBoard.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <xcb/xcb.h>

namespace Kestrand {

struct DragBoard::Read {
    std::uint64_t count = 0;
    std::uint32_t target = 0; // being converted
    std::deque<std::uint32_t> queue;
    std::vector<std::uint32_t> tried; // time stamps asked for `target`, the last one pending
    std::optional<std::uint32_t> answered; // the stamp the source last answered in this read
    bool incremental = false;
    bool tooLong = false;
    QByteArray pieces;
    std::unique_ptr<QMimeData> data = std::make_unique<QMimeData>();
};

DragBoard::DragBoard(X11Session& x11) : x11_(x11), self_(std::make_shared<DragBoard*>(this)) {
    limit_.setSingleShot(true);
    limit_.setInterval(readLimitMillis);
    // A source that keeps still: what was read so far counts as nothing.
    QObject::connect(&limit_, &QTimer::timeout, [this] {
        if (!read_) return;
        read_->data = std::make_unique<QMimeData>();
        finish();
    });
    xcb_connection_t* connection = x11.connection();
    if (!connection || !x11.root()) return;
    selection_ = x11.internAtom("XdndSelection");
    property_ = x11.internAtom("_KESTRAND_DRAG_OFFER");
    targets_ = x11.internAtom("TARGETS");
    incr_ = x11.internAtom("INCR");
    uriList_ = x11.internAtom("text/uri-list");
    mozURL_ = x11.internAtom("text/x-moz-url");
    png_ = x11.internAtom("image/png");
    tiff_ = x11.internAtom("image/tiff");
    typeList_ = x11.internAtom("XdndTypeList");
    window_ = xcb_generate_id(connection);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window_, x11.root(), -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    // The session outlives no one's handlers: they go quiet once this board is gone.
    const std::weak_ptr<DragBoard*> weak = self_;
    x11.addEventHandler(XCB_SELECTION_NOTIFY, [weak](const xcb_generic_event_t& event) {
        if (auto self = weak.lock()) (*self)->selectionNotified(event);
    });
    x11.addEventHandler(XCB_PROPERTY_NOTIFY, [weak](const xcb_generic_event_t& event) {
        if (auto self = weak.lock()) (*self)->propertyChanged(event);
    });
    watching_ = x11.watchSelectionOwner(selection_, [weak](std::uint32_t owner, std::uint32_t time) {
        if (auto self = weak.lock()) {
            ++(*self)->changeCount_;
            (*self)->owner_ = owner;
            (*self)->ownerTime_ = time;
            if ((*self)->onActivity) (*self)->onActivity();
        }
    });
    // Moves are heard only between a press and its release, when a drag can be under way.
    using Events = X11Session::RawEvents;
    input_ = x11.subscribeRawInput(Events::buttonPress | Events::buttonRelease, [weak](const X11Session::RawEvent& event) {
        if (auto self = weak.lock()) (*self)->heard(event);
    });
    xcb_flush(connection);
}

void DragBoard::heard(const X11Session::RawEvent& event) {
    using Events = X11Session::RawEvents;
    using Kind = X11Session::RawEvent::Kind;
    inputTimes_.push_back(event.time);
    if (inputTimes_.size() > 16) inputTimes_.pop_front();
    if (event.kind == Kind::motion) return;
    const bool wasHeld = !buttonsHeld_.empty();
    if (event.kind == Kind::buttonPress) buttonsHeld_.insert(event.detail);
    else buttonsHeld_.erase(event.detail);
    if (wasHeld != !buttonsHeld_.empty())
        x11_.setRawEvents(input_, Events::buttonPress | Events::buttonRelease | (wasHeld ? 0 : Events::motion));
    if (onActivity) onActivity();
}

DragBoard::~DragBoard() {
    self_.reset();
    if (input_) x11_.unsubscribeRawInput(input_);
    if (window_ && x11_.connection()) {
        xcb_destroy_window(x11_.connection(), window_);
        xcb_flush(x11_.connection());
    }
}

const QMimeData* DragBoard::contents() {
    if (!watching_) return nullptr;
    if (contents_ && contentsCount_ == changeCount_) return contents_.get();
    if (read_ && read_->count == changeCount_) return nullptr;
    // A read for an earlier drag is dropped with it.
    read_ = std::make_unique<Read>();
    read_->count = changeCount_;
    ++reads_;
    limit_.start();
    request(targets_);
    return nullptr;
}

void DragBoard::request(std::uint32_t target) {
    read_->target = target;
    read_->tried.clear();
    convert(read_->answered.value_or(XCB_CURRENT_TIME));
}

void DragBoard::convert(std::uint32_t stamp) {
    read_->tried.push_back(stamp);
    xcb_convert_selection(x11_.connection(), window_, selection_, read_->target, property_, stamp);
    xcb_flush(x11_.connection());
}

std::optional<std::uint32_t> DragBoard::nextStamp() const {
    // Sources differ in the time they answer. Qt's answers no time only while the drag is over no
    // window that takes drops, and otherwise only the exact time of its last position message,
    // which is that of the press or move that sent it; others answer a time not before they took
    // the selection. So: no time, then the input times newest first, then the owner's own.
    constexpr std::size_t most = 8;
    if (read_->tried.size() >= most) return std::nullopt;
    auto untried = [this](std::uint32_t stamp) {
        return std::find(read_->tried.begin(), read_->tried.end(), stamp) == read_->tried.end();
    };
    if (untried(XCB_CURRENT_TIME)) return XCB_CURRENT_TIME;
    for (auto at = inputTimes_.rbegin(); at != inputTimes_.rend(); ++at) {
        // Older than the selection: the server itself would refuse it (times wrap, hence the sign).
        const bool afterOwner = ownerTime_ == XCB_CURRENT_TIME || std::int32_t(*at - ownerTime_) >= 0;
        if (*at != XCB_CURRENT_TIME && afterOwner && untried(*at)) return *at;
    }
    if (ownerTime_ != XCB_CURRENT_TIME && untried(ownerTime_)) return ownerTime_;
    return std::nullopt;
}

std::optional<QByteArray> DragBoard::takeProperty(bool* incremental) {
    *incremental = false;
    xcb_connection_t* connection = x11_.connection();
    const std::uint32_t words = static_cast<std::uint32_t>(maxTextBytes / 4 + 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> value;
    if (reply->type == incr_) {
        *incremental = true;
    } else if (reply->bytes_after > 0) {
        // Too long to take: left in place by the read, so removed here.
        xcb_delete_property(connection, window_, property_);
    } else {
        const int length = xcb_get_property_value_length(reply);
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    std::free(reply);
    xcb_flush(connection);
    return value;
}

void DragBoard::selectionNotified(const xcb_generic_event_t& event) {
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    if (!read_ || notify.requestor != window_ || notify.selection != selection_) return;
    // Some sources refuse without naming the target.
    const bool refused = notify.property == XCB_ATOM_NONE;
    if (notify.target != read_->target && !(refused && notify.target == XCB_ATOM_NONE)) return;
    if (refused) {
        if (const std::optional<std::uint32_t> stamp = nextStamp()) convert(*stamp);
        else targetRead(std::nullopt);
        return;
    }
    read_->answered = read_->tried.back();
    bool incremental = false;
    std::optional<QByteArray> value = takeProperty(&incremental);
    if (incremental) {
        // The pieces follow, each as a new value of the property, until an empty one.
        read_->incremental = true;
        read_->tooLong = false;
        read_->pieces.clear();
        return;
    }
    targetRead(std::move(value));
}

void DragBoard::propertyChanged(const xcb_generic_event_t& event) {
    const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (!read_ || !read_->incremental || change.window != window_ || change.atom != property_ ||
        change.state != XCB_PROPERTY_NEW_VALUE)
        return;
    bool incremental = false;
    std::optional<QByteArray> piece = takeProperty(&incremental);
    if (!piece || incremental) {
        read_->incremental = false;
        targetRead(std::nullopt);
        return;
    }
    if (piece->isEmpty()) {
        read_->incremental = false;
        targetRead(read_->tooLong ? std::nullopt : std::optional(std::move(read_->pieces)));
        return;
    }
    // Past the cap the rest is still taken from the source, so that it finishes, and dropped.
    if (read_->tooLong || read_->pieces.size() + piece->size() > maxTextBytes) {
        read_->tooLong = true;
        read_->pieces.clear();
    } else {
        read_->pieces.append(*piece);
    }
}

std::optional<QByteArray> DragBoard::ownerTypes() {
    xcb_connection_t* connection = x11_.connection();
    if (!owner_ || typeList_ == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner_, typeList_, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply) return std::nullopt;
    std::optional<QByteArray> types;
    if (reply->type == XCB_ATOM_ATOM && reply->format == 32)
        types = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return types;
}

void DragBoard::targetRead(std::optional<QByteArray> value) {
    if (read_->target == targets_) {
        // Sources that keep their types to the drag's own messages (Qt's among them) list them
        // on their window when there are many; with neither, the text types are asked for.
        if (!value) value = ownerTypes();
        if (!value) {
            read_->queue = {uriList_, mozURL_};
        } else {
            const auto* atoms = reinterpret_cast<const std::uint32_t*>(value->constData());
            const std::size_t count = static_cast<std::size_t>(value->size()) / sizeof(std::uint32_t);
            bool uriList = false, mozURL = false;
            for (std::size_t at = 0; at < count; ++at) {
                const std::uint32_t offered = atoms[at];
                if (offered == uriList_) uriList = true;
                else if (offered == mozURL_) mozURL = true;
                else if (offered == png_) read_->data->setData(QStringLiteral("image/png"), QByteArray());
                else if (offered == tiff_) read_->data->setData(QStringLiteral("image/tiff"), QByteArray());
            }
            if (uriList) read_->queue.push_back(uriList_);
            if (mozURL) read_->queue.push_back(mozURL_);
        }
    } else if (value) {
        read_->data->setData(read_->target == uriList_ ? QStringLiteral("text/uri-list") : QStringLiteral("text/x-moz-url"),
                             *value);
    }
    next();
}

void DragBoard::next() {
    if (read_->queue.empty()) {
        finish();
        return;
    }
    const std::uint32_t target = read_->queue.front();
    read_->queue.pop_front();
    request(target);
}

void DragBoard::finish() {
    limit_.stop();
    contents_ = std::move(read_->data);
    contentsCount_ = read_->count;
    read_.reset();
    if (onContents) onContents();
}

} // namespace Kestrand
