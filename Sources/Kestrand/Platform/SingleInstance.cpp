/*
 * Lets one process own the application's session bus name and passes the requests of later starts
 * to it. A start tries handOver, then start, which takes the name or forwards to its holder; the
 * new owner then calls answerOnOwnThread. From there on incoming calls are checked on the bus
 * thread, and an accepted request is queued to the main thread for the handler. Incoming calls use
 * the link's own connection and outgoing ones Qt's session connection, so start needs both before
 * it can take the name.
 */
#include "Kestrand/Platform/SingleInstance.hpp"
#include "Kestrand/Platform/BusConnection.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <dbus/dbus.h>

#include <algorithm>

namespace Kestrand {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");
// Ten seconds. forward blocks, so this is also the longest a single hand-over call can hold up a
// start; for an action it has to cover the running instance's handler too.
constexpr int forwardTimeoutMs = 10000;
// The error of a request the running instance took and declined, with the user's text.
const QString declinedError = QStringLiteral(KEST_APP_ID ".Error.Declined");

const QString introspection =
    QStringLiteral("<interface name=\"org.freedesktop.Application\">"
                   "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
                   "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "</interface>");
// The standard interfaces the object answers: it has no properties, and libdbus answers Peer.
const QString propertiesXml = QStringLiteral(
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" "
    "direction=\"out\"/></method>\n"
    "    <method name=\"Set\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property_name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" "
    "direction=\"in\"/></method>\n"
    "    <method name=\"GetAll\"><arg name=\"interface_name\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"values\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    "    <signal name=\"PropertiesChanged\"><arg name=\"interface_name\" type=\"s\"/>"
    "<arg name=\"changed_properties\" type=\"a{sv}\"/><arg name=\"invalidated_properties\" type=\"as\"/></signal>\n"
    "  </interface>\n");
// What every node of the path answers, the object and those above it.
const QString commonXml = QStringLiteral(
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\"><arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n");

// What each method takes, whole: anything else is refused, not read as far as it fits.
const QString activateSignature = QStringLiteral("a{sv}");
// The argument types are joined without separators: "as" for the files and "a{sv}" for the
// platform data make "asa{sv}". requestMessage has to append the same types in the same order, or
// the application would refuse its own hand-over.
const QString openSignature = QStringLiteral("asa{sv}");
const QString actionSignature = QStringLiteral("sava{sv}");

// Files of a forwarded request: each one absolute or a local file URL, or
// the whole request is refused; nothing in them is run or expanded.
std::optional<std::vector<std::filesystem::path>> filesOf(const QStringList& uris, QString& problem) {
    if (uris.size() > SingleInstance::maxFiles) {
        problem = QStringLiteral("more than %1 files in one request").arg(SingleInstance::maxFiles);
        return std::nullopt;
    }
    std::vector<std::filesystem::path> files;
    files.reserve(static_cast<std::size_t>(uris.size()));
    for (const QString& uri : uris) {
        std::optional<std::filesystem::path> file = acceptedFile(uri.toStdString());
        if (!file) {
            problem = QStringLiteral("not an absolute path or file URL: ") + uri;
            return std::nullopt;
        }
        files.push_back(*file);
    }
    return files;
}

// Builds the call that parse reads on the receiving side. Files go as plain path strings, not as
// URLs, and an empty map fills the platform data argument so that the signature matches. An
// activate request sends no files, even if it holds some.
QDBusMessage requestMessage(const AppRequest& request) {
    QDBusMessage message;
    QStringList uris;
    for (const auto& file : request.files) uris << QString::fromStdString(file.string());
    switch (request.kind) {
    case AppRequest::Kind::activate:
        message = QDBusMessage::createMethodCall(QStringLiteral(KEST_APP_ID), SingleInstance::objectPath(),
                                                 interfaceName, QStringLiteral("Activate"));
        message << QVariantMap();
        break;
    case AppRequest::Kind::open:
        message = QDBusMessage::createMethodCall(QStringLiteral(KEST_APP_ID), SingleInstance::objectPath(),
                                                 interfaceName, QStringLiteral("Open"));
        message << uris << QVariantMap();
        break;
    case AppRequest::Kind::action:
        message = QDBusMessage::createMethodCall(QStringLiteral(KEST_APP_ID), SingleInstance::objectPath(),
                                                 interfaceName, QStringLiteral("ActivateAction"));
        message << QString::fromStdString(request.action) << QVariantList{QVariant::fromValue(QDBusVariant(uris))}
                << QVariantMap();
        break;
    }
    return message;
}

} // namespace

// Reads each call to the name as libdbus holds it and answers it on the bus thread; an accepted
// request goes on to the handler on the main thread.
class SingleInstance::Requests {
public:
    Requests(Handler handler, QObject* mainThread, BusConnection* link)
        : handler_(std::move(handler)), mainThread_(mainThread), link_(link) {}

