/*
 * Talks to the freedesktop notification server over D-Bus. notify sends a Notify call and yields
 * the server's id, close withdraws a notification, and serverAnswers probes whether a server is
 * there. The server's ActionInvoked and NotificationClosed signals are passed on as the class's
 * own signals. When the bus is not connected at construction, no signals are subscribed and every
 * call returns at once with nothing.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <QCoro/QCoroDBusPendingCall>

namespace {

const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// Uses the session bus and the class's default service name.
FreedesktopNotifications::FreedesktopNotifications(QObject* parent)
    : FreedesktopNotifications(QDBusConnection::sessionBus(), serviceName, parent)
{ }

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection& bus, const QString& service, QObject* parent)
    : DesktopNotifications(parent)
    , m_bus(bus)
    , m_service(service)
{
    if (!m_bus.isConnected())
        return;
    // Naming the service makes the bus deliver only the signals of the name's current owner, so no
    // other peer can fake a click.
    m_bus.connect(m_service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(
        m_service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopNotifications::serverAnswers()
{
    if (!m_bus.isConnected())
        co_return false;
    const QDBusMessage call
        = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    // Any error reply, such as the service having no owner, counts as no server.
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<std::optional<uint>> FreedesktopNotifications::notify(DesktopNotification notification)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(TALLYDAY_APP_ID));
    // Urgency is a byte in the notification protocol, and 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("Notify"));
    // Arguments in the order Notify takes them: application name, id to replace, an empty icon,
    // summary, body, actions as id and label pairs, hints, and -1 for the server's default
    // timeout.
    call << QStringLiteral("Tallyday") << notification.replacesId << QString() << notification.summary
         << notification.body << QStringList { QStringLiteral("default"), QStringLiteral("열기") } << hints << int(-1);
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const QVariant id = reply.arguments().constFirst();
    // An id of any other D-Bus type counts as no answer rather than being converted.
    if (id.metaType() != QMetaType::fromType<uint>())
        co_return std::nullopt;
    co_return id.toUInt();
}

QCoro::Task<> FreedesktopNotifications::close(uint id)
{
    if (!m_bus.isConnected())
        co_return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(m_service, objectPath, interfaceName, QStringLiteral("CloseNotification"));
    call << id;
    // The reply is awaited but never looked at, so a failed close goes unreported.
    co_await m_bus.asyncCall(call);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    Q_EMIT actionInvoked(id, action);
}

void FreedesktopNotifications::onClosed(uint id, uint reason)
{
    // The server's reason is dropped; listeners learn only which notification closed.
    Q_UNUSED(reason);
    Q_EMIT closed(id);
}
