#pragma once

#include "SessionEvents.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

// Lock, unlock, sleep and wake from systemd-logind: the Lock and Unlock signals and the LockedHint
// property of this process's session, and the manager's PrepareForSleep. Only signals sent by the
// owner of logind's bus name are taken. Without the bus or the service there are no events.
class LogindSessionEvents : public SessionEvents {
    Q_OBJECT
public:
    explicit LogindSessionEvents(QObject* parent = nullptr);
    // For tests: another bus (such as a private session bus with a stand-in service).
    LogindSessionEvents(const QDBusConnection& bus, QObject* parent = nullptr);

    // The session object whose lock signals are followed, once found.
    QString sessionPath() const { return m_sessionPath; }

Q_SIGNALS:
    // The session was found (or not) and the signals are connected.
    void ready(bool found);

private Q_SLOTS:
    void onLock();
    void onUnlock();
    void onPrepareForSleep(bool start);
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void findSession();
    void followSession(const QString& path);
    void setLocked(bool locked);

    QDBusConnection m_bus;
    QString m_sessionPath;
    bool m_locked = false;
};
