#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/FileWatcher.h"

#include <QtTest>

namespace {
constexpr quint32 file = FileWatcher::itemIsFile;
constexpr quint32 created = FileWatcher::itemCreated;
constexpr quint32 renamed = FileWatcher::itemRenamed;
constexpr quint32 modified = FileWatcher::itemModified;
} // namespace

class FileWatcherTest : public QObject {
    Q_OBJECT

    QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());
    QList<QStringList> batches;

    FileWatcher::OnChange record()
    {
        return [this](const QStringList& paths) { batches.append(paths); };
    }
    Clock clock()
    {
        return [this] { return now; };
    }

    // Watches the folders and waits until the watcher's thread has set the watches up: whether
    // every folder could be watched (false too when that never happened).
    static bool watchNow(FileWatcher& watcher, const QStringList& folders)
    {
        QSignalSpy watched(&watcher, &FileWatcher::watched);
        watcher.watch(folders);
        return watched.wait(10000) && watched.first().first().toBool();
    }

private Q_SLOTS:
    void init()
    {
        batches.clear();
        now = QDateTime(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());
    }

    void filter_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QList<quint32>>("flags");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("two files in one batch, in order")
            << QStringList { "/w/b.txt", "/w/a.txt" } << QList<quint32> { file | modified, file | created }
            << QStringList { "/w/b.txt", "/w/a.txt" };
        QTest::newRow("renamed counts") << QStringList { "/w/r.txt" } << QList<quint32> { file | renamed }
                                        << QStringList { "/w/r.txt" };
        QTest::newRow("folder event") << QStringList { "/w/sub" } << QList<quint32> { created } << QStringList {};
        QTest::newRow("removal without change flags")
            << QStringList { "/w/x" } << QList<quint32> { file } << QStringList {};
        QTest::newRow("ignored folders at any depth")
            << QStringList { "/w/node_modules/a.js", "/w/p/build/o.o", "/w/x/y/dist/b.js", "/w/Pods/z" }
            << QList<quint32> { file | created, file | created, file | created, file | created } << QStringList {};
        QTest::newRow("hidden file or folder, also above the watched folder")
            << QStringList { "/w/.env", "/w/.git/index", "/home/me/.config/app/f" }
            << QList<quint32> { file | modified, file | modified, file | modified } << QStringList {};
        QTest::newRow("same path twice in a batch")
            << QStringList { "/w/a", "/w/a" } << QList<quint32> { file | created, file | modified }
            << QStringList { "/w/a" };
        QTest::newRow("more paths than flags")
            << QStringList { "/w/a", "/w/b" } << QList<quint32> { file | created } << QStringList { "/w/a" };
    }
    void filter()
    {
        QFETCH(QStringList, paths);
        QFETCH(QList<quint32>, flags);
        QFETCH(QStringList, reported);
        FileWatcher watcher(record(), clock());
        watcher.handle(paths, flags);
        QCOMPARE(batches, reported.isEmpty() ? QList<QStringList> {} : QList<QStringList> { reported });
    }

    void aPathIsHeldBackForTenMinutes()
    {
        FileWatcher watcher(record(), clock());
        const QDateTime first = now;
        for (int minute = 0; minute <= 12; ++minute) {
            now = first.addSecs(minute * 60);
            watcher.handle({ QStringLiteral("/w/a.txt") }, { file | modified });
        }
        // Reported at 0 and at 11 minutes (the first save more than 600 s later); saves in between
        // do not move the window.
        QCOMPARE(batches.size(), 2);
        now = first.addSecs(11 * 60 + 600);
        watcher.handle({ QStringLiteral("/w/a.txt") }, { file | modified });
        QCOMPARE(batches.size(), 2);
        now = now.addMSecs(1);
        watcher.handle({ QStringLiteral("/w/a.txt") }, { file | modified });
        QCOMPARE(batches.size(), 3);
    }

    void realChangesArriveOnceInOneBatch()
    {
        QTemporaryDir work;
        writeFile(work.filePath(QStringLiteral("before.txt")), "old");
        FileWatcher watcher(record(), clock(), 100);
        QVERIFY(watchNow(watcher, { work.path() }));
        QVERIFY(watcher.isWatching());

        writeFile(work.filePath(QStringLiteral("a.txt")), "1");
        writeFile(work.filePath(QStringLiteral("a.txt")), "2");
        writeFile(work.filePath(QStringLiteral("node_modules/dep/x.js")), "ignored");
        QTRY_COMPARE(batches.size(), 1);
        QCOMPARE(batches.first(), QStringList { work.filePath(QStringLiteral("a.txt")) });
        // A file written after the first batch went out comes in a batch of its own, and whatever
        // the watcher had wrongly taken from the writes before would have come ahead of it.
        writeFile(work.filePath(QStringLiteral("later.txt")), "l");
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(batches,
            (QList<QStringList> {
                { work.filePath(QStringLiteral("a.txt")) }, { work.filePath(QStringLiteral("later.txt")) } }));

        // A folder made after watching is watched from then on.
        batches.clear();
        QDir().mkpath(work.filePath(QStringLiteral("new/deeper")));
        // The watcher adds the new folders once it has read their creation, and a file written
        // before that goes unseen: write until it is reported.
        QDeadlineTimer deadline(10000);
        while (batches.isEmpty() && !deadline.hasExpired()) {
            writeFile(work.filePath(QStringLiteral("new/deeper/b.txt")), "b");
            QTest::qWait(150);
        }
        QVERIFY(!batches.isEmpty());
        // Neither the new folders nor the rewrites of the held-back file are reported: a file
        // written last is, and nothing comes before it.
        const QString last = work.filePath(QStringLiteral("new/last.txt"));
        writeFile(last, "l");
        const auto all = [this] {
            QStringList paths;
            for (const auto& batch : std::as_const(batches))
                paths += batch;
            return paths;
        };
        QTRY_VERIFY(all().contains(last));
        QCOMPARE(all(), (QStringList { work.filePath(QStringLiteral("new/deeper/b.txt")), last }));

        // Renaming into the tree reports the new name.
        batches.clear();
        QTemporaryDir outside;
        writeFile(outside.filePath(QStringLiteral("moved.txt")), "m");
        QVERIFY(
            QFile::rename(outside.filePath(QStringLiteral("moved.txt")), work.filePath(QStringLiteral("moved.txt"))));
        QTRY_COMPARE(batches.size(), 1);
        QCOMPARE(batches.first(), QStringList { work.filePath(QStringLiteral("moved.txt")) });
    }

    // A tree moved in is one move, not hundreds of file changes; it is watched from then on.
    void aTreeMovedInIsWatchedButNotReported()
    {
        QTemporaryDir work;
        QTemporaryDir outside;
        for (int i = 0; i < 300; ++i)
            writeFile(outside.filePath(QStringLiteral("tree/sub%1/f%2.txt").arg(i % 10).arg(i)), "x");
        FileWatcher watcher(record(), clock(), 50);
        QVERIFY(watchNow(watcher, { work.path() }));
        QVERIFY(QFile::rename(outside.filePath(QStringLiteral("tree")), work.filePath(QStringLiteral("tree"))));
        // A file written beside the tree after the move is read with or after the move (and the
        // tree is watched by then): it alone is reported.
        writeFile(work.filePath(QStringLiteral("after.txt")), "a");
        QTRY_VERIFY(!batches.isEmpty());
        QCOMPARE(batches, QList<QStringList> { { work.filePath(QStringLiteral("after.txt")) } });

        writeFile(work.filePath(QStringLiteral("tree/sub3/new.txt")), "n");
        QTRY_COMPARE(batches,
            (QList<QStringList> { { work.filePath(QStringLiteral("after.txt")) },
                { work.filePath(QStringLiteral("tree/sub3/new.txt")) } }));
    }

    // A work folder that is a link is watched where it points, under the name the user gave it; a
    // folder that cannot be watched is reported and does not stop the others.
    void linkedAndMissingFolders()
    {
        QTemporaryDir real;
        QTemporaryDir home;
        const QString link = home.filePath(QStringLiteral("project"));
        QVERIFY(QFile::link(real.path(), link));
        FileWatcher watcher(record(), clock(), 50);
        QVERIFY(watchNow(watcher, { link }));
        writeFile(real.filePath(QStringLiteral("a.txt")), "a");
        QTRY_COMPARE(batches.size(), 1);
        QCOMPARE(batches.first(), QStringList { link + QStringLiteral("/a.txt") });

        batches.clear();
        QVERIFY(!watchNow(watcher, { home.filePath(QStringLiteral("gone")), link }));
        QVERIFY(watcher.isWatching());
        writeFile(real.filePath(QStringLiteral("b.txt")), "b");
        QTRY_COMPARE(batches, QList<QStringList> { { link + QStringLiteral("/b.txt") } });
    }

    void rewatchingKeepsTheHoldBack()
    {
        QTemporaryDir work;
        FileWatcher watcher(record(), clock(), 50);
        QVERIFY(watchNow(watcher, { work.path() }));
        writeFile(work.filePath(QStringLiteral("a.txt")), "1");
        QTRY_COMPARE(batches.size(), 1);

        watcher.watch({});
        QVERIFY(!watcher.isWatching());
        // A second watcher over the same folder reads the same write at the same moment and waits
        // longer before it reports: by then the stopped one would have reported it too.
        QList<QStringList> witnessed;
        FileWatcher witness([&witnessed](const QStringList& paths) { witnessed.append(paths); }, clock(), 300);
        QVERIFY(watchNow(witness, { work.path() }));
        writeFile(work.filePath(QStringLiteral("b.txt")), "not watched");
        QTRY_COMPARE(witnessed, QList<QStringList> { { work.filePath(QStringLiteral("b.txt")) } });
        QCOMPARE(batches.size(), 1);

        QVERIFY(watchNow(watcher, { work.path() }));
        now = now.addSecs(60);
        writeFile(work.filePath(QStringLiteral("a.txt")), "2");
        writeFile(work.filePath(QStringLiteral("c.txt")), "3");
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(batches.last(), QStringList { work.filePath(QStringLiteral("c.txt")) });
    }

    // The watches are set up on the watcher's own thread (a work folder may hold tens of thousands
    // of folders): watch() hands them over and returns, and watched() follows once they are set up.
    void watchesAreSetUpOnAThreadOfTheirOwn()
    {
        QTemporaryDir work;
        for (int i = 0; i < 40; ++i)
            QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("p%1/src").arg(i))));
        FileWatcher watcher(record(), clock(), 50);
        QSignalSpy watched(&watcher, &FileWatcher::watched);
        watcher.watch({ work.path() });
        QVERIFY(!watcher.isWatching());
        QCOMPARE(watched.count(), 0);
        QVERIFY(watched.wait());
        QCOMPARE(watched.first().first().toBool(), true);
        QVERIFY(watcher.isWatching());
        writeFile(work.filePath(QStringLiteral("p39/src/a.txt")), "a");
        QTRY_COMPARE(batches, QList<QStringList> { { work.filePath(QStringLiteral("p39/src/a.txt")) } });
    }

    // A work folder of more folders than one is watched for is watched nearest first, and says so;
    // the others are watched whole.
    void aFolderTooLargeIsWatchedInPart()
    {
        QTemporaryDir work;
        for (const char* folder : { "big/1/deep", "big/2", "small/1" })
            QVERIFY(QDir().mkpath(work.filePath(QString::fromLatin1(folder))));
        FileWatcher watcher(record(), clock(), 300);
        watcher.setFolderLimit(3);
        const QString big = work.filePath(QStringLiteral("big"));
        const QString small = work.filePath(QStringLiteral("small"));
        QVERIFY(watchNow(watcher, { big, small }));
        QCOMPARE(watcher.foldersTooLarge(), QStringList { big });
        QVERIFY(watcher.foldersOverWatchLimit().isEmpty());
        writeFile(big + QStringLiteral("/1/deep/unseen.txt"), "u");
        writeFile(big + QStringLiteral("/2/seen.txt"), "s");
        writeFile(small + QStringLiteral("/1/seen.txt"), "s");
        QTRY_COMPARE(batches.size(), 1);
        QCOMPARE(batches.first(),
            (QStringList { big + QStringLiteral("/2/seen.txt"), small + QStringLiteral("/1/seen.txt") }));
    }

    void aFolderInsideAHiddenFolderReportsNothing()
    {
        QTemporaryDir work;
        QDir().mkpath(work.filePath(QStringLiteral(".config/app")));
        QDir().mkpath(work.filePath(QStringLiteral("visible")));
        FileWatcher watcher(record(), clock(), 50);
        QVERIFY(watchNow(
            watcher, { work.filePath(QStringLiteral(".config/app")), work.filePath(QStringLiteral("visible")) }));
        writeFile(work.filePath(QStringLiteral(".config/app/f.txt")), "x");
        // One watch reads both folders in order: the hidden file would come before this one.
        writeFile(work.filePath(QStringLiteral("visible/g.txt")), "y");
        QTRY_VERIFY(!batches.isEmpty());
        QCOMPARE(batches, QList<QStringList> { { work.filePath(QStringLiteral("visible/g.txt")) } });
    }
};

TALLYDAY_TEST(FileWatcherTest)
#include "FileWatcherTest.moc"