    // The checks go from path to interface to method to arguments, so the sender hears of the
    // first one that fails. False means the message is no method call and was left untouched;
    // every other way out returns true, error answers included.
    bool handle(DBusMessage* call) {
        if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
        const QString path = QString::fromUtf8(dbus_message_get_path(call));
        // A D-Bus call may leave out its interface. The string is then empty and matches none of
        // the names below, so at a known path the call is refused as having an unknown interface.
        const QString interface = QString::fromUtf8(dbus_message_get_interface(call));
        const QString member = QString::fromUtf8(dbus_message_get_member(call));
        const QString signature = QString::fromUtf8(dbus_message_get_signature(call));
        const QString object = objectPath();
        const std::optional<QString> child = childTowards(path, object);
        if (path != object && !child) {
            return refuse(call, DBUS_ERROR_UNKNOWN_OBJECT, QStringLiteral("No such object path '%1'").arg(path));
        }
        if (interface == QLatin1String(DBUS_INTERFACE_INTROSPECTABLE)) {
            if (member != QLatin1String("Introspect") || !signature.isEmpty())
                return refuse(call, DBUS_ERROR_UNKNOWN_METHOD, noMethod(member, interface, path, signature));
            // The object lists its interfaces and no child, while a node above it lists only the
            // next step down. A browsing tool can so walk from the root to the object.
            const QString xml = QStringLiteral(DBUS_INTROSPECT_1_0_XML_DOCTYPE_DECL_NODE "<node>\n") +
                                (child ? QString() : introspection + propertiesXml) + commonXml +
                                (child ? QStringLiteral("  <node name=\"%1\"/>\n").arg(*child) : QString()) +
                                QStringLiteral("</node>\n");
            const QByteArray text = xml.toUtf8();
            const char* data = text.constData();
            DBusMessage* answer = dbus_message_new_method_return(call);
            dbus_message_append_args(answer, DBUS_TYPE_STRING, &data, DBUS_TYPE_INVALID);
            return reply(call, answer);
        }
        if (child || (interface != interfaceName && interface != QLatin1String(DBUS_INTERFACE_PROPERTIES)))
            return refuse(call, DBUS_ERROR_UNKNOWN_INTERFACE,
                          QStringLiteral("No such interface '%1' at object path '%2'").arg(interface, path));
        if (interface != interfaceName) return properties(call, member, path, signature);

        QString problem;
        std::optional<AppRequest> request = parse(call, member, signature, problem);
        if (!request) return refuse(call, DBUS_ERROR_INVALID_ARGS, problem);
        // The handler runs on the main thread; only a file-manager action, which may be declined,
        // waits for it to answer.
        const bool answerAfter = request->kind == AppRequest::Kind::action;
        // Activate and Open are answered before the handler runs, so a busy main thread does not
        // hold up the sender. A handler that declines one of these is not reported back.
        if (!answerAfter) reply(call, dbus_message_new_method_return(call));
        // The queued call needs the message for its answer after this method has returned. The
        // extra reference is handed to the shared pointer, which gives it back when the last copy
        // of the lambda is gone.
        dbus_message_ref(call);
        const std::shared_ptr<DBusMessage> held(call, dbus_message_unref);
        // The lambda holds a bare pointer to this object. It runs on the thread of mainThread_,
        // and Qt drops it once that object is deleted, so SingleInstance has to be destroyed on
        // the main thread, where no queued call can run in between.
        QMetaObject::invokeMethod(
            mainThread_,
            [this, answerAfter, held, request = std::move(*request)] {
                const std::optional<std::string> declined = handler_(request);
                if (!answerAfter) return;
                reply(held.get(), declined ? dbus_message_new_error(held.get(), declinedError.toUtf8().constData(),
                                                                    declined->c_str())
                                           : dbus_message_new_method_return(held.get()));
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    // The next part of `object` below `path` when `path` lies above it.
    static std::optional<QString> childTowards(const QString& path, const QString& object) {
        // The added slash makes the prefix end at a whole part: for the object "/a/b/c", the path
        // "/a" gives "b", while "/ab" and "/a/b/c/d" give nothing. The root already ends in a
        // slash and gets no second one.
        const QString above = path == QLatin1String("/") ? path : path + QLatin1Char('/');
        if (path == object || !object.startsWith(above)) return std::nullopt;
        return object.mid(above.size()).section(QLatin1Char('/'), 0, 0);
    }

    static QString noMethod(const QString& member, const QString& interface, const QString& path,
                            const QString& signature) {
        return QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
            .arg(member, interface, path, signature);
    }

    // The object has no properties: each of the interface's calls is told so.
    bool properties(DBusMessage* call, const QString& member, const QString& path, const QString& signature) {
        const bool known = (member == QLatin1String("Get") && signature == QLatin1String("ss")) ||
                           (member == QLatin1String("Set") && signature == QLatin1String("ssv")) ||
                           (member == QLatin1String("GetAll") && signature == QLatin1String("s"));
        if (!known)
            return refuse(call, DBUS_ERROR_UNKNOWN_METHOD,
                          noMethod(member, QStringLiteral(DBUS_INTERFACE_PROPERTIES), path, signature));
        const char* asked = nullptr;
        // The signature test has proved the first argument to be a string, so asked is set here.
        // The other arguments of Get and Set are not read.
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &asked, DBUS_TYPE_INVALID);
        return refuse(call, DBUS_ERROR_UNKNOWN_INTERFACE,
                      QStringLiteral("Interface %1 was not found in object %2").arg(QString::fromUtf8(asked), path));
    }

    bool refuse(DBusMessage* call, const char* error, const QString& text) {
        return reply(call, dbus_message_new_error(call, error, text.toUtf8().constData()));
    }

    // The answer's reference is given up here: released when the sender wants no reply, otherwise
    // passed on to the link. A null answer, which libdbus returns when memory runs out, sends
    // nothing, yet the call still counts as handled.
    bool reply(DBusMessage* call, DBusMessage* answer) {
        if (!answer) return true;
        if (dbus_message_get_no_reply(call)) dbus_message_unref(answer);
        else link_->send(answer);
        return true;
    }

    static std::optional<AppRequest> parse(DBusMessage* call, const QString& member, const QString& signature,
                                           QString& problem) {
        AppRequest request;
        const QString* expected = member == QLatin1String("Activate")         ? &activateSignature
                                  : member == QLatin1String("Open")           ? &openSignature
                                  : member == QLatin1String("ActivateAction") ? &actionSignature
                                                                              : nullptr;
        if (!expected) {
            problem = QStringLiteral("unknown method: ") + member;
            return std::nullopt;
        }
        // This exact match lets the code below read strings and enter arrays without testing each
        // argument's type. Only the contents of the action's variants remain open, and the loop
        // tests those itself.
        if (signature != *expected) {
            problem = member + QStringLiteral(" takes (") + *expected + QStringLiteral("), not (") + signature +
                      QStringLiteral(")");
            return std::nullopt;
        }
        if (member == QLatin1String("Activate")) return request;
        DBusMessageIter arguments;
        dbus_message_iter_init(call, &arguments);
        QStringList uris;
        bool tooMany = false;
        if (member == QLatin1String("Open")) {
            tooMany = !stringsAt(&arguments, maxFiles, uris);
            request.kind = AppRequest::Kind::open;
        } else {
            const char* action = nullptr;
            dbus_message_iter_get_basic(&arguments, &action);
            request.action = action;
            // Tested before the file lists are opened, so an unknown action is refused without
            // reading them.
            if (std::find(appActions.begin(), appActions.end(), request.action) == appActions.end()) {
                problem = QStringLiteral("unknown action: ") + QString::fromUtf8(action);
                return std::nullopt;
            }
            dbus_message_iter_next(&arguments);
            DBusMessageIter items;
            dbus_message_iter_recurse(&arguments, &items);
            // Each item of the parameter is a list of files.
            for (; !tooMany && dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_VARIANT;
                 dbus_message_iter_next(&items)) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&items, &value);
                // A sender may wrap the list in more than one variant; each turn goes one level in
                // until another type appears. The separate inner iterator is needed because
                // recursing reads the parent while it fills the child.
                while (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_VARIANT) {
                    DBusMessageIter inner;
                    dbus_message_iter_recurse(&value, &inner);
                    value = inner;
                }
                if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY ||
                    dbus_message_iter_get_element_type(&value) != DBUS_TYPE_STRING) {
                    problem = QStringLiteral("the parameter of ") + QString::fromUtf8(action) +
                              QStringLiteral(" holds lists of files (as) only");
                    return std::nullopt;
                }
                // All lists share one limit, so the room is what the earlier ones left. After a
                // list of 9990 files a second may add 10; with 11 the loop ends and the whole
                // request is refused.
                tooMany = !stringsAt(&value, maxFiles - uris.size(), uris);
            }
            request.kind = AppRequest::Kind::action;
        }
        if (tooMany) {
            problem = QStringLiteral("more than %1 files in one request").arg(maxFiles);
            return std::nullopt;
        }
        std::optional<std::vector<std::filesystem::path>> files = filesOf(uris, problem);
        if (!files) return std::nullopt;
        request.files = std::move(*files);
        return request;
    }

