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

const QString introspection =
    QStringLiteral("<interface name=\"org.freedesktop.Application\">"
                   "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
                   "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
                   "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
                   "</interface>");

QStringList stringsOf(const QVariant& value) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        return stringsOf(value.value<QDBusVariant>().variant());
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("as")) return qdbus_cast<QStringList>(argument);
        return {};
    }
    if (value.userType() == QMetaType::QStringList) return value.toStringList();
    return {};
}

// Files of a forwarded request: each one absolute or a local file URL, or
// the whole request is refused; nothing in them is run or expanded.
std::optional<std::vector<std::filesystem::path>> filesOf(const QStringList& uris, QString& problem) {
    std::vector<std::filesystem::path> files;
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
    explicit Object(Handler handler) : handler_(std::move(handler)) {}

    QString introspect(const QString&) const override { return introspection; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != interfaceName) return false;
        QString problem;
        std::optional<AppRequest> request = parse(message, problem);
        if (!request) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, problem));
            return true;
        }
        connection.send(message.createReply());
        // Handled by the event loop of our own thread, never inside the bus's dispatch.
        QMetaObject::invokeMethod(
            this, [this, request = std::move(*request)] { handler_(request); }, Qt::QueuedConnection);
        return true;
    }

private:
    static std::optional<AppRequest> parse(const QDBusMessage& message, QString& problem) {
        const QList<QVariant> arguments = message.arguments();
        AppRequest request;
        const QString member = message.member();
        if (member == QLatin1String("Activate")) return request;
        if (member == QLatin1String("Open")) {
            if (arguments.isEmpty()) {
                problem = QStringLiteral("Open needs its URIs");
                return std::nullopt;
            }
            std::optional<std::vector<std::filesystem::path>> files = filesOf(stringsOf(arguments.at(0)), problem);
            if (!files) return std::nullopt;
            request.kind = AppRequest::Kind::open;
            request.files = std::move(*files);
            return request;
        }
        if (member == QLatin1String("ActivateAction")) {
            const std::string action = arguments.isEmpty() ? std::string() : arguments.at(0).toString().toStdString();
            if (std::find(appActions.begin(), appActions.end(), action) == appActions.end()) {
                problem = QStringLiteral("unknown action: ") + QString::fromStdString(action);
                return std::nullopt;
            }
            QStringList uris;
            if (arguments.size() > 1) {
                QVariantList parameter;
                const QVariant& value = arguments.at(1);
                if (value.userType() == qMetaTypeId<QDBusArgument>())
                    parameter = qdbus_cast<QVariantList>(value.value<QDBusArgument>());
                else parameter = value.toList();
                for (const QVariant& item : parameter) uris << stringsOf(item);
            }
            std::optional<std::vector<std::filesystem::path>> files = filesOf(uris, problem);
            if (!files) return std::nullopt;
            request.kind = AppRequest::Kind::action;
            request.action = action;
            request.files = std::move(*files);
            return request;
        }
        problem = QStringLiteral("unknown method: ") + member;
        return std::nullopt;
    }

    Handler handler_;
};

SingleInstance::SingleInstance(Handler handler) : handler_(std::move(handler)) {}

SingleInstance::~SingleInstance() {
    if (object_) QDBusConnection::sessionBus().unregisterObject(objectPath());
}

QString SingleInstance::objectPath() {
    QString path = QStringLiteral("/") + QStringLiteral(KEST_APP_ID);
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Outcome SingleInstance::start(const AppRequest& request) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        problem_ = bus.lastError().message();
        return Outcome::alone;
    }
    // An owner that is just ending still holds the name for a moment, and
    // then no longer answers: the name is tried again, a few times.
    for (int attempt = 0;; ++attempt) {
        // The object first, so that a request arriving the moment the name is ours finds it.
        object_ = std::make_unique<Object>(handler_);
        bus.registerVirtualObject(objectPath(), object_.get());
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(QStringLiteral(KEST_APP_ID), QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Outcome::primary;
        bus.unregisterObject(objectPath());
        object_.reset();
        if (!reply.isValid()) {
            problem_ = reply.error().message();
            return Outcome::alone;
        }
        const QDBusMessage answer = bus.call(requestMessage(request), QDBus::Block, forwardTimeoutMs);
        if (answer.type() != QDBusMessage::ErrorMessage) return Outcome::forwarded;
        const QString error = answer.errorName();
        const bool ownerGone = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                               error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                               error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
        if (!ownerGone || attempt == 4) {
            problem_ = answer.errorMessage();
            return Outcome::refused;
        }
        QThread::msleep(100);
    }
}

} // namespace Kestrand
