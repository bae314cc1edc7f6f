/*
 * Turns systemd-logind's D-Bus signals into the SessionEvents signals. The constructor subscribes
 * to the manager's PrepareForSleep. findSession then asks logind for this process's session
 * without blocking, falling back from the session id to the process id, and followSession
 * subscribes to that session's Lock, Unlock and PropertiesChanged before emitting ready(true). The
 * lock state lives in m_locked, so setLocked emits only on a change, whichever source reports it.
 */
#include "LogindSessionEvents.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

LogindSessionEvents::LogindSessionEvents(QObject* parent)
    : LogindSessionEvents(QDBusConnection::systemBus(), parent)
{ }

LogindSessionEvents::LogindSessionEvents(const QDBusConnection& bus, QObject* parent)
    : SessionEvents(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        // Queued so that ready(false) arrives after the constructor returns, once the caller has
        // been able to connect to it.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT ready(false); }, Qt::QueuedConnection);
        return;
    }
    // Subscribed before the session is looked for, so sleep and wake are reported even when no
    // session is found.
    m_bus.connect(
        kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    findSession();
}

// The session of this process: the one named by XDG_SESSION_ID, else the one logind places the
// process in. Asked without blocking the start-up.
void LogindSessionEvents::findSession()
{
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage call = sessionId.isEmpty()
        ? QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"))
        : QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetSession"));
    // GetSessionByPID takes the process id as a uint32, GetSession the id as a string.
    if (sessionId.isEmpty())
        call << quint32(QCoreApplication::applicationPid());
    else
        call << sessionId;
    // The watchers are children of this object, so a reply still pending when it goes is dropped
    // with it; each one is deleted later in its own handler, and each call waits at most 5000 ms.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, byId = !sessionId.isEmpty()](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *finished;
            if (!reply.isError()) {
                followSession(reply.value().path());
                return;
            }
            // Only a lookup by id is retried; a failed lookup by process has nothing to fall back
            // to.
            if (byId) {
                // A stale XDG_SESSION_ID: ask by process instead.
                QDBusMessage byPid = QDBusMessage::createMethodCall(
                    kService, kManagerPath, kManager, QStringLiteral("GetSessionByPID"));
                byPid << quint32(QCoreApplication::applicationPid());
                auto* second = new QDBusPendingCallWatcher(m_bus.asyncCall(byPid, 5000), this);
                connect(second, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    QDBusPendingReply<QDBusObjectPath> path = *done;
                    if (path.isError())
                        Q_EMIT ready(false);
                    else
                        followSession(path.value().path());
                });
                return;
            }
            Q_EMIT ready(false);
        });
}

void LogindSessionEvents::followSession(const QString& path)
{
    m_sessionPath = path;
    m_bus.connect(kService, path, kSession, QStringLiteral("Lock"), this, SLOT(onLock()));
    m_bus.connect(kService, path, kSession, QStringLiteral("Unlock"), this, SLOT(onUnlock()));
    // PropertiesChanged comes through the generic Properties interface, so onPropertiesChanged
    // filters by the interface it names.
    m_bus.connect(kService, path, kProperties, QStringLiteral("PropertiesChanged"), this,
        SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    Q_EMIT ready(true);
}

void LogindSessionEvents::setLocked(bool locked)
{
    // The Lock signal and the LockedHint that a locker sets afterwards report one lock.
    if (locked == m_locked)
        return;
    // m_locked starts false, so an Unlock or a LockedHint of false before any lock emits nothing.
    m_locked = locked;
    if (locked)
        Q_EMIT screenLocked();
    else
        Q_EMIT screenUnlocked();
}

void LogindSessionEvents::onLock()
{
    setLocked(true);
}

void LogindSessionEvents::onUnlock()
{
    setLocked(false);
}

void LogindSessionEvents::onPrepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void LogindSessionEvents::onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != kSession)
        return;
    // Only LockedHint is read; a change that lists it among the invalidated properties, without a
    // value, leaves the state as it is.
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint != changed.constEnd())
        setLocked(hint->toBool());
}
