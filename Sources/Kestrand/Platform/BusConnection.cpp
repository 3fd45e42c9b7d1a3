/*
 * Runs a private libdbus connection from a Qt event loop. attach() gives libdbus callbacks that
 * turn its watches into socket notifiers and its timeouts into timers. When a notifier fires,
 * libdbus reads or writes, and dispatchAll() then passes complete messages to the handler stored
 * by serve(). Outgoing messages end in sendNow() on the object's thread, whichever thread called
 * send(). The callbacks receive the BusConnection as a raw pointer, and close() takes the watch,
 * timeout and status callbacks back.
 */
#include "Kestrand/Platform/BusConnection.hpp"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <dbus/dbus.h>
#include <poll.h>

namespace Kestrand {

namespace {

// What the event loop holds for one libdbus watch. Gone with deleteLater: libdbus may drop a
// watch while one of its notifiers is still calling out.
struct Notifiers {
    // Either pointer stays null when the watch was added without that direction's flag.
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
};

// Copies the watch's enabled state to its notifiers, both when they are made and whenever libdbus
// toggles the watch.
void follow(DBusWatch* watch) {
    auto* notifiers = static_cast<Notifiers*>(dbus_watch_get_data(watch));
    const bool enabled = dbus_watch_get_enabled(watch);
    if (notifiers->read) notifiers->read->setEnabled(enabled);
    if (notifiers->write) notifiers->write->setEnabled(enabled);
}

// A zero timeout makes poll answer at once, so the read loop never waits here for more bytes.
bool readable(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN);
}

} // namespace