    // Adds the strings of the `as` at `array` to `strings`, unless there are more than `room`:
    // they are counted first, so a huge list is refused without one of them copied.
    static bool stringsAt(DBusMessageIter* array, qsizetype room, QStringList& strings) {
        DBusMessageIter items;
        dbus_message_iter_recurse(array, &items);
        // An iterator is a plain value, so this copy can run to the end for the count while items
        // still stands at the first string.
        DBusMessageIter counted = items;
        for (qsizetype count = 0; dbus_message_iter_get_arg_type(&counted) != DBUS_TYPE_INVALID;
             dbus_message_iter_next(&counted))
            if (++count > room) return false;
        for (; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING; dbus_message_iter_next(&items)) {
            const char* text = nullptr;
            // The pointer leads into the message itself; the QString made from it is a copy and
            // stays valid after the message is released.
            dbus_message_iter_get_basic(&items, &text);
            strings << QString::fromUtf8(text);
        }
        return true;
    }

    Handler handler_;
    QObject* mainThread_;
    BusConnection* link_;
};
SingleInstance::SingleInstance(Handler handler) : handler_(std::move(handler)), mainThread_(new QObject) {}

// The connection is closed on the bus thread while its event loop still runs; after quit nothing
// would carry out the blocking call and it would hang. Once wait has returned, the bus thread can
// no longer reach requests_, so the members can go. Run on the bus thread itself, this would
// deadlock.
SingleInstance::~SingleInstance() {
    if (busThread_) {
        QMetaObject::invokeMethod(
            link_.get(), [this] { link_->close(); }, Qt::BlockingQueuedConnection);
        busThread_->quit();
        busThread_->wait();
    }
}

