/*
 * Checks how SessionBus::address chooses a bus address: a given address is kept, a socket named
 * "bus" in the passed folder gives "unix:path=" and its path, and anything else gives "disabled:".
 */
#include "TestRegistry.h"

#include "platform/SessionBus.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

class SessionBusTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Never an address that makes the D-Bus library start a bus of its own.
    void address()
    {
        QTemporaryDir withBus;
        QTemporaryDir withoutBus;
        QLocalServer bus;
        // Listening makes "bus" here a real Unix socket, unlike the plain file of the same name
        // beside it.
        QVERIFY(bus.listen(withBus.filePath(QStringLiteral("bus"))));
        const QByteArray busPath = withBus.filePath(QStringLiteral("bus")).toUtf8();
        QFile plain(withoutBus.filePath(QStringLiteral("bus"))); // not a socket
        QVERIFY(plain.open(QIODevice::WriteOnly));

        QCOMPARE(SessionBus::address("unix:path=/run/x", withBus.path().toUtf8()), QByteArray("unix:path=/run/x"));
        QCOMPARE(SessionBus::address({}, withBus.path().toUtf8()), "unix:path=" + busPath);
        QCOMPARE(SessionBus::address({}, withoutBus.path().toUtf8()), QByteArray("disabled:"));
        QCOMPARE(SessionBus::address({}, {}), QByteArray("disabled:"));
        // A missing bus must never fall back to autolaunch.
        for (const QByteArray& address : { SessionBus::address({}, {}), SessionBus::address({}, "/nowhere") })
            QVERIFY(!address.startsWith("autolaunch:"));
    }
};

TALLYDAY_TEST(SessionBusTest)
#include "SessionBusTest.moc"