// The static callbacks libdbus calls; `data` is the connection's object.
struct BusCallbacks {
    static dbus_bool_t addWatch(DBusWatch* watch, void* data) {
        auto* owner = static_cast<BusConnection*>(data);
        const int fd = dbus_watch_get_unix_fd(watch);
        const unsigned flags = dbus_watch_get_flags(watch);
        auto* notifiers = new Notifiers;
        const auto notifier = [&](QSocketNotifier::Type type, unsigned condition) {
            auto* made = new QSocketNotifier(fd, type, owner);
            // The inner closure captures by value because it runs long after addWatch and its
            // locals are gone.
            QObject::connect(made, &QSocketNotifier::activated, owner, [owner, watch, condition, made, fd] {
                // libdbus reads a few KiB a turn: a long message is read to its end here rather than
                // in thousands of turns of the loop. A watch that went is disabled first.
                do dbus_watch_handle(watch, condition);
                // isEnabled() comes first: handling the watch may have removed it, and then
                // neither it nor its descriptor may be used again. A complete message also ends
                // the loop, so it is dispatched before more is read. A write watch gets one round
                // per activation.
                while (condition == DBUS_WATCH_READABLE && made->isEnabled() &&
                       dbus_connection_get_dispatch_status(owner->connection_) == DBUS_DISPATCH_COMPLETE &&
                       readable(fd));
                owner->dispatchAll();
            });
            return made;
        };
        if (flags & DBUS_WATCH_READABLE) notifiers->read = notifier(QSocketNotifier::Read, DBUS_WATCH_READABLE);
        if (flags & DBUS_WATCH_WRITABLE) notifiers->write = notifier(QSocketNotifier::Write, DBUS_WATCH_WRITABLE);
        // Stored before follow(), which finds the notifiers through the watch. No free function is
        // passed, since removeWatch deletes them itself.
        dbus_watch_set_data(watch, notifiers, nullptr);
        follow(watch);
        return TRUE;
    }
    static void removeWatch(DBusWatch* watch, void*) {
        auto* notifiers = static_cast<Notifiers*>(dbus_watch_get_data(watch));
        if (!notifiers) return;
        for (QSocketNotifier* notifier : {notifiers->read, notifiers->write}) {
            if (!notifier) continue;
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        delete notifiers;
        // Cleared so that a later toggle or removal of this watch finds null and does nothing.
        dbus_watch_set_data(watch, nullptr, nullptr);
    }
    static void toggleWatch(DBusWatch* watch, void*) {
        if (dbus_watch_get_data(watch)) follow(watch);
    }
    static dbus_bool_t addTimeout(DBusTimeout* timeout, void* data) {
        auto* timer = new QTimer(static_cast<BusConnection*>(data));
        // The timer repeats, so libdbus is called at each interval until it disables or removes
        // the timeout.
        QObject::connect(timer, &QTimer::timeout, timer, [timeout] { dbus_timeout_handle(timeout); });
        dbus_timeout_set_data(timeout, timer, nullptr);
        toggleTimeout(timeout, nullptr);
        return TRUE;
    }
    static void removeTimeout(DBusTimeout* timeout, void*) {
        auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
        if (!timer) return;
        timer->stop();
        timer->deleteLater();
        dbus_timeout_set_data(timeout, nullptr, nullptr);
    }
    static void toggleTimeout(DBusTimeout* timeout, void*) {
        auto* timer = static_cast<QTimer*>(dbus_timeout_get_data(timeout));
        if (!timer) return;
        if (!dbus_timeout_get_enabled(timeout)) return timer->stop();
        // Starting a running timer restarts it, so a toggle also picks up a changed interval.
        timer->start(dbus_timeout_get_interval(timeout));
    }
    // Called inside libdbus, perhaps on another thread: the dispatch itself waits for the loop.
    static void statusChanged(DBusConnection*, DBusDispatchStatus status, void* data) {
        if (status != DBUS_DISPATCH_DATA_REMAINS) return;
        auto* owner = static_cast<BusConnection*>(data);
        QMetaObject::invokeMethod(
            owner, [owner] { owner->dispatchAll(); }, Qt::QueuedConnection);
    }
    // With no handler set, or one that returns false, the message is reported as not handled and
    // libdbus goes on with it.
    static DBusHandlerResult message(DBusConnection*, DBusMessage* message, void* data) {
        auto* owner = static_cast<BusConnection*>(data);
        return owner->handler_ && owner->handler_(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                           : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
};

BusConnection::BusConnection(DBusConnection* connection) : connection_(connection) {}

std::unique_ptr<BusConnection> BusConnection::session(QString& problem) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in the process, so this class
    // may close it.
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!connection) {
        problem = QString::fromUtf8(error.message ? error.message : "no session bus");
        dbus_error_free(&error);
        return nullptr;
    }
    // A bus that goes away ends our serving, not the application.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return std::unique_ptr<BusConnection>(new BusConnection(connection));
}

BusConnection::~BusConnection() {
    if (attached_) close();
    // libdbus wants a private connection closed before its last reference is dropped, including
    // one that was never attached.
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

// Blocks until the bus replies. Asking again for a name already owned counts as ours; a name owned
// by another connection gives held, because queuing is declined.
BusConnection::Name BusConnection::requestName(const QString& name, QString& problem) {
    DBusError error;
    dbus_error_init(&error);
    const int reply =
        dbus_bus_request_name(connection_, name.toUtf8().constData(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
    if (reply == -1 || dbus_error_is_set(&error)) {
        problem = QString::fromUtf8(error.message ? error.message : "the bus did not answer");
        dbus_error_free(&error);
        return Name::failed;
    }
    return reply == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || reply == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
               ? Name::ours
               : Name::held;
}

// There is one handler for the whole object: a second call replaces it for paths registered
// earlier too. False means that the path could not be registered, for example because it is
// already taken.
bool BusConnection::serve(const QString& path, Handler handler) {
    handler_ = std::move(handler);
    static const DBusObjectPathVTable table{nullptr, &BusCallbacks::message, nullptr, nullptr, nullptr, nullptr};
    return dbus_connection_try_register_fallback(connection_, path.toUtf8().constData(), &table, this, nullptr);
}

// The caller gives up its reference in either case. From another thread the message waits for this
// object's event loop.
void BusConnection::send(DBusMessage* message) {
    if (QThread::currentThread() == thread()) return sendNow(message);
    QMetaObject::invokeMethod(
        this, [this, message] { sendNow(message); }, Qt::QueuedConnection);
}

void BusConnection::sendNow(DBusMessage* message) {
    dbus_connection_send(connection_, message, nullptr);
    // libdbus holds its own reference while the message is queued, so the one taken over from the
    // caller ends here.
    dbus_message_unref(message);
}

void BusConnection::attach() {
    if (attached_) return;
    attached_ = true;
    // libdbus calls addWatch at once for watches that already exist. The notifiers become children
    // of this object, so this must run in its thread.
    dbus_connection_set_watch_functions(connection_, &BusCallbacks::addWatch, &BusCallbacks::removeWatch,
                                        &BusCallbacks::toggleWatch, this, nullptr);
    dbus_connection_set_timeout_functions(connection_, &BusCallbacks::addTimeout, &BusCallbacks::removeTimeout,
                                          &BusCallbacks::toggleTimeout, this, nullptr);
    dbus_connection_set_dispatch_status_function(connection_, &BusCallbacks::statusChanged, this, nullptr);
    // What came while nobody read (the name's own answer brought it along).
    dispatchAll();
}

void BusConnection::close() {
    if (!attached_) return;
    attached_ = false;
    // Removed first, so that the teardown below cannot queue another dispatchAll().
    dbus_connection_set_dispatch_status_function(connection_, nullptr, nullptr, nullptr);
    // Setting none calls the removers for every watch and timeout there is.
    dbus_connection_set_watch_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_set_timeout_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
    dbus_connection_close(connection_);
}

void BusConnection::dispatchAll() {
    // Each call dispatches at most one message: with three waiting, two calls return DATA_REMAINS
    // and the third ends the loop. Running out of memory ends it as well.
    while (dbus_connection_dispatch(connection_) == DBUS_DISPATCH_DATA_REMAINS) {}
}

} // namespace Kestrand
