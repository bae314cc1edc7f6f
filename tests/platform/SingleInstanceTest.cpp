#include "TestRegistry.h"

#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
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

    // A folder standing where the lock or the socket belongs: the first launch still becomes the
    // primary and answers, a later one still hands over, and a second primary still cannot start.
    void aFolderInPlaceOfTheChannelsFiles_data()
    {
        QTest::addColumn<QString>("folderSuffix");
        QTest::newRow("lock path") << QStringLiteral(".lock");
        QTest::newRow("socket path") << QString();
    }

    void aFolderInPlaceOfTheChannelsFiles()
    {
        QFETCH(QString, folderSuffix);
        const QString name = QStringLiteral("folder%1.show").arg(folderSuffix.isEmpty() ? 1 : 2);
        QVERIFY(QDir(m_runtime.path()).mkdir(name + folderSuffix));
        SingleInstance primary(name);
        QVERIFY2(primary.claim(), qPrintable(primary.claimError()));
        QVERIFY(primary.listen());
        SingleInstance later(name);
        QVERIFY(!later.claim());
        QVERIFY(later.claimError().isEmpty()); // held by another: nothing is wrong
        QSignalSpy received(&primary, &SingleInstance::received);
        QVERIFY(later.send(QJsonObject { { QStringLiteral("screen"), QStringLiteral("weekly") } }));
        QTRY_COMPARE(received.size(), 1);
        QVERIFY(QFileInfo(m_runtime.filePath(name + folderSuffix)).isDir());
    }

    // A redirect URL past the limit is not handed over, and the sender knows it; one just inside
    // the limit is.
    void aMessagePastTheLimitIsRefusedBySender()
    {
        const QString name = QStringLiteral("long.show");
        SingleInstance primary(name);
        QVERIFY(primary.claim());
        QVERIFY(primary.listen());
        QSignalSpy received(&primary, &SingleInstance::received);
        SingleInstance later(name);
        const QString prefix = QStringLiteral("tallyday://callback?code=");
        const qsizetype envelope = QByteArray("{\"callback\":\"\"}\n").size();
        const QString fits = prefix + QString(SingleInstance::maximumMessage - envelope - prefix.size(), u'a');
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("longer than")));
        QVERIFY(!later.send(QJsonObject { { QStringLiteral("callback"), fits + u'a' } }));
        QVERIFY(later.send(QJsonObject { { QStringLiteral("callback"), fits } }));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toJsonObject().value(QStringLiteral("callback")).toString(), fits);
    }

    // A lock that cannot be opened says why; it is not mistaken for another copy holding it.
    void anUnusableLockSaysWhy()
    {
        const QString name = QStringLiteral("unusable.show");
        const QString folder = m_runtime.filePath(name + QStringLiteral(".lock"));
        QVERIFY(QDir().mkdir(folder));
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteGroup);
        SingleInstance instance(name);
        QVERIFY(!instance.claim());
        QVERIFY2(instance.claimError().startsWith(folder), qPrintable(instance.claimError()));
    }
};

TALLYDAY_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
