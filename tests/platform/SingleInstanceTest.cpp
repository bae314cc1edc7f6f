#include "TestRegistry.h"

#include "platform/SingleInstance.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <latch>
#include <thread>

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void cleanupTestCase() { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }

    // Launches released together by a barrier: in every round exactly one of them gets the lock,
    // and once its holder is gone the next launch gets it.
    void exactlyOneClaimWins()
    {
        constexpr int launches = 6;
        for (int round = 0; round < 30; ++round) {
            const QString name = QStringLiteral("race-%1.show").arg(round);
            std::vector<std::unique_ptr<SingleInstance>> instances;
            for (int i = 0; i < launches; ++i)
                instances.push_back(std::make_unique<SingleInstance>(name));
            std::latch barrier(launches);
            std::atomic<int> winners = 0;
            std::vector<std::thread> threads;
            for (int i = 0; i < launches; ++i) {
                threads.emplace_back([&, i] {
                    barrier.arrive_and_wait();
                    if (instances[size_t(i)]->claim())
                        ++winners;
                });
            }
            for (auto& thread : threads)
                thread.join();
            QCOMPARE(winners.load(), 1);

            for (auto& instance : instances) {
                if (instance->isClaimed())
                    instance.reset();
            }
            SingleInstance later(name);
            QVERIFY(later.claim());
        }
    }

    // A primary that is still starting when the message is sent: the sender keeps trying until it
    // listens. Nobody at all: false once the time is up.
    void sendWaitsForAStartingPrimary()
    {
        const QString name = QStringLiteral("late.show");
        QByteArray received; // written by the primary's thread only, read after it ended
        std::thread primary([&] {
            QThread::msleep(600);
            QLocalServer server;
            if (!server.listen(SingleInstance::socketPath(name)) || !server.waitForNewConnection(5000))
                return;
            QLocalSocket* socket = server.nextPendingConnection();
            while (!received.endsWith('\n') && socket->waitForReadyRead(5000))
                received += socket->readAll();
        });
        SingleInstance sender(name);
        const bool sent = sender.send(QJsonObject { { QStringLiteral("screen"), QStringLiteral("weekly") } }, 5000);
        primary.join();
        QVERIFY(sent);
        QCOMPARE(received, QByteArray("{\"screen\":\"weekly\"}\n"));

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!SingleInstance(QStringLiteral("nobody.show")).send({}, 800));
        QVERIFY(clock.elapsed() >= 700);
    }

    // The lock holder replaces a socket that an instance which died left behind.
    void lockHolderReplacesALeftOverSocket()
    {
        const QString name = QStringLiteral("stale.show");
        {
            QLocalServer dead;
            QVERIFY(dead.listen(SingleInstance::socketPath(name)));
            dead.setSocketOptions(QLocalServer::UserAccessOption);
        }
        QFile leftOver(SingleInstance::socketPath(name));
        if (!leftOver.exists()) // Qt removed it on close: leave a plain file in its place
            QVERIFY(leftOver.open(QIODevice::WriteOnly));
        SingleInstance primary(name);
        QVERIFY(primary.claim());
        QVERIFY(primary.listen());
        QVERIFY(primary.otherIsRunning());
    }
};

TALLYDAY_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
