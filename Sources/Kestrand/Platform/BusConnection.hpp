#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

struct DBusConnection;
struct DBusMessage;

namespace Kestrand {

// A connection of our own to the session bus through libdbus, read and written by the event loop
// of the thread this object lives in. Unlike Qt's, it hands a call over as it arrived, unread, so
// that a handler may refuse a huge one by its length before any string of it is copied.
class BusConnection final : public QObject {
public:
    // Nothing, with libdbus's words in `problem`, when there is no session bus to reach.
    static std::unique_ptr<BusConnection> session(QString& problem);
    ~BusConnection() override;

    enum class Name { ours, held, failed };
    // Asks for `name`, never queued and never handed on to a later asker.
    Name requestName(const QString& name, QString& problem);
    // Answers every message to `path` and the paths below it, or leaves one (false) for libdbus to refuse.
    using Handler = std::function<bool(DBusMessage* message)>;
    bool serve(const QString& path, Handler handler);
    // From any thread: sent from this object's thread once it reads (the message is taken over).
    void send(DBusMessage* message);
    // In this object's thread, with its event loop running: reading and dispatching start here.
    void attach();
    // In this object's thread: reading and writing stop; the connection closes.
    void close();

    DBusConnection* raw() const { return connection_; }

private:
    friend struct BusCallbacks;
    explicit BusConnection(DBusConnection* connection);
    void dispatchAll();
    void sendNow(DBusMessage* message);

    DBusConnection* connection_;
    Handler handler_;
    bool attached_ = false;
};

} // namespace Kestrand
