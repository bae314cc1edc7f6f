#include "TestRegistry.h"

#include "shell/ClosedWindowRelease.h"

#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// A closed window gives its content back after the delay, and only if it stays closed.
class ClosedWindowReleaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentGoesOnlyWhenTheWindowStaysClosed_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("stays closed") << false;
        QTest::newRow("shown again within the delay") << true;
    }

    void contentGoesOnlyWhenTheWindowStaysClosed()
    {
        QFETCH(bool, reopened);
        QMainWindow window;
        QPointer<QWidget> content = new QWidget;
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* release = new ClosedWindowRelease(&window, std::chrono::milliseconds(100));
        QSignalSpy released(release, &ClosedWindowRelease::released);
        QTest::qWait(200);
        QVERIFY(content); // an open window keeps its content

        window.hide();
        QVERIFY(release->isPending());
        if (reopened) {
            window.show();
            QTest::qWait(200);
            QVERIFY(content);
            QCOMPARE(released.size(), 0);
        } else {
            QVERIFY(released.wait(2000));
            QVERIFY(!content);
            QVERIFY(!window.centralWidget());
        }
    }
};

TALLYDAY_TEST(ClosedWindowReleaseTest)
#include "ClosedWindowReleaseTest.moc"
