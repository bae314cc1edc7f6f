#include "TestRegistry.h"

#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QtTest>

// Without a reachable X server the desktop layers report nothing and keep running.
class X11WithoutDisplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsNothing_data()
    {
        QTest::addColumn<QByteArray>("environment"); // DISPLAY for this case; empty: unset
        QTest::addColumn<QByteArray>("display"); // asked for explicitly; empty: the environment's
        QTest::newRow("no DISPLAY") << QByteArray() << QByteArray();
        QTest::newRow("DISPLAY of no server") << QByteArray(":97") << QByteArray();
        QTest::newRow("malformed display") << QByteArray() << QByteArray("no-such-host:garbage");
    }

    void reportsNothing()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, display);
        const QByteArray saved = qgetenv("DISPLAY");
        if (environment.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", environment);
        X11FrontWindow front(nullptr, display);
        X11IdleMonitor idle(display);
        if (saved.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", saved);

        QVERIFY(!front.isConnected());
        QVERIFY(!front.frontWindow());
        QVERIFY(!front.hasTitlePermission());
        QVERIFY(!idle.isAvailable());
        QCOMPARE(idle.secondsSinceInput(), 0.0); // never idle, so nothing is cut short
    }
};

TALLYDAY_TEST(X11WithoutDisplayTest)
#include "X11WithoutDisplayTest.moc"
