#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// A notification server owning org.freedesktop.Notifications on its own connection to the session
// bus, recording what it is asked and able to send the click and close signals a real one sends.
// The tests share one session bus: what other programs on it ask (a copy of the program another
// test started) is answered but not recorded, only what this process asks.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit FakeNotificationServer(const QString& connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_connectionName(connectionName)
    { }

    ~FakeNotificationServer() override
    {
        if (m_bus.isConnected()) {
            m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    bool start()
    {
        if (!m_bus.isConnected())
            return false;
        if (!m_bus.registerObject(
                QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots))
            return false;
        return m_bus.interface()
                   ->registerService(QStringLiteral("org.freedesktop.Notifications"),
                       QDBusConnectionInterface::ReplaceExistingService, QDBusConnectionInterface::DontAllowReplacement)
                   .value()
            == QDBusConnectionInterface::ServiceRegistered;
    }

    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QList<Call> calls;
    QList<uint> closedIds;
    // Called with each call of this process as it arrives, before the server answers it.
    std::function<void(const Call&)> onNotify;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appIcon);
        Q_UNUSED(expireTimeout);
        const uint id = replacesId != 0 ? replacesId : m_nextId++;
        if (fromThisProcess()) {
            calls.append({ appName, replacesId, summary, body, actions, hints, id });
            if (onNotify)
                onNotify(calls.constLast());
        }
        return id;
    }

    void CloseNotification(uint id)
    {
        if (!fromThisProcess())
            return;
        closedIds.append(id);
        emitSignal(QStringLiteral("NotificationClosed"), { id, 3u });
    }

    QStringList GetCapabilities()
    {
        return { QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound") };
    }

private:
    bool fromThisProcess() const
    {
        return !calledFromDBus() || message().service() == QDBusConnection::sessionBus().baseService();
    }

    QDBusConnection m_bus;
    QString m_connectionName;
    uint m_nextId = 41;
};
