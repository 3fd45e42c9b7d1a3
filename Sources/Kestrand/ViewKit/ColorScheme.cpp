#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace Kestrand::ColorScheme {

namespace {
Scheme current = Scheme::light;

// The portal wraps the value in one or two variants, depending on its version.
uint schemeValue(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}
} // namespace

Scheme system() { return current; }

void start(std::function<void()> changed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    message << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [changed = std::move(changed)](auto* call) {
        QDBusPendingReply<QVariant> reply = *call;
        call->deleteLater();
        // 1 is "prefer dark"; 0 (no preference) and 2 (prefer light) are light.
        if (reply.isError() || schemeValue(reply.value()) != 1) return;
        current = Scheme::dark;
        if (changed) changed();
    });
}

} // namespace Kestrand::ColorScheme
