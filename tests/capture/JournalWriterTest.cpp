#include "capture/JournalWriter.h"
#include "ForeignLock.h"
#include "TestRegistry.h"
#include "core/DatabaseQueue.h"
#include "core/EventStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kAt = QDateTime(QDate(2026, 3, 9), QTime(10, 0, 0, 250), QTimeZone::utc());

ActivityEvent stretch(int second, const QString& app)
{
    return { kAt.addSecs(second), kAt.addSecs(second + 4).addMSecs(123), ActivityEvent::Kind::app, app, app, {}, {},
        {} };
}

QList<ActivityEvent> storedApps(const EventStore& store)
{
    QList<ActivityEvent> apps;
    for (const auto& event : store.events(kAt, QTimeZone::utc()))
        if (event.kind == ActivityEvent::Kind::app)
            apps.append(event);
    return apps;
}

} // namespace

class JournalWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A lock another program holds is waited out in memory, never on the thread: the events go in
    // once it is gone, in order, each once, and the status says so only once the lock outlasts a
    // moment (our own purge holds it for less).
    void aLockedJournalKeepsEventsUntilTheLockGoes()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        auto store = EventStore::open(path);
        store.db().setBusyWait(0);
        JournalWriter writer;
        {
            ForeignLock lock(path);
            QVERIFY(lock.held());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the journal is locked")));
            QElapsedTimer waited;
            waited.start();
            writer.write(&store, { stretch(0, QStringLiteral("A")) }, kAt);
            QVERIFY2(waited.elapsed() < 2000, "the write waited for the lock");
            QVERIFY(!writer.failure());
            writer.write(&store, { stretch(5, QStringLiteral("B")) }, kAt.addSecs(1));
            QVERIFY(!writer.failure());
            writer.write(&store, { stretch(10, QStringLiteral("C")) }, kAt.addSecs(3));
            QCOMPARE(writer.failure(), std::optional(CaptureStatus::Failure::busy));
            QVERIFY(writer.reason().contains(QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다")));
            QCOMPARE(writer.waiting().size(), 3);
        }
        writer.retry(&store, kAt.addSecs(20));
        QVERIFY(!writer.failure());
        QVERIFY(writer.waiting().isEmpty());
        writer.retry(&store, kAt.addSecs(25));
        const QList<ActivityEvent> expected { stretch(0, QStringLiteral("A")), stretch(5, QStringLiteral("B")),
            stretch(10, QStringLiteral("C")) };
        QCOMPARE(storedApps(store), expected);
    }

    // What waits at a quit survives it, milliseconds and all, and the next start takes it in once;
    // the file goes as soon as the journal has it.
    void whatWaitsAtAQuitIsTakenInOnce()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString kept = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        const QList<ActivityEvent> waiting { stretch(0, QStringLiteral("A")), stretch(5, QStringLiteral("B")) };
        {
            JournalWriter writer;
            writer.keepIn(path, run);
            writer.write(nullptr, waiting, kAt); // a journal that could not be opened keeps them too
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("2 events kept in ")));
            writer.keepAside();
            QVERIFY(QFile::exists(kept));
            QCOMPARE(QFile(kept).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
        auto store = EventStore::open(path);
        // The file copied to where another journal's would be is not that journal's.
        const QString another = folder.filePath(QStringLiteral("another.sqlite"));
        QVERIFY(QDir().mkpath(run));
        QVERIFY(QFile::copy(kept, JournalWriter::keptFile(run, another)));
        JournalWriter other;
        other.keepIn(another, run);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names another journal")));
        QVERIFY(other.takeIn(kAt.addSecs(30)).isEmpty());
        QVERIFY(other.waiting().isEmpty());
        JournalWriter writer;
        writer.keepIn(path, run);
        QCOMPARE(writer.takeIn(kAt.addSecs(30)), waiting);
        QCOMPARE(writer.waiting(), waiting);
        writer.write(&store, { stretch(10, QStringLiteral("C")) }, kAt.addSecs(30));
        QVERIFY(!QFile::exists(kept));
        writer.takeIn(kAt.addSecs(30));
        writer.retry(&store, kAt.addSecs(35));
        QCOMPARE(storedApps(store), waiting + QList { stretch(10, QStringLiteral("C")) });
    }

    // Where even the kept file cannot be written, the log says how many events of which period
    // were lost.
    void aLossIsLoggedWithItsPeriod()
    {
        QTemporaryDir folder;
        QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        JournalWriter writer;
        // Neither beside the journal nor in the spare folder can a file be made.
        writer.keepIn(blocker.fileName() + QStringLiteral("/j.sqlite"), blocker.fileName());
        writer.write(nullptr, { stretch(0, QStringLiteral("A")) }, kAt);
        QTest::ignoreMessage(QtCriticalMsg,
            QRegularExpression(QStringLiteral("1 events of 2026-03-09 10:00:00.250 - 2026-03-09 10:00:04.373 lost")));
        writer.keepAside();
    }
};

TALLYDAY_TEST(JournalWriterTest)
#include "JournalWriterTest.moc"
