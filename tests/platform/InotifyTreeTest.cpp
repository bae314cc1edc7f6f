#include "TestRegistry.h"

#include "platform/InotifyTree.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class InotifyTreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anOverflowedQueueIsSurvived()
    {
        QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
        if (!limit.open(QIODevice::ReadOnly))
            QSKIP("the inotify queue limit is not readable here");
        const int queued = limit.readAll().trimmed().toInt();
        if (queued <= 0 || queued > 100000)
            QSKIP("the inotify queue is too long to overflow in a test");

        QTemporaryDir work;
        InotifyTree tree;
        QSignalSpy overflowed(&tree, &InotifyTree::overflowed);
        QSignalSpy changed(&tree, &InotifyTree::changed);
        QVERIFY(tree.watch({ work.path() }));
        // Without the event loop running nothing is read, so the kernel's queue overflows.
        for (int i = 0; i < queued; ++i) {
            const int fd = ::open(
                QFile::encodeName(work.filePath(QStringLiteral("f%1").arg(i))).constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QTRY_VERIFY(overflowed.count() > 0);
        QVERIFY(tree.isRunning());

        // Watching goes on afterwards.
        changed.clear();
        QFile after(work.filePath(QStringLiteral("after.txt")));
        QVERIFY(after.open(QIODevice::WriteOnly));
        after.close();
        QTRY_VERIFY(changed.count() > 0);
        bool seen = false;
        for (const auto& arguments : changed)
            for (const auto& change : arguments.at(0).value<QList<InotifyTree::Change>>())
                seen = seen || change.path == after.fileName();
        QVERIFY(seen);
    }

    void watchesFollowNewFoldersButNotSkippedOnes()
    {
        QTemporaryDir work;
        InotifyTree tree([](const QString& folder) { return !folder.endsWith(QStringLiteral("/skip")); });
        QVERIFY(tree.watch({ work.path() }));
        QCOMPARE(tree.watchCount(), 1);
        QDir().mkpath(work.filePath(QStringLiteral("a/b")));
        QDir().mkpath(work.filePath(QStringLiteral("skip/c")));
        QTRY_COMPARE(tree.watchCount(), 3);
        QVERIFY(QDir(work.filePath(QStringLiteral("a"))).removeRecursively());
        QTRY_COMPARE(tree.watchCount(), 1);
        QVERIFY(tree.watch({}));
        QVERIFY(!tree.isRunning());
    }
};

TALLYDAY_TEST(InotifyTreeTest)
#include "InotifyTreeTest.moc"
