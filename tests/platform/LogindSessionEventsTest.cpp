/*
 * Tests LogindSessionEvents against a fake org.freedesktop.login1 service registered on the
 * session bus from a second connection. initTestCase sets up that connection and service once.
 * Each test creates a LogindSessionEvents on the default session bus connection and waits for its
 * ready signal. It checks the session path that ready reports, then sends Session and Manager
 * signals from the fake connection and counts the SessionEvents signals that follow. The same
 * signals from an unrelated connection must be ignored, and without the service ready carries
 * false.
 */
#include "TestRegistry.h"

#include "platform/LogindSessionEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QtTest>

// A stand-in for systemd-logind on the private session bus, on a connection of its own so that its
// signals come from another sender, as the real service's do.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // The session IDs GetSession accepts. Any other ID gets a NoSuchSession error, after which the
    // rows expect the lookup by process.
    QStringList knownSessions = { QStringLiteral("c7") };

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id)
    {
        // sendErrorReply turns the call into an error reply, so the empty path returned here is
        // not sent as the answer.
        if (!knownSessions.contains(id)) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no session"));
            return {};
        }
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/") + id);
    }
    // Every PID gets the same _31 path, so a result found by process is easy to tell from one
    // found by ID.
    QDBusObjectPath GetSessionByPID(uint)
    {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_31"));
    }
};

class LogindSessionEventsTest : public QObject {
    Q_OBJECT

    QDBusConnection m_service { QString() };
    // Exported on m_service at /org/freedesktop/login1 with all its slots callable over the bus.
    FakeLogind m_logind;
    // XDG_SESSION_ID as it was before the tests overwrote it; cleanupTestCase restores it.
    QByteArray m_savedSessionId;

    // Builds a signal message with its arguments; sending it on m_service makes the fake service
    // its sender.
    static QDBusMessage signal(
        const QString& path, const QString& interface, const QString& name, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        return message;
    }

