/*
 * Tests InotifyTree, which watches folder trees through inotify and reports with its changed and
 * overflowed signals and its watch counts. Each test makes folders and files in a temporary
 * directory. The QTRY macros spin the event loop, and only then does the tree read its events. Two
 * limits are exercised. setWatchLimit caps the number of watches across all roots, with
 * rootsOverWatchLimit naming the roots left short. setFolderLimit caps each root, with
 * rootsTooLarge naming the roots cut off.
 */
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
        // The kernel's queue length, so that creating exactly that many files overflows it.
        const int queued = limit.readAll().trimmed().toInt();
        // An unparsable value reads as 0 and is skipped like a very long queue, which would make
        // the loop below too slow.
        if (queued <= 0 || queued > 100000)
            QSKIP("the inotify queue is too long to overflow in a test");

        QTemporaryDir work;
        InotifyTree tree;
        QSignalSpy overflowed(&tree, &InotifyTree::overflowed);
        QSignalSpy changed(&tree, &InotifyTree::changed);
        QVERIFY(tree.watch({ work.path() }));
        // Without the event loop running nothing is read, so the kernel's queue overflows.
        for (int i = 0; i < queued; ++i) {
            // Each pass creates one new file, queueing events that nothing reads until QTRY_VERIFY
            // spins the loop.
            const int fd = ::open(
                QFile::encodeName(work.filePath(QStringLiteral("f%1").arg(i))).constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        // Spinning the event loop lets the tree read its queue and find that it overflowed.
        QTRY_VERIFY(overflowed.count() > 0);
        // The overflow must not stop the watcher.
        QVERIFY(tree.isRunning());

        // Watching goes on afterwards.
        changed.clear();
        QFile after(work.filePath(QStringLiteral("after.txt")));
        QVERIFY(after.open(QIODevice::WriteOnly));
        after.close();
        QTRY_VERIFY(changed.count() > 0);
        bool seen = false;
        // Each changed emission carries a list of Change values; the new file only has to appear
        // in one of them.
        for (const auto& arguments : changed)
            for (const auto& change : arguments.at(0).value<QList<InotifyTree::Change>>())
                seen = seen || change.path == after.fileName();
        QVERIFY(seen);
    }

    void watchesFollowNewFoldersButNotSkippedOnes()
    {
        QTemporaryDir work;
        // The filter gets each folder's path and returns whether to watch it. Folders ending in
        // /skip are refused, and the count below shows that nothing under them is watched either.
        InotifyTree tree([](const QString& folder) { return !folder.endsWith(QStringLiteral("/skip")); });
        QVERIFY(tree.watch({ work.path() }));
        QCOMPARE(tree.watchCount(), 1);
        QDir().mkpath(work.filePath(QStringLiteral("a/b")));
        QDir().mkpath(work.filePath(QStringLiteral("skip/c")));
        // Three watches: the root, a and a/b. The new folders are picked up as they appear, but
        // skip and skip/c are not.
        QTRY_COMPARE(tree.watchCount(), 3);
        QVERIFY(QDir(work.filePath(QStringLiteral("a"))).removeRecursively());
        // Removing a drops its watch and the watch on a/b, leaving only the root.
        QTRY_COMPARE(tree.watchCount(), 1);
        // Watching an empty list succeeds and leaves the tree stopped.
        QVERIFY(tree.watch({}));
        QVERIFY(!tree.isRunning());
    }

    // Two work folders, "a" with two subfolders and "b" with one: which of them lose changes when
    // the watches run out on the way.
    void rootsOverTheWatchLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("over"); // the roots' names
        QTest::addColumn<bool>("complete");
        // Five folders in all: a, a/1, a/2, b and b/1, with a filled first. watch returns false
        // only when a root itself gets no watch. At 4, b is watched without b/1 and watch still
        // succeeds; at 3, b gets none. A limit of 0 leaves the kernel's own limit in force.
        QTest::newRow("the kernel's limit") << 0 << QStringList() << true;
        QTest::newRow("room for all") << 5 << QStringList() << true;
        QTest::newRow("the last subfolder left out") << 4 << QStringList { "b" } << true;
        QTest::newRow("the second root left out") << 3 << QStringList { "b" } << false;
        QTest::newRow("both short") << 2 << QStringList { "a", "b" } << false;
    }

    void rootsOverTheWatchLimit()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, over);
        QFETCH(bool, complete);
        QTemporaryDir work;
        for (const char* folder : { "a/1", "a/2", "b/1" })
            QVERIFY(QDir().mkpath(work.filePath(QString::fromLatin1(folder))));
        InotifyTree tree;
        tree.setWatchLimit(limit);
        const QStringList roots { work.filePath(QStringLiteral("a")), work.filePath(QStringLiteral("b")) };
        QCOMPARE(tree.watch(roots), complete);
        QStringList expected;
        for (const QString& name : over)
            expected.append(work.filePath(name));
        QCOMPARE(tree.rootsOverWatchLimit(), expected);
    }

    // Two work folders, "a" with two subfolders and "b" with one, each watched for so many folders
    // at most: which of them are too large to watch whole.
    void rootsTooLarge_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("tooLarge"); // the roots' names
        QTest::addColumn<int>("watches");
        // The limit counts folders per root, the root included: a has 3 and b has 2. At 2, a is
        // cut to 2 watches and b fits, giving 4. At 1, each root is watched alone, giving 2. A
        // limit of 0 sets no bound.
        QTest::newRow("no bound") << 0 << QStringList() << 5;
        QTest::newRow("room for each") << 3 << QStringList() << 5;
        QTest::newRow("the larger left in part") << 2 << QStringList { "a" } << 4;
        QTest::newRow("both in part") << 1 << QStringList { "a", "b" } << 2;
    }
    void rootsTooLarge()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, tooLarge);
        QTemporaryDir work;
        for (const char* folder : { "a/1", "a/2", "b/1" })
            QVERIFY(QDir().mkpath(work.filePath(QString::fromLatin1(folder))));
        InotifyTree tree;
        tree.setFolderLimit(limit);
        QVERIFY(tree.watch({ work.filePath(QStringLiteral("a")), work.filePath(QStringLiteral("b")) }));
        QStringList expected;
        for (const QString& name : tooLarge)
            expected.append(work.filePath(name));
        QCOMPARE(tree.rootsTooLarge(), expected);
        QTEST(tree.watchCount(), "watches");
        // A cut under the per-root limit is reported apart from the total limit, so
        // rootsOverWatchLimit stays empty.
        QVERIFY(tree.rootsOverWatchLimit().isEmpty());
    }

    // A subfolder made while watching that finds no watch left marks its root; a new watch with
    // room for everything clears it again.
    void aNewFolderBeyondTheLimitMarksItsRoot()
    {
        QTemporaryDir work;
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("b"))));
        InotifyTree tree;
        // Just enough watches for the two roots, leaving none for a subfolder made later.
        tree.setWatchLimit(2);
        const QString a = work.filePath(QStringLiteral("a"));
        const QString b = work.filePath(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(a));
        // The trailing slash is kept in what rootsOverWatchLimit reports, as the check after
        // mkpath shows.
        QVERIFY(tree.watch({ a + QLatin1Char('/'), b })); // spelled with a trailing slash
        QVERIFY(tree.rootsOverWatchLimit().isEmpty());
        QVERIFY(QDir().mkpath(a + QStringLiteral("/new")));
        // a/new finds no watch left, so its root is marked, spelled as it was given.
        QTRY_COMPARE(tree.rootsOverWatchLimit(), QStringList { a + QLatin1Char('/') });
        // The watch that could not be added leaves the count at the two roots.
        QCOMPARE(tree.watchCount(), 2);

        // 0 leaves only the kernel's limit. The new watch covers a, a/new and b and clears the
        // mark.
        tree.setWatchLimit(0);
        QVERIFY(tree.watch({ a + QLatin1Char('/'), b }));
        QVERIFY(tree.rootsOverWatchLimit().isEmpty());
        QCOMPARE(tree.watchCount(), 3);
    }
};

TALLYDAY_TEST(InotifyTreeTest)
#include "InotifyTreeTest.moc"
