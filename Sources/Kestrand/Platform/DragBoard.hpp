#pragma once
// What another program is dragging, read from the X server's drag selection: every new owner
// of the selection is a new drag (the change count goes up by one), and its offer is read once
// per change, without blocking, from a hidden window of our own connection.
#include "Kestrand/Platform/X11Session.hpp"

#include <QByteArray>
#include <QMimeData>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Kestrand {

class DragBoard {
public:
    // The largest text offer read (a list of links, a browser's link); longer ones read as absent.
    static constexpr std::int64_t maxTextBytes = 4 * 1024 * 1024;
    // A source that has not answered by then offers nothing for this drag.
    static constexpr int readLimitMillis = 1000;

    // Watches the selection when `x11` is connected and has XFixes.
    explicit DragBoard(X11Session& x11);
    ~DragBoard();
    DragBoard(const DragBoard&) = delete;
    DragBoard& operator=(const DragBoard&) = delete;

    bool watching() const { return watching_; }
    // Goes up by one each time a program takes the drag selection.
    std::uint64_t changeCount() const { return changeCount_; }
    // Whether a mouse button is held, as the server's input events have told; none where the
    // server sends none (no XInput 2.2).
    std::optional<bool> buttonsHeld() const {
        if (!input_) return std::nullopt;
        return !buttonsHeld_.empty();
    }

    // The offer of the current drag once read: "text/uri-list" and "text/x-moz-url" with their
    // bytes, "image/png" and "image/tiff" only named (a picture's bytes are read on a drop, not
    // while it hovers). Starts the read for this change count the first time it is asked and
    // answers none until the read has ended; a failed or late read answers empty data.
    const QMimeData* contents();
    // Reads started, one per change count at most.
    std::uint64_t reads() const { return reads_; }
    // Runs when a read ends.
    std::function<void()> onContents;
    // Runs when a button is pressed or let go, or a program takes the selection.
    std::function<void()> onActivity;

private:
    struct Read;
    void request(std::uint32_t target);
    void convert(std::uint32_t stamp);
    // The next time stamp to ask the current target with after a refusal; none when all are tried.
    std::optional<std::uint32_t> nextStamp() const;
    void heard(const X11Session::RawEvent& event);
    void selectionNotified(const xcb_generic_event_t& event);
    void propertyChanged(const xcb_generic_event_t& event);
    // One property's value (deleted once read); INCR announces a transfer in pieces.
    std::optional<QByteArray> takeProperty(bool* incremental);
    void targetRead(std::optional<QByteArray> value);
    std::optional<QByteArray> ownerTypes();
    void next();
    void finish();

    X11Session& x11_;
    bool watching_ = false;
    std::uint64_t changeCount_ = 0;
    std::uint32_t owner_ = 0;
    std::uint32_t ownerTime_ = 0; // XCB_CURRENT_TIME until a program takes the selection
    // Times of the latest presses, releases and moves (moves heard only while a button is down),
    // newest last: a drag source's last position message carries one of them.
    std::deque<std::uint32_t> inputTimes_;
    X11Session::RawSubscription input_ = 0;
    std::set<std::uint32_t> buttonsHeld_;
    std::uint64_t reads_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t selection_ = 0, property_ = 0, targets_ = 0, incr_ = 0;
    std::uint32_t uriList_ = 0, mozURL_ = 0, png_ = 0, tiff_ = 0, typeList_ = 0;
    std::unique_ptr<Read> read_;
    // The offer of `contentsCount_`, once read.
    std::unique_ptr<QMimeData> contents_;
    std::uint64_t contentsCount_ = 0;
    QTimer limit_;
    // Held weakly by the session's handlers.
    std::shared_ptr<DragBoard*> self_;
};

} // namespace Kestrand