    // Events found once the service has told the session's path.
    std::unique_ptr<LogindSessionEvents> startEvents(const QString& expectedPath)
    {
        // Uses the default session bus connection, not m_service, so the fake service's signals
        // arrive from another unique name.
        auto events = std::make_unique<LogindSessionEvents>(QDBusConnection::sessionBus());
        QSignalSpy ready(events.get(), &LogindSessionEvents::ready);
        // Five seconds for the session lookup; nullptr makes the caller's QVERIFY fail.
        if (!ready.wait(5000))
            return nullptr;
        // ready's first argument says whether a session was found, and the path must be the one
        // the row expects.
        if (!ready.first().first().toBool() || events->sessionPath() != expectedPath)
            return nullptr;
        // The signal subscriptions travel to the bus on the same connection ahead of this blocking
        // call, so once it returns the bus delivers the fake service's signals to us.
        QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.login1"));
        return events;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (run inside dbus-run-session)");
        m_savedSessionId = qgetenv("XDG_SESSION_ID");
        // A second, named connection to the same bus, so the fake service has a unique name of its
        // own as the sender.
        m_service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
        QVERIFY(m_service.isConnected());
        QVERIFY(m_service.registerObject(
            QStringLiteral("/org/freedesktop/login1"), &m_logind, QDBusConnection::ExportAllSlots));
        // The name is taken only after the object is registered, so every call that reaches the
        // service finds it.
        QVERIFY(m_service.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void cleanupTestCase()
    {
        // False when initTestCase skipped for lack of a session bus; there is then nothing to
        // unregister.
        if (m_service.isConnected()) {
            m_service.unregisterService(QStringLiteral("org.freedesktop.login1"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        }
        qputenv("XDG_SESSION_ID", m_savedSessionId);
    }

    void findsTheSession_data()
    {
        QTest::addColumn<QByteArray>("sessionId");
        QTest::addColumn<QString>("path");
        // A known ID resolves directly, and an absent or unknown one leads to the lookup by
        // process.
        QTest::newRow("named by the environment") << QByteArray("c7") << "/org/freedesktop/login1/session/c7";
        QTest::newRow("not named: by process") << QByteArray() << "/org/freedesktop/login1/session/_31";
        QTest::newRow("stale name: by process") << QByteArray("c99") << "/org/freedesktop/login1/session/_31";
    }

    void findsTheSession()
    {
        QFETCH(QByteArray, sessionId);
        QFETCH(QString, path);
        qputenv("XDG_SESSION_ID", sessionId);
        QVERIFY(startEvents(path));
    }

    void reportsLockSleepAndWake()
    {
        qputenv("XDG_SESSION_ID", "c7");
        const QString session = QStringLiteral("/org/freedesktop/login1/session/c7");
        auto events = startEvents(session);
        QVERIFY(events);
        // The spies watch the SessionEvents signals, which LogindSessionEvents emits.
        QSignalSpy locked(events.get(), &SessionEvents::screenLocked);
        QSignalSpy unlocked(events.get(), &SessionEvents::screenUnlocked);
        QSignalSpy sleep(events.get(), &SessionEvents::willSleep);
        QSignalSpy wake(events.get(), &SessionEvents::didWake);

        const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
        m_service.send(signal(session, sessionInterface, QStringLiteral("Lock"), {}));
        QVERIFY(locked.wait(3000));
        // The locker then sets the hint: still the one lock.
        m_service.send(
            signal(session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                { sessionInterface, QVariantMap { { QStringLiteral("LockedHint"), true } }, QStringList() }));
        m_service.send(signal(session, sessionInterface, QStringLiteral("Unlock"), {}));
        QVERIFY(unlocked.wait(3000));
        QCOMPARE(locked.count(), 1);
        // A locker that only sets the hint is heard too.
        m_service.send(
            signal(session, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                { sessionInterface, QVariantMap { { QStringLiteral("LockedHint"), true } }, QStringList() }));
        QVERIFY(locked.wait(3000));

        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        // PrepareForSleep with true becomes willSleep and with false becomes didWake. Both come on
        // the manager's path, not the session's.
        m_service.send(
            signal(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"), { true }));
        QVERIFY(sleep.wait(3000));
        m_service.send(
            signal(QStringLiteral("/org/freedesktop/login1"), manager, QStringLiteral("PrepareForSleep"), { false }));
        QVERIFY(wake.wait(3000));
        QCOMPARE(sleep.count(), 1);
        // Unlock was sent only once, after the first lock; the lock that came from the hint alone
        // has no unlock.
        QCOMPARE(unlocked.count(), 1);
    }

    void ignoresSignalsFromOtherSenders()
    {
        qputenv("XDG_SESSION_ID", "c7");
        const QString session = QStringLiteral("/org/freedesktop/login1/session/c7");
        auto events = startEvents(session);
        QVERIFY(events);
        QSignalSpy locked(events.get(), &SessionEvents::screenLocked);
        QSignalSpy sleep(events.get(), &SessionEvents::willSleep);
        QSignalSpy wake(events.get(), &SessionEvents::didWake);
        // Any program on the bus can send a signal that looks like logind's; only logind counts.
        QDBusConnection impostor
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
        // Same path, interface and member as the real service's signals; only the sender differs.
        impostor.send(signal(session, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {}));
        impostor.send(signal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), { true }));
        // The bus has passed the impostor's signals on once it answered the impostor's next call, so
        // the real service's signal sent now arrives after them and bounds the wait.
        QVERIFY(impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value());
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
        m_service.send(signal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), { false }));
        // By the time the wake arrives, the impostor's signals have been delivered, so sleep and
        // lock counts of zero show they were dropped.
        QVERIFY(wake.wait(3000));
        QCOMPARE(sleep.count(), 0);
        QCOMPARE(locked.count(), 0);
    }

    void withoutTheServiceThereAreNoEvents()
    {
        // Dropping the well-known name leaves no owner to answer the lookups. The name is
        // registered again once the checks pass.
        m_service.unregisterService(QStringLiteral("org.freedesktop.login1"));
        LogindSessionEvents events(QDBusConnection::sessionBus());
        QSignalSpy ready(&events, &LogindSessionEvents::ready);
        QVERIFY(ready.wait(5000));
        // ready still fires, carrying false, and no session path is kept.
        QCOMPARE(ready.first().first().toBool(), false);
        QVERIFY(events.sessionPath().isEmpty());
        QVERIFY(m_service.registerService(QStringLiteral("org.freedesktop.login1")));
    }
};

TALLYDAY_TEST(LogindSessionEventsTest)
#include "LogindSessionEventsTest.moc"
