#include "Kestrand/Platform/SingleInstance.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace Kestrand {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");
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

// What each method takes, whole: anything else is refused, not read as far as it fits.
const QString activateSignature = QStringLiteral("a{sv}");
const QString openSignature = QStringLiteral("asa{sv}");
const QString actionSignature = QStringLiteral("sava{sv}");

// The strings of one `as` value, read no further than `room` (one more
// tells the caller it was too many); nothing when the value is not `as`.
std::optional<QStringList> stringsOf(const QVariant& value, qsizetype room) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return stringsOf(value.value<QDBusVariant>().variant(), room);
    if (value.userType() == QMetaType::QStringList) return value.toStringList().mid(0, room + 1);
    if (value.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("as")) return std::nullopt;
    QStringList strings;
    argument.beginArray();
    while (!argument.atEnd() && strings.size() <= room) {
        QString text;
        argument >> text;
        strings << text;
    }
    return strings;
}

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

class SingleInstance::Object final : public QDBusVirtualObject {
public:
    Object(Handler handler, QObject* mainThread) : handler_(std::move(handler)), mainThread_(mainThread) {}

    QString introspect(const QString&) const override { return introspection; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != interfaceName) return false;
        QString problem;
        std::optional<AppRequest> request = parse(message, problem);
        if (!request) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, problem));
            return true;
        }
        // Once the application runs, this object lives on a thread of its own: a request is read and answered even while
        // the main thread waits on a display that does not answer. The handler runs on the main
        // thread; only a file-manager action, which may be declined, waits for it to answer.
        const bool answerAfter = request->kind == AppRequest::Kind::action;
        if (!answerAfter) connection.send(message.createReply());
        QMetaObject::invokeMethod(
            mainThread_,
            [this, answerAfter, connection, message, request = std::move(*request)] {
                const std::optional<std::string> declined = handler_(request);
                if (!answerAfter) return;
                connection.send(declined ? message.createErrorReply(declinedError, QString::fromStdString(*declined))
                                         : message.createReply());
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    static std::optional<AppRequest> parse(const QDBusMessage& message, QString& problem) {
        const QList<QVariant> arguments = message.arguments();
        AppRequest request;
        const QString member = message.member();
        const QString* expected = member == QLatin1String("Activate")         ? &activateSignature
                                  : member == QLatin1String("Open")           ? &openSignature
                                  : member == QLatin1String("ActivateAction") ? &actionSignature
                                                                              : nullptr;
        if (!expected) {
            problem = QStringLiteral("unknown method: ") + member;
            return std::nullopt;
        }
        if (message.signature() != *expected) {
            problem = member + QStringLiteral(" takes (") + *expected + QStringLiteral("), not (") +
                      message.signature() + QStringLiteral(")");
            return std::nullopt;
        }
        if (member == QLatin1String("Activate")) return request;
        QStringList uris;
        if (member == QLatin1String("Open")) {
            uris = stringsOf(arguments.at(0), maxFiles).value_or(QStringList());
            request.kind = AppRequest::Kind::open;
        } else {
            request.action = arguments.at(0).toString().toStdString();
            if (std::find(appActions.begin(), appActions.end(), request.action) == appActions.end()) {
                problem = QStringLiteral("unknown action: ") + arguments.at(0).toString();
                return std::nullopt;
            }
            QVariantList parameter;
            const QVariant& value = arguments.at(1);
            if (value.userType() == qMetaTypeId<QDBusArgument>())
                parameter = qdbus_cast<QVariantList>(value.value<QDBusArgument>());
            else parameter = value.toList();
            // Each item of the parameter is a list of files.
            for (const QVariant& item : parameter) {
                std::optional<QStringList> strings = stringsOf(item, maxFiles - uris.size());
                if (!strings) {
                    problem = QStringLiteral("the parameter of ") + arguments.at(0).toString() +
                              QStringLiteral(" holds lists of files (as) only");
                    return std::nullopt;
                }
                uris << *strings;
                if (uris.size() > maxFiles) break;
            }
            request.kind = AppRequest::Kind::action;
        }
        std::optional<std::vector<std::filesystem::path>> files = filesOf(uris, problem);
        if (!files) return std::nullopt;
        request.files = std::move(*files);
        return request;
    }

    Handler handler_;
    QObject* mainThread_;
};

SingleInstance::SingleInstance(Handler handler) : handler_(std::move(handler)), mainThread_(new QObject) {}

SingleInstance::~SingleInstance() {
    if (registered_) QDBusConnection::sessionBus().unregisterObject(objectPath());
    if (busThread_) {
        busThread_->quit();
        busThread_->wait();
    }
}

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
    // An owner that is just ending still holds the name for a moment, and
    // then no longer answers: the name is tried again, a few times.
    if (!object_) object_ = std::make_unique<Object>(handler_, mainThread_.get());
    for (int attempt = 0;; ++attempt) {
        // The object first, so that a request arriving the moment the name is ours finds it.
        registered_ = bus.registerVirtualObject(objectPath(), object_.get());
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(QStringLiteral(KEST_APP_ID), QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Outcome::primary;
        bus.unregisterObject(objectPath());
        registered_ = false;
        if (!reply.isValid()) {
            problem_ = reply.error().message();
            return Outcome::alone;
        }
        if (const std::optional<Outcome> forwarded = forward(request, attempt == 4)) return *forwarded;
        QThread::msleep(100);
    }
}

void SingleInstance::answerOnOwnThread() {
    if (!object_ || busThread_) return;
    busThread_ = std::make_unique<QThread>();
    busThread_->setObjectName(QStringLiteral("bus requests"));
    // Requests that came before go along with it.
    object_->moveToThread(busThread_.get());
    busThread_->start();
}

} // namespace Kestrand
