#include "capture/JournalWriter.h"
#include "FileSizeLimit.h"
#include "ForeignLock.h"
#include "SmallDisk.h"
#include "TestRegistry.h"
#include "core/DatabaseQueue.h"
#include "core/EventStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Makes `file` impossible to remove for this user, as a read-only folder or an immutable file
// does; false when neither can be done here. Undone when the object goes.
class Unremovable {
public:
    explicit Unremovable(QString file)
        : m_file(std::move(file))
    {
        if (::geteuid() == 0) {
            // Root removes from any folder: the file itself is made immutable.
            const int fd = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close(fd);
        } else {
            m_readOnlyFolder = ::chmod(QFile::encodeName(QFileInfo(m_file).path()).constData(), 0500) == 0;
        }
    }
    ~Unremovable() { undo(); }
    bool made() const { return m_immutable || m_readOnlyFolder; }
    void undo()
    {
        if (m_immutable) {
            const int fd = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (m_readOnlyFolder)
            ::chmod(QFile::encodeName(QFileInfo(m_file).path()).constData(), 0700);
        m_immutable = m_readOnlyFolder = false;
    }

private:
    QString m_file;
    bool m_immutable = false;
    bool m_readOnlyFolder = false;
};

// A kept file as a quit writes it: `events` of `journal`, with their milliseconds.
QByteArray keptBytes(const QString& journal, const QList<ActivityEvent>& events)
{
    QJsonArray array;
    for (const auto& event : events) {
        QJsonObject object = event.toJson();
        object.insert(QStringLiteral("startMs"), double(event.start.toMSecsSinceEpoch()));
        object.insert(QStringLiteral("endMs"), double(event.end.toMSecsSinceEpoch()));
        array.append(object);
    }
    return QJsonDocument(
        QJsonObject { { QStringLiteral("journal"), QDir::cleanPath(journal) }, { QStringLiteral("events"), array } })
        .toJson(QJsonDocument::Compact);
}

bool writeKept(const QString& file, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
        && out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class JournalWriterTest : public QObject {
    Q_OBJECT

    // A writer of the journal at `path` that could not open it quits with `waiting`, keeping them.
    static void keepAtAQuit(const QString& path, const QString& run, const QList<ActivityEvent>& waiting)
    {
        JournalWriter writer;
        writer.keepIn(path, { run });
        writer.write(nullptr, waiting, kAt);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("%1 events kept in ").arg(waiting.size())));
        writer.keepAside();
    }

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
            // Every write returns while the lock is still held: one that waited the lock out would
            // never come back. How long a tick takes beside a held lock is bench/TickBench's figure.
            writer.write(&store, { stretch(0, QStringLiteral("A")) }, kAt);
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
            writer.keepIn(path, { run });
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
        other.keepIn(another, { run });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names another journal")));
        QVERIFY(other.takeIn(kAt.addSecs(30)).isEmpty());
        QVERIFY(other.waiting().isEmpty());
        JournalWriter writer;
        writer.keepIn(path, { run });
        QCOMPARE(writer.takeIn(kAt.addSecs(30)), waiting);
        QCOMPARE(writer.waiting(), waiting);
        writer.write(&store, { stretch(10, QStringLiteral("C")) }, kAt.addSecs(30));
        QVERIFY(!QFile::exists(kept));
        writer.takeIn(kAt.addSecs(30));
        writer.retry(&store, kAt.addSecs(35));
        QCOMPARE(storedApps(store), waiting + QList { stretch(10, QStringLiteral("C")) });
    }

    // A start after a crash with the clock set back (an hour, as a zone put right does) takes in
    // the program's own stretches that end after the clock's time; what no step of the clock
    // explains (a stretch ending days ahead) is set aside.
    void aClockSetBackKeepsTheKeptStretches_data()
    {
        QTest::addColumn<qint64>("setBackSeconds");
        QTest::addColumn<bool>("taken");
        QTest::newRow("an hour back") << qint64(3600) << true;
        QTest::newRow("three days back") << qint64(3 * 86400) << false;
    }

    void aClockSetBackKeepsTheKeptStretches()
    {
        QFETCH(qint64, setBackSeconds);
        QFETCH(bool, taken);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QList<ActivityEvent> waiting { stretch(0, QStringLiteral("A")), stretch(5, QStringLiteral("B")) };
        keepAtAQuit(path, run, waiting);
        JournalWriter writer;
        writer.keepIn(path, { run });
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(taken ? QStringLiteral("the clock was set back") : QStringLiteral("set aside")));
        QCOMPARE(writer.takeIn(kAt.addSecs(-setBackSeconds)), taken ? waiting : QList<ActivityEvent>());
    }

    // A long backlog (a quit's kept events, hours of a lock) goes in a piece at a time, each write
    // short, in order and once; the kept file goes once all it held is stored.
    void aLongBacklogGoesInPieceByPiece()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString kept = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        QList<ActivityEvent> backlog;
        for (int i = 0; i < 5000; ++i)
            backlog.append(stretch(i, QStringLiteral("App%1").arg(i % 7)));
        QVERIFY(writeKept(kept, keptBytes(path, backlog)));
        auto store = EventStore::open(path);
        JournalWriter writer;
        writer.keepIn(path, {});
        QCOMPARE(writer.takeIn(kAt.addSecs(6000)).size(), 5000);
        const ActivityEvent recorded = stretch(5000, QStringLiteral("New"));
        QCOMPARE(writer.write(&store, { recorded }, kAt.addSecs(6000)), JournalWriter::storedAtOnce);
        QCOMPARE(writer.waiting().size(), 5001 - JournalWriter::storedAtOnce);
        QVERIFY(QFile::exists(kept));
        while (!writer.waiting().isEmpty())
            QVERIFY(writer.retry(&store, kAt.addSecs(6000)) > 0);
        QVERIFY(!QFile::exists(kept));
        QCOMPARE(storedApps(store), backlog + QList { recorded });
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
        writer.keepIn(blocker.fileName() + QStringLiteral("/j.sqlite"), { blocker.fileName() });
        writer.write(nullptr, { stretch(0, QStringLiteral("A")) }, kAt);
        QTest::ignoreMessage(QtCriticalMsg,
            QRegularExpression(QStringLiteral("1 events of 2026-03-09 10:00:00.250 - 2026-03-09 10:00:04.373 lost")));
        writer.keepAside();
    }

    // On a full disk a write can seem to succeed and leave less than was written: a kept file
    // counts only once it reads back whole, each place is tried in turn, and when none holds
    // the events the log says they are lost, with nothing half-written left for the next start.
    void aKeptFileCountsOnlyWhenItReadsBackWhole()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString beside = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        const QString spare = JournalWriter::keptFile(run, path);
        QList<ActivityEvent> waiting;
        for (int i = 0; i < 11; ++i)
            waiting.append(stretch(5 * i, QStringLiteral("App%1").arg(i)));
        JournalWriter writer;
        writer.keepIn(path, { run });
        writer.write(nullptr, waiting, kAt);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("events kept in")));
        QTest::ignoreMessage(QtCriticalMsg,
            QRegularExpression(QStringLiteral("11 events of .* lost \\(") + QRegularExpression::escape(beside)
                + QStringLiteral(": .*; ") + QRegularExpression::escape(spare) + QStringLiteral(": ")));
        {
            const FileSizeLimit full(512);
            writer.keepAside();
        }
        QVERIFY(!QFile::exists(beside));
        QVERIFY(!QFile::exists(spare));
        // Nothing half-written stays beside either.
        QCOMPARE(QDir(JournalWriter::keptFolderBeside(path)).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(run).entryList(QDir::Files), QStringList());
    }

    // The folder beside the journal is treated as the data folder is: a link there is never
    // followed, nor is a folder others may write used (the spare place takes the events, and
    // nothing is read from there); one that others may only list is made the user's alone.
    void theWaitingFolderIsTheUsersAlone_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::newRow("a link to a folder elsewhere") << "link";
        QTest::newRow("a folder anyone may write") << "0777";
        QTest::newRow("a folder others may list") << "0755";
    }

    void theWaitingFolderIsTheUsersAlone()
    {
        QFETCH(QString, standing);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString waitingFolder = JournalWriter::keptFolderBeside(path);
        const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        if (standing == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, waitingFolder));
            // Events planted where the link leads are not taken in.
            QVERIFY(writeKept(JournalWriter::keptFile(elsewhere, path), keptBytes(path, { stretch(0, "Planted") })));
        } else {
            QVERIFY(QDir().mkpath(waitingFolder));
            QVERIFY(::chmod(QFile::encodeName(waitingFolder).constData(), mode_t(standing.toInt(nullptr, 8))) == 0);
            if (standing == QLatin1String("0777"))
                // Events planted there by another user are not taken in.
                QVERIFY(writeKept(
                    JournalWriter::keptFile(waitingFolder, path), keptBytes(path, { stretch(0, "Planted") })));
        }
        const QList<ActivityEvent> waiting { stretch(0, QStringLiteral("A")), stretch(5, QStringLiteral("B")) };
        keepAtAQuit(path, run, waiting);
        struct stat info { };
        QVERIFY(::lstat(QFile::encodeName(waitingFolder).constData(), &info) == 0);
        if (standing == QLatin1String("link")) {
            QVERIFY(S_ISLNK(info.st_mode)); // left as it stands
            QCOMPARE(QDir(elsewhere).entryList(QDir::Files),
                QStringList { QFileInfo(JournalWriter::keptFile(elsewhere, path)).fileName() });
            QVERIFY(QFile::exists(JournalWriter::keptFile(run, path)));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not looked for in .*symbolic link")));
        } else if (standing == QLatin1String("0777")) {
            QCOMPARE(info.st_mode & 0777, mode_t(0777)); // left as it stands, for the user to look into
            QVERIFY(QFile::exists(JournalWriter::keptFile(run, path)));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("not looked for in .*writable by others")));
        } else {
            QCOMPARE(info.st_mode & 0777, mode_t(0700));
            QVERIFY(QFile::exists(JournalWriter::keptFile(waitingFolder, path)));
        }
        JournalWriter next;
        next.keepIn(path, { run });
        QCOMPARE(next.takeIn(kAt.addSecs(30)), waiting);
    }

    // A kept file whose events were stored but that cannot be removed (a read-only folder, an
    // immutable file) is remembered and never taken in again; a deletion of everything says which
    // file it could not remove, and that file is not taken in either.
    void aKeptFileThatCannotBeRemovedIsTakenInOnce()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString kept = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        QSettings memory(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        const QList<ActivityEvent> waiting { stretch(0, QStringLiteral("A")), stretch(5, QStringLiteral("B")) };
        QVERIFY(writeKept(kept, keptBytes(path, waiting)));
        Unremovable stays(kept);
        if (!stays.made())
            QSKIP("no way to make a file unremovable here");
        auto store = EventStore::open(path);
        for (int start = 0; start < 3; ++start) {
            JournalWriter writer;
            writer.keepIn(path, {}, &memory);
            // Each start says again that it cannot be removed.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be removed")));
            writer.takeIn(kAt.addSecs(30));
            writer.retry(&store, kAt.addSecs(30));
        }
        QCOMPARE(storedApps(store), waiting);
        QVERIFY(QFile::exists(kept));

        // Once it can be removed, the next start removes it and forgets it.
        stays.undo();
        {
            JournalWriter writer;
            writer.keepIn(path, {}, &memory);
            QVERIFY(writer.takeIn(kAt.addSecs(30)).isEmpty());
        }
        QVERIFY(!QFile::exists(kept));
        QVERIFY(memory.value(QStringLiteral("keptFilesTaken")).toStringList().isEmpty());

        // A deletion of everything names the file it could not remove.
        const QList<ActivityEvent> later { stretch(60, QStringLiteral("C")) };
        QVERIFY(writeKept(kept, keptBytes(path, later)));
        Unremovable again(kept);
        QVERIFY(again.made());
        JournalWriter writer;
        writer.keepIn(path, {}, &memory);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be removed")));
        QCOMPARE(writer.discard(), QStringList { kept });
        JournalWriter next;
        next.keepIn(path, {}, &memory);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be removed")));
        QVERIFY(next.takeIn(kAt.addSecs(90)).isEmpty());
    }

    // A kept file holding more events than ever wait (none this program wrote) gives its newest,
    // and the log calls the rest a cut, not a refusal; repeats, in one file or across both
    // places, are taken once, while different events of the same start each are.
    void moreThanEverWaitsIsACut()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        QList<ActivityEvent> many;
        const qsizetype count = JournalWriter::waitingLimit + 500;
        for (qsizetype i = 0; i < count; ++i) {
            // All share one start, as a burst of notes does; they differ by their end and text.
            ActivityEvent note { kAt, kAt.addMSecs(i), ActivityEvent::Kind::note, {}, {},
                QStringLiteral("note %1").arg(i), {}, {} };
            many.append(note);
        }
        QVERIFY(writeKept(JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path), keptBytes(path, many)));
        const QList<ActivityEvent> repeated { many.last(), many.last(), stretch(0, QStringLiteral("A")) };
        QVERIFY(writeKept(JournalWriter::keptFile(run, path), keptBytes(path, repeated)));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("could have recorded")));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("are more than ever wait for the journal: the 500 oldest are cut")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("more events were kept than ever wait")));
        JournalWriter writer;
        writer.keepIn(path, { run });
        const QList<ActivityEvent> taken = writer.takeIn(kAt.addSecs(3600));
        QCOMPARE(taken.size(), JournalWriter::waitingLimit);
        QCOMPARE(std::count(taken.begin(), taken.end(), many.last()), 1);
        QCOMPARE(std::count(taken.begin(), taken.end(), stretch(0, QStringLiteral("A"))), 1);
    }

    // What is being merged is on its way into the journal, not waiting: with the most a run keeps
    // aside being merged, the switches that arrive meanwhile are all kept. Past the limit with
    // nothing being merged, the oldest that wait go, and the log says how many and of when.
    void aMergeAtTheLimitKeepsWhatArrives_data()
    {
        QTest::addColumn<bool>("merging");
        QTest::newRow("during a merge") << true;
        QTest::newRow("with nothing being merged") << false;
    }

    void aMergeAtTheLimitKeepsWhatArrives()
    {
        QFETCH(bool, merging);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        QList<ActivityEvent> kept;
        for (qsizetype i = 0; i < JournalWriter::waitingLimit; ++i)
            kept.append(stretch(int(5 * i), QStringLiteral("App%1").arg(i % 7)));
        QVERIFY(writeKept(JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path), keptBytes(path, kept)));
        const QDateTime now = kAt.addSecs(5 * JournalWriter::waitingLimit);
        JournalWriter writer;
        writer.keepIn(path, {});
        QCOMPARE(writer.takeIn(now).size(), JournalWriter::waitingLimit);
        if (merging)
            QCOMPARE(writer.beginMerge().size(), JournalWriter::waitingLimit);
        QList<ActivityEvent> arrived;
        for (int i = 0; i < 20; ++i)
            arrived.append(stretch(int(5 * JournalWriter::waitingLimit) + 5 * i, QStringLiteral("New%1").arg(i % 2)));
        if (merging) {
            QTest::failOnWarning(QRegularExpression(QStringLiteral("dropping")));
        } else {
            for (int i = 0; i < 20; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                    QRegularExpression(
                        QStringLiteral(
                            "^more events wait for the journal than are ever kept: dropping the 1 oldest, of ")
                        + QRegularExpression::escape(EventStore::storedDate(kept.at(i).start) + QStringLiteral(" - ")
                            + EventStore::storedDate(kept.at(i).end))
                        + QStringLiteral("$")));
        }
        for (const ActivityEvent& event : std::as_const(arrived))
            writer.write(nullptr, { event }, now);
        if (merging) {
            QCOMPARE(writer.waiting().size(), JournalWriter::waitingLimit + arrived.size());
            writer.endMerge(nullptr, nullptr, now);
            QCOMPARE(writer.waiting(), arrived);
        } else {
            QCOMPARE(writer.waiting(), kept.sliced(arrived.size()) + arrived);
        }
    }

    // On a full disk the minute's kept file settles in the place that took it, said once: the
    // file removed from beside the journal makes room there, which must not draw the next
    // minute's back (and the one after it away again, with a warning each time).
    void onAFullDiskTheMinutesKeepingStaysInOnePlace()
    {
        QTemporaryDir folder;
        const QString disk = folder.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        SmallDisk small(disk);
        if (!small.made())
            QSKIP("mounting a small file system needs the right to mount");
        const QString path = QDir(disk).filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString beside = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        const QString spare = JournalWriter::keptFile(run, path);
        JournalWriter writer;
        writer.keepIn(path, { run });
        writer.write(nullptr, { stretch(0, QStringLiteral("A")) }, kAt);
        const auto keepAt = [&writer](int second) {
            writer.keepAsideNow({ { kAt.addSecs(5), kAt.addSecs(second), ActivityEvent::Kind::app, QStringLiteral("B"),
                QStringLiteral("B"), {}, {}, {} } });
        };
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("kept in ") + QRegularExpression::escape(beside) + " every minute"));
        keepAt(60);
        QVERIFY(QFile::exists(beside));
        small.fill();
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("kept in ") + QRegularExpression::escape(spare) + " every minute"));
        keepAt(120);
        QVERIFY(QFile::exists(spare));
        QVERIFY(!QFile::exists(beside));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("every minute")));
        for (int minute = 3; minute <= 5; ++minute) {
            keepAt(60 * minute);
            QVERIFY2(
                QFile::exists(spare) && !QFile::exists(beside), qPrintable(QStringLiteral("minute %1").arg(minute)));
        }
        // What the last minute kept is what a start after a crash takes in.
        JournalWriter next;
        next.keepIn(path, { run });
        const QList<ActivityEvent> taken = next.takeIn(kAt.addSecs(600));
        QCOMPARE(taken.size(), 2);
        QCOMPARE(taken.last().end, kAt.addSecs(300));
    }
};

TALLYDAY_TEST(JournalWriterTest)
#include "JournalWriterTest.moc"