// An id such as "a.b-c.D" becomes "/a/b_c/D". Object paths allow no dashes, hence the underscores.
// Sender and receiver both take the path from here, so they agree on it.
QString SingleInstance::objectPath() {
    QString path = QStringLiteral("/") + QStringLiteral(KEST_APP_ID);
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

std::optional<SingleInstance::Outcome> SingleInstance::forward(const AppRequest& request, bool last) {
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(requestMessage(request), QDBus::Block, forwardTimeoutMs);
    if (answer.type() != QDBusMessage::ErrorMessage) return Outcome::forwarded;
    const QString error = answer.errorName();
    if (error == declinedError) {
        problem_ = answer.errorMessage();
        return Outcome::declined;
    }
    // These errors mean that nobody took the request, so trying again cannot deliver it twice. A
    // timeout is not among them, as the owner may have the request already; it ends as refused.
    // With last set, a missing owner is refused as well.
    const bool ownerGone = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                           error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                           error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
    if (ownerGone && !last) return std::nullopt;
    problem_ = error + QStringLiteral(": ") + answer.errorMessage();
    return Outcome::refused;
}

std::optional<SingleInstance::Outcome> SingleInstance::handOver(const AppRequest& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return std::nullopt;
    // Ownership is asked first because a call to an unowned name can make the bus start a service
    // for it. If the owner leaves between the question and the call, forward gives nothing, just
    // as if there had been none.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QStringLiteral(KEST_APP_ID));
    if (!owned.isValid() || !owned.value()) return std::nullopt;
    return forward(request, false);
}

SingleInstance::Outcome SingleInstance::start(const AppRequest& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        problem_ = bus.lastError().message();
        return Outcome::alone;
    }
    link_ = BusConnection::session(problem_);
    if (!link_) return Outcome::alone;
    requests_ = std::make_unique<Requests>(handler_, mainThread_.get(), link_.get());
    // The object first, so that a request arriving the moment the name is ours finds it.
    // Every path of the name is ours to answer: the object and the nodes above it, and no other.
    link_->serve(QStringLiteral("/"),
                 [requests = requests_.get()](DBusMessage* call) { return requests->handle(call); });
    // An owner that is just ending still holds the name for a moment, and
    // then no longer answers: the name is tried again, a few times.
    for (int attempt = 0;; ++attempt) {
        const BusConnection::Name name = link_->requestName(QStringLiteral(KEST_APP_ID), problem_);
        if (name == BusConnection::Name::ours) return Outcome::primary;
        if (name == BusConnection::Name::failed) {
            link_.reset();
            return Outcome::alone;
        }
        // Attempts 0 to 4 make at most five tries, with a pause of 100 ms between them. On the
        // fifth, last is true and forward is sure to give a result, so the loop ends. The link is
        // dropped because this process will not serve the name.
        if (const std::optional<Outcome> forwarded = forward(request, attempt == 4)) {
            link_.reset();
            return *forwarded;
        }
        QThread::msleep(100);
    }
}

void SingleInstance::answerOnOwnThread() {
    // Without a link, after a start that ended alone or handed its request over, there is nothing
    // to serve. A second call finds the thread running and changes nothing.
    if (!link_ || busThread_) return;
    busThread_ = std::make_unique<QThread>();
    busThread_->setObjectName(QStringLiteral("bus requests"));
    // With the link moved to the new thread, the queued attach runs in that thread's event loop
    // and not on the caller's. It may be queued before the loop turns and simply waits for it.
    link_->moveToThread(busThread_.get());
    busThread_->start();
    QMetaObject::invokeMethod(
        link_.get(), [link = link_.get()] { link->attach(); }, Qt::QueuedConnection);
}

} // namespace Kestrand
