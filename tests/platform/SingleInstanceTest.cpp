#include "LogWatch.h"
#include "TestRegistry.h"

#include "platform/OwnFile.h"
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

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A case that sets a runtime folder of its own hands the shared one back, whatever its outcome.
    void cleanup() { qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8()); }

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
    // listens (it begins to listen only once the sender was turned away). Nobody at all: the
    // sender tries again until the time is up, and then answers false.
    void sendWaitsForAStartingPrimary()
    {
        const QString name = QStringLiteral("late.show");
        QByteArray received; // written by the primary's thread only, read after it ended
        std::optional<bool> turnedAway;
        {
            LogWatch retries("app.tallyday.Tallyday.instance", QStringLiteral("trying again"));
            std::thread primary([&] {
                turnedAway = retries.waitFor(1);
                QLocalServer server;
                if (!server.listen(SingleInstance::socketPath(name)) || !server.waitForNewConnection(5000))
                    return;
                QLocalSocket* socket = server.nextPendingConnection();
                while (!received.endsWith('\n') && socket->waitForReadyRead(5000))
                    received += socket->readAll();
            });
            SingleInstance sender(name);
            const bool sent
                = sender.send(QJsonObject { { QStringLiteral("screen"), QStringLiteral("weekly") } }, 20000);
            primary.join();
            QVERIFY(sent);
        }
        QCOMPARE(turnedAway, std::optional(true));
        QCOMPARE(received, QByteArray("{\"screen\":\"weekly\"}\n"));

        LogWatch retries("app.tallyday.Tallyday.instance", QStringLiteral("trying again"));
        QVERIFY(!SingleInstance(QStringLiteral("nobody.show")).send({}, 800));
        QVERIFY2(retries.count() >= 2, qPrintable(QString::number(retries.count())));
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

    // Whatever stands where the lock or the socket belongs (left there by hand or by another
    // program): the first launch still becomes the primary and answers, later ones still hand over,
    // no second primary can start, the lock is let go with its holder, and what stood there is left
    // as it was. A place that cannot be used is traded for a private folder in the runtime folder.
    void whateverStandsInTheChannelsPlace_data()
    {
        QTest::addColumn<QString>("atLock");
        QTest::addColumn<QString>("atSocket");
        QTest::addColumn<int>("privatePlacesTaken");
        QTest::newRow("lock: a folder anyone may write") << "folder 0777"
                                                         << "" << 0;
        QTest::newRow("socket: a folder anyone may write") << ""
                                                           << "folder 0777" << 0;
        QTest::newRow("both: folders anyone may write") << "folder 0777"
                                                        << "folder 0777" << 0;
        QTest::newRow("both, and the first private place taken") << "folder 0777"
                                                                 << "folder 0777" << 1;
        QTest::newRow("lock: a folder of the user's own") << "folder 0700"
                                                          << "" << 0;
        QTest::newRow("socket: a folder of the user's own") << ""
                                                            << "folder 0700" << 0;
        QTest::newRow("lock: a link to a file elsewhere") << "link to file"
                                                          << "" << 0;
        QTest::newRow("socket: a link to a folder") << ""
                                                    << "link to folder" << 0;
        QTest::newRow("lock: a file others may write") << "file 0666"
                                                       << "" << 0;
        QTest::newRow("socket: a plain file") << ""
                                              << "file 0600" << 0;
        QTest::newRow("lock: another user's file") << "foreign file"
                                                   << "" << 0;
        QTest::newRow("socket: another user's file") << ""
                                                     << "foreign file" << 0;
    }

    void whateverStandsInTheChannelsPlace()
    {
        QFETCH(QString, atLock);
        QFETCH(QString, atSocket);
        QFETCH(int, privatePlacesTaken);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString name = QStringLiteral("odd.show");
        const QString elsewhere = runtime.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/folder")));
        {
            QFile file(elsewhere + QStringLiteral("/file"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }

        // Makes the odd thing at `path`; false when this run cannot make it (another user's file
        // takes the right to give files away).
        auto make = [&](const QString& what, const QString& path) -> bool {
            const QByteArray encoded = QFile::encodeName(path);
            if (what.startsWith(QLatin1String("folder")))
                return ::mkdir(encoded.constData(), 0700) == 0
                    && ::chmod(encoded.constData(), what.endsWith(QLatin1String("0777")) ? 0777 : 0700) == 0;
            if (what == QLatin1String("link to file"))
                return QFile::link(elsewhere + QStringLiteral("/file"), path);
            if (what == QLatin1String("link to folder"))
                return QFile::link(elsewhere + QStringLiteral("/folder"), path);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.close();
            if (what == QLatin1String("foreign file"))
                return ::chown(encoded.constData(), 65534, 65534) == 0 && ::chmod(encoded.constData(), 0600) == 0;
            return ::chmod(encoded.constData(), what.endsWith(QLatin1String("0666")) ? 0666 : 0600) == 0;
        };
        struct Odd {
            QString what;
            QString path;
        };
        QList<Odd> odd;
        if (!atLock.isEmpty())
            odd.append({ atLock, SingleInstance::lockPath(name) });
        if (!atSocket.isEmpty())
            odd.append({ atSocket, SingleInstance::socketPath(name) });
        for (int taken = 0; taken < privatePlacesTaken; ++taken)
            odd.append({ QStringLiteral("folder 0777"),
                runtime.filePath(
                    name + QStringLiteral(".private") + (taken ? QStringLiteral("-%1").arg(taken) : "")) });
        for (const Odd& one : std::as_const(odd)) {
            if (!make(one.what, one.path))
                QSKIP(qPrintable(QStringLiteral("cannot make %1 here").arg(one.what)));
        }
        auto snapshot = [&] {
            QStringList state;
            for (const Odd& one : std::as_const(odd)) {
                struct stat info { };
                ::lstat(QFile::encodeName(one.path).constData(), &info);
                state << QStringLiteral("%1 %2 %3 %4")
                             .arg(one.path)
                             .arg(info.st_mode, 0, 8)
                             .arg(info.st_uid)
                             .arg(QDir(one.path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u','));
            }
            return state;
        };
        const QStringList before = snapshot();

        auto primary = std::make_unique<SingleInstance>(name);
        QVERIFY2(primary->claim(), qPrintable(primary->claimError()));
        QVERIFY(primary->listen());
        // Whatever stood in the way, the files are in places nobody else can reach.
        for (const QString& file : { primary->path(), primary->lockFile() }) {
            struct stat folder { };
            QCOMPARE(::lstat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &folder), 0);
            QVERIFY2(
                S_ISDIR(folder.st_mode) && folder.st_uid == getuid() && (folder.st_mode & 077) == 0, qPrintable(file));
        }
        for (int later = 0; later < 2; ++later) {
            SingleInstance another(name);
            QCOMPARE(another.path(), primary->path());
            QVERIFY(!another.claim());
            QVERIFY2(another.claimError().isEmpty(), qPrintable(another.claimError())); // held: nothing is wrong
            QVERIFY(another.otherIsRunning());
            QSignalSpy received(primary.get(), &SingleInstance::received);
            QVERIFY(another.send(QJsonObject { { QStringLiteral("screen"), QStringLiteral("weekly") } }));
            QTRY_COMPARE(received.size(), 1);
        }
        primary.reset();
        SingleInstance next(name);
        QVERIFY(next.claim());
        QCOMPARE(snapshot(), before);
        QFile kept(elsewhere + QStringLiteral("/file"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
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

    // With no usable place for the channel, a link planted at the socket's place is never followed:
    // nothing is sent to whatever answers behind it, nothing listens there, and the link stays.
    void aChannelWithNoUsablePlaceFollowsNothing()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString name = QStringLiteral("nowhere.show");
        QLocalServer behind;
        QVERIFY(behind.listen(runtime.filePath(QStringLiteral("behind"))));
        QVERIFY(QFile::link(behind.fullServerName(), runtime.filePath(name)));
        for (const QString& taken : { name + QStringLiteral(".private"), name + QStringLiteral(".private-1"),
                 name + QStringLiteral(".private-2"), name + QStringLiteral(".private-3") })
            QVERIFY(QFile::link(runtime.filePath(QStringLiteral("behind")), runtime.filePath(taken)));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("instance's socket")));
        SingleInstance instance(name);
        QVERIFY(instance.path().isEmpty());
        QVERIFY(!instance.otherIsRunning(300));
        QVERIFY(
            !instance.send(QJsonObject { { QStringLiteral("callback"), QStringLiteral("tallyday://x?code=c") } }, 300));
        QVERIFY(!instance.listen());
        QVERIFY(!behind.hasPendingConnections());
        QVERIFY(!behind.waitForNewConnection(0));
        QVERIFY(QFileInfo(runtime.filePath(name)).isSymLink());
    }

    // A lock that cannot be placed anywhere says why; it is not mistaken for another copy holding it.
    void anUnusableLockSaysWhy()
    {
        const QString name = QStringLiteral("unusable.show");
        const QString folder = m_runtime.filePath(name + QStringLiteral(".lock"));
        for (const QString& taken : { folder, m_runtime.filePath(name + QStringLiteral(".private")),
                 m_runtime.filePath(name + QStringLiteral(".private-1")),
                 m_runtime.filePath(name + QStringLiteral(".private-2")),
                 m_runtime.filePath(name + QStringLiteral(".private-3")) }) {
            QVERIFY(QDir().mkdir(taken));
            QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0777) == 0);
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("private folder")));
        SingleInstance instance(name);
        QVERIFY(!instance.claim());
        QVERIFY2(instance.claimError().startsWith(folder), qPrintable(instance.claimError()));
    }

    // Every private folder the program keeps (the data folder, behind any link of the user's own, the lock's and
    // socket's places, the kept files') goes through one rule: a folder, never a link, of this user's, that nobody else
    // may write; one that others may only list is tightened unless the caller only looks.
    void aPrivateFolderIsTheUsersAlone_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<int>("use");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("modeAfter"); // -1: nothing is there to look at
        const int make = int(OwnFile::Folder::make);
        const int tighten = int(OwnFile::Folder::tighten);
        const int look = int(OwnFile::Folder::look);
        QTest::newRow("missing, two levels deep, made") << "missing" << make << "" << 0700;
        QTest::newRow("missing, not to be made") << "missing" << tighten << "No such file" << -1;
        QTest::newRow("the user's alone") << "0700" << look << "" << 0700;
        QTest::newRow("others may list it: tightened") << "0755" << make << "" << 0700;
        QTest::newRow("others may list it: only looked at") << "0755" << look << "open to others" << 0755;
        QTest::newRow("the group may write it") << "0770" << make << "writable by others" << 0770;
        QTest::newRow("anyone may write it") << "0777" << tighten << "writable by others" << 0777;
        QTest::newRow("a link to a folder of the user's") << "link" << make << "a symbolic link" << 0700;
        QTest::newRow("a file") << "file" << make << "not a folder" << -1;
    }

    void aPrivateFolderIsTheUsersAlone()
    {
        QFETCH(QString, standing);
        QFETCH(int, use);
        QFETCH(QString, why);
        QFETCH(int, modeAfter);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
        QString path = dir.filePath(QStringLiteral("data"));
        if (standing == QLatin1String("missing")) {
            path += QStringLiteral("/inner");
        } else if (standing == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (standing == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(standing.toInt(nullptr, 8))) == 0);
        }
        const QString answer = OwnFile::privateFolder(path, OwnFile::Folder(use));
        if (why.isEmpty())
            QCOMPARE(answer, QString());
        else
            QVERIFY2(answer.contains(why), qPrintable(answer));
        struct stat info { };
        if (modeAfter < 0) {
            QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode));
            return;
        }
        // A link is left as it stands, and what it leads to is not touched.
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(modeAfter));
        if (standing == QLatin1String("missing")) {
            QVERIFY(::stat(QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0700)); // the folder above it too
        }
    }

    // A folder the user moved elsewhere and linked back adds nothing to what the folder itself
    // allows: a link, or a chain, of the user's own to a folder of the user's alone is followed and
    // the folder it leads to used. Anything else behind the link is refused as the folder would
    // be, and the refusal names where the link leads; nothing is made behind a link.
    void aFolderBehindTheUsersOwnLinkIsUsed_data()
    {
        QTest::addColumn<QString>("standing"); // what stands at the path
        QTest::addColumn<QString>("target"); // what the link leads to
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("modeAfter"); // the target's; -1: no folder is there
        QTest::newRow("a link to a folder of the user's alone") << "link"
                                                                << "0700"
                                                                << "" << 0700;
        QTest::newRow("a chain of two links") << "chain"
                                              << "0700"
                                              << "" << 0700;
        QTest::newRow("a relative link") << "relative"
                                         << "0700"
                                         << "" << 0700;
        QTest::newRow("a link to a folder others may list: tightened") << "link"
                                                                       << "0755"
                                                                       << "" << 0700;
        QTest::newRow("no link: the folder itself") << "folder"
                                                    << "0700"
                                                    << "" << 0700;
        QTest::newRow("a link to a folder the group may write") << "link"
                                                                << "0770"
                                                                << "writable by others" << 0770;
        QTest::newRow("a chain to a folder anyone may write") << "chain"
                                                              << "0777"
                                                              << "writable by others" << 0777;
        QTest::newRow("a link to nothing") << "link"
                                           << "missing"
                                           << "a link to nothing" << -1;
        QTest::newRow("a chain to nothing") << "chain"
                                            << "missing"
                                            << "a link to nothing" << -1;
        QTest::newRow("a link to a file") << "link"
                                          << "file"
                                          << "not a folder" << -1;
        QTest::newRow("a link to another user's folder") << "link"
                                                         << "another's"
                                                         << "owned by another user" << 0700;
        QTest::newRow("another user's link") << "another's link"
                                             << "0700"
                                             << "a link owned by another user" << 0700;
        QTest::newRow("a chain through another user's link") << "another's chain"
                                                             << "0700"
                                                             << "a link owned by another user" << 0700;
    }

    void aFolderBehindTheUsersOwnLinkIsUsed()
    {
        QFETCH(QString, standing);
        QFETCH(QString, target);
        QFETCH(QString, why);
        QFETCH(int, modeAfter);
        const bool ofAnother = standing.contains("another's") || target == "another's";
        if (ofAnother && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QTemporaryDir dir;
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        const QString moved = base + "/disk/moved";
        QVERIFY(QDir().mkpath(base + "/disk"));
        const QByteArray encoded = QFile::encodeName(moved);
        if (target == "file") {
            QFile file(moved);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (target != "missing") {
            QVERIFY(QDir().mkdir(moved));
            QVERIFY(::chmod(encoded.constData(), target == "another's" ? 0700 : mode_t(target.toInt(nullptr, 8))) == 0);
            if (target == "another's")
                QVERIFY(::chown(encoded.constData(), 65534, 65534) == 0);
        }
        const QString path = base + "/data";
        if (standing == "folder") {
            QVERIFY(QDir().rename(moved, path));
        } else if (standing.endsWith("chain")) {
            QVERIFY(QFile::link(moved, base + "/middle"));
            QVERIFY(QFile::link(base + "/middle", path));
            if (standing == "another's chain")
                QVERIFY(::lchown(QFile::encodeName(base + "/middle").constData(), 65534, 65534) == 0);
        } else if (standing == "relative") {
            QVERIFY(::symlink("disk/moved", QFile::encodeName(path).constData()) == 0);
        } else {
            QVERIFY(QFile::link(moved, path));
            if (standing == "another's link")
                QVERIFY(::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }

        QString leadsTo = "stale";
        const QString answer = OwnFile::privateFolderBehindLinks(path, OwnFile::Folder::make, leadsTo);
        if (why.isEmpty())
            QCOMPARE(answer, QString());
        else
            QVERIFY2(answer.contains(why), qPrintable(answer));
        // Where the link leads is what is used, and what a refusal names.
        QCOMPARE(leadsTo, standing == "folder" ? QString() : moved);
        struct stat info { };
        const QString folder = standing == "folder" ? path : moved;
        if (modeAfter < 0) {
            QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode));
            return;
        }
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(modeAfter));
        // The link stays as the user made it.
        if (standing != "folder")
            QVERIFY(QFileInfo(path).isSymLink());
    }

    // What stands at a lock's place is named, for the user to be told what to remove; a file of
    // the user's that others may write, in the user's own private folder, is tightened and taken.
    void aLockSaysWhatStandsInItsPlace_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("problem");
        const int unusable = int(FileLock::Outcome::unusable);
        QTest::newRow("a link") << "link" << 0700 << unusable << int(FileLock::Problem::link);
        QTest::newRow("a folder") << "folder" << 0700 << unusable << int(FileLock::Problem::folder);
        QTest::newRow("a FIFO") << "fifo" << 0700 << unusable << int(FileLock::Problem::pipe);
        QTest::newRow("a 0666 file in a private folder")
            << "0666" << 0700 << int(FileLock::Outcome::taken) << int(FileLock::Problem::none);
        QTest::newRow("a 0666 file in a folder others may use")
            << "0666" << 0755 << unusable << int(FileLock::Problem::othersMayWrite);
    }

    void aLockSaysWhatStandsInItsPlace()
    {
        QFETCH(QString, standing);
        QFETCH(int, folderMode);
        QFETCH(int, outcome);
        QFETCH(int, problem);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
        const QString path = folder + QStringLiteral("/tallyday.sqlite.lock");
        const QByteArray encoded = QFile::encodeName(path);
        if (standing == QLatin1String("link")) {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
        } else if (standing == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (standing == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(encoded.constData(), 0600) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chmod(encoded.constData(), 0666) == 0);
        }
        if (outcome == int(FileLock::Outcome::taken))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could be written by others")));
        FileLock lock(path);
        QCOMPARE(int(lock.take()), outcome);
        QCOMPARE(int(lock.problem()), problem);
        if (outcome == int(FileLock::Outcome::taken)) {
            struct stat info { };
            QVERIFY(::stat(encoded.constData(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
    }

    // A lock file of another user's, which this user may not even open, is named as such, not as
    // a lock that could not be opened for some reason of the system's.
    void anotherUsersLockIsNamed()
    {
        // Root may open any file: the lock is then taken by a child that runs as another user. Its
        // folder is made in /tmp, which every user may pass through, whatever TMPDIR names: behind a
        // temporary folder of root's alone the child would meet that folder, not the lock.
        const bool root = ::geteuid() == 0;
        QTemporaryDir dir(root ? QStringLiteral("/tmp/tallyday-lock-XXXXXX") : QString());
        QVERIFY(dir.isValid());
        QString path = QStringLiteral("/etc/passwd");
        if (root) {
            QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
            path = dir.filePath(QStringLiteral("tallyday.sqlite.lock"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        // What the child's lock said, for a failure to show.
        int said[2];
        QCOMPARE(::pipe(said), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(said[0]);
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(100);
            FileLock lock(path);
            const FileLock::Outcome outcome = lock.take();
            const QByteArray error = lock.error().toUtf8();
            [[maybe_unused]] const auto written = ::write(said[1], error.constData(), size_t(error.size()));
            ::_exit(int(outcome) * 10 + int(lock.problem()));
        }
        ::close(said[1]);
        QByteArray error;
        char piece[512];
        for (ssize_t n; (n = ::read(said[0], piece, sizeof piece)) > 0;)
            error.append(piece, n);
        ::close(said[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status))));
        QVERIFY2(WEXITSTATUS(status) == int(FileLock::Outcome::unusable) * 10 + int(FileLock::Problem::otherOwner),
            qPrintable(QStringLiteral("the child's lock ended with %1: %2")
                           .arg(WEXITSTATUS(status))
                           .arg(QString::fromUtf8(error))));
    }

    // A lock whose file is removed or replaced while it is held guards nothing: it says so, and
    // takes the file made again at its place, or hears that another holder took it first. The
    // folder's own lock cannot be lost that way.
    void aLockWhoseFileWentIsTakenAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tallyday.sqlite.lock"));
        FileLock held(path);
        FolderLock folder(dir.path());
        QCOMPARE(held.take(), FileLock::Outcome::taken);
        QCOMPARE(folder.take(), FileLock::Outcome::taken);
        QVERIFY(held.guardsPath());
        QVERIFY(folder.guardsPath());

        QVERIFY(QFile::remove(path));
        QVERIFY(!held.guardsPath());
        // Another copy finds the file gone and takes a new one, but not the folder.
        {
            FileLock second(path);
            FolderLock secondFolder(dir.path());
            QCOMPARE(second.take(), FileLock::Outcome::taken);
            QCOMPARE(secondFolder.take(), FileLock::Outcome::heldElsewhere);
            QCOMPARE(held.retake(), FileLock::Outcome::heldElsewhere);
            QVERIFY(!held.guardsPath());
        }
        QCOMPARE(held.retake(), FileLock::Outcome::taken);
        QVERIFY(held.guardsPath());
        QVERIFY(QFile::exists(path));
        FileLock third(path);
        QCOMPARE(third.take(), FileLock::Outcome::heldElsewhere);
    }
};

TALLYDAY_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
