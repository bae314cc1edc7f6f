/*
 * Drives the capture controller through a Rig whose wall clock and elapsed-time counter are plain
 * fields the test moves, with a fake front window, a fake idle monitor, a settings file and a
 * temporary folder holding the agent inbox. Each tick sets the clock, adds real milliseconds and
 * asks Capture to sample once. The cases step the wall clock against real time, start far ahead of
 * the stored notes, open a database carrying an unknown migration, store a row of an unknown kind,
 * and put pipes, links, folders and malformed files where the inbox and the kept file are read.
 */
#include "FakeCaptureEnvironment.h"
#include "TestRegistry.h"

#include "PlatformFakes.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

// The capture controller against a clock that is set while it runs, a database a newer version
// wrote, and odd things under the agent inbox's name.
namespace {

// The times built below and the process time zone set in initTestCase both use this zone, so the
// day Capture works out matches the days written here.
const QTimeZone kSeoul("Asia/Seoul");

// seoul(9, 10, 0) is 10:00 in Seoul, which is 01:00 UTC on 9 March 2026.
QDateTime seoul(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s), kSeoul).toUTC();
}

// Every tick reports this same front window, so what is stored changes only with the clock and the
// inbox.
const FrontWindowSample kCode { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
    QStringLiteral("main.cpp — tallyday"), 4242, false };

// One inbox line: a Stop event at the given instant in UTC ISO form, ending in a newline. Every
// line this builds has the same length, which the slice check in aLargeInboxIsTakenInSlices relies
// on.
QByteArray agentLine(const QDateTime& at)
{
    return R"({"agent":"claude","event":"Stop","at":")" + at.toUTC().toString(Qt::ISODate).toUtf8() + "\"}\n";
}

// Members are destroyed in reverse order, so capture goes first, while the fakes, settings and
// folder it was given still exist.
struct Rig {
    QTemporaryDir folder;
    QDateTime now;
    // Real time passed in milliseconds, kept apart from now so that a test can move the wall clock
    // back or ahead while this only grows.
    qint64 elapsed = 0;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<FakeFrontWindow> front = std::make_shared<FakeFrontWindow>();
    std::shared_ptr<FakeIdleMonitor> idle = std::make_shared<FakeIdleMonitor>();
    std::unique_ptr<Capture> capture;

    // The store defaults to a fresh in-memory one; a non-empty kept becomes the only kept folder,
    // which oddKeptFilesAreSetAside points at its run folder.
    explicit Rig(QDateTime start, std::optional<EventStore> store = EventStore::inMemory(), QString kept = {})
        : now(start)
    {
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The clock lambdas capture this and read now and elapsed at each call, so assigning those
        // fields moves time; a Rig must therefore stay where it was built.
        CaptureEnvironment environment = fakeCaptureEnvironment([this] { return now; }, settings.get(), folder.path());
        if (!kept.isEmpty())
            environment.keptFolders = { std::move(kept) };
        environment.elapsed = [this] { return elapsed; };
        environment.front = front;
        environment.idle = idle;
        capture = std::make_unique<Capture>(std::move(store), environment);
    }

    // The wall clock shows `at` after `real` milliseconds really passed.
    void tickAt(const QDateTime& at, qint64 real = 5000)
    {
        now = at;
        elapsed += real;
        front->front = kCode;
        capture->tick();
    }

    QString inbox() const { return folder.filePath(QStringLiteral("agent-inbox.jsonl")); }
    // The inbox name with .taking added; the inbox tests treat its absence as the take being over.
    QString taking() const { return inbox() + QStringLiteral(".taking"); }
};

// Counts rows in SQL directly, whatever their kind, without the store's readers; -1 if the query
// gives no row.
qint64 eventCount(EventStore& store)
{
    return store.db().read([](QSqlDatabase& db) {
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT COUNT(*) FROM activity_event"));
        return query.next() ? query.value(0).toLongLong() : -1;
    });
}

// A kind word not known here is read as a note, so such a row still counts rather than vanishing.
QList<ActivityEvent> allEvents(EventStore& store)
{
    return store.db().read([](QSqlDatabase& db) {
        QList<ActivityEvent> events;
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT start, \"end\", kind FROM activity_event"));
        while (query.next()) {
            ActivityEvent event;
            event.start = EventStore::parseStoredDate(query.value(0).toString());
            event.end = EventStore::parseStoredDate(query.value(1).toString());
            event.kind = ActivityEvent::kindFromWord(query.value(2).toString()).value_or(ActivityEvent::Kind::note);
            events.append(event);
        }
        return events;
    });
}

// An event as a quit keeps it aside, milliseconds and all.
QJsonObject keptJson(const ActivityEvent& event)
{
    // startMs and endMs add the exact epoch milliseconds; as doubles they stay exact, since such
    // values are far below 2^53.
    QJsonObject object = event.toJson();
    object.insert(QStringLiteral("startMs"), double(event.start.toMSecsSinceEpoch()));
    object.insert(QStringLiteral("endMs"), double(event.end.toMSecsSinceEpoch()));
    return object;
}

ActivityEvent stretch(
    const QDateTime& start, const QDateTime& end, ActivityEvent::Kind kind = ActivityEvent::Kind::window)
{
    // A Firefox window stretch by default; only the kind changes, as for the commit in the odd
    // kept file.
    return { start, end, kind, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
        QStringLiteral("설계 문서"), {}, {} };
}

QByteArray fingerprint(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QFileInfo info(path);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + ' '
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

class HostileInputTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    // Sets the process time zone to Seoul for every case until cleanupTestCase drops the guard.
    void initTestCase() { m_zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { m_zone.reset(); }

    // Wall-clock times of successive ticks five real seconds apart.
    void clockStepsStoreNoImpossibleStretch_data()
    {
        QTest::addColumn<QList<QDateTime>>("walls");
        // The third tick reads 09:00:10 after 10:00:05: the wall clock ran an hour back while five
        // seconds passed.
        QTest::newRow("set back an hour")
            << QList { seoul(9, 10, 0), seoul(9, 10, 0, 5), seoul(9, 9, 0, 10), seoul(9, 9, 0, 15) };
        QTest::newRow("a day ahead, then back") << QList { seoul(9, 10, 0), seoul(9, 10, 0, 5), seoul(10, 10, 0, 10),
            seoul(10, 10, 0, 15), seoul(9, 10, 0, 20), seoul(9, 10, 0, 25) };
        // Two minutes of wall time pass in five real seconds.
        QTest::newRow("two minutes ahead")
            << QList { seoul(9, 10, 0), seoul(9, 10, 0, 5), seoul(9, 10, 2, 10), seoul(9, 10, 2, 15) };
    }
    void clockStepsStoreNoImpossibleStretch()
    {
        QFETCH(QList<QDateTime>, walls);
        Rig rig(walls.first());
        rig.elapsed = 0;
        for (const QDateTime& wall : walls) {
            rig.tickAt(wall);
            QVERIFY(rig.capture->recordedTime() >= 0);
        }
        // Stopping comes before the store is read, so the checks see what the run stored by its
        // end.
        rig.capture->stop();
        // Real time the run lasted: four walls ticked five seconds apart give 5000 × 3 = 15000 ms,
        // and no stored event may span more than that or end before it starts.
        const qint64 realMs = 5000 * (walls.size() - 1);
        const auto stored = allEvents(*rig.capture->store());
        QVERIFY(!stored.isEmpty());
        for (const ActivityEvent& event : stored) {
            QVERIFY2(event.start <= event.end, qPrintable(event.start.toString(Qt::ISODate)));
            QVERIFY2(event.start.msecsTo(event.end) <= realMs, qPrintable(event.start.toString(Qt::ISODate)));
        }
    }

    // A store with a note every 12 hours for 40 days, the newest at 9 March 09:00.
    void purgeRunsOnlyOnABelievableClock_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("purged");
        QTest::newRow("the clock is right") << seoul(9, 10, 0) << true;
        QTest::newRow("40 days ahead at start") << seoul(9, 10, 0).addDays(40) << false;
    }
    void purgeRunsOnlyOnABelievableClock()
    {
        QFETCH(QDateTime, start);
        QFETCH(bool, purged);
        auto store = EventStore::inMemory();
        QList<ActivityEvent> notes;
        for (int i = 0; i < 80; ++i) {
            // Note i sits i × 12 hours before 9 March 09:00, so the oldest, i = 79, is 39.5 days
            // back.
            const QDateTime at = seoul(9, 9, 0).addSecs(-12 * 3600 * i);
            notes.append({ at, at, ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {}, {} });
        }
        store.append(notes);
        Rig rig(start, store);
        // With the clock right, the 60 notes up to 29.5 days back stay and the 20 from 30 days
        // back go; started 40 days ahead, all 80 stay.
        QCOMPARE(eventCount(store), purged ? 60 : 80);
    }

    void aDayChangeMadeBySettingTheClockPurgesNothing()
    {
        auto store = EventStore::inMemory();
        // 29 days old now, but 31 days old by the clock set two days ahead.
        const QDateTime old = seoul(9, 9, 0).addDays(-29);
        store.append({ { old, old, ActivityEvent::Kind::note, {}, {}, QStringLiteral("오래된 메모"), {}, {} },
            { seoul(9, 9, 0), seoul(9, 9, 0), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {}, {} } });
        Rig rig(seoul(9, 10, 0), store);
        rig.tickAt(seoul(9, 10, 0));
        rig.tickAt(seoul(11, 10, 0, 5)); // two days ahead after five seconds
        QCOMPARE(rig.capture->day(), seoul(11, 0, 0));
        QCOMPARE(eventCount(store), 3); // both notes, and the stretch closed at the last good sample
    }

    void aNewerDatabaseIsReadButNeverWritten()
    {
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("tallyday.sqlite"));
        {
            auto store = EventStore::open(path);
            store.append({ { seoul(9, 9, 0), seoul(9, 9, 0), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"),
                {}, {} } });
            // Recording a migration this build does not know, and adding a column, gives the file
            // the shape of one a newer version wrote.
            store.db().write([](QSqlDatabase& db) {
                DatabaseQueue::run(
                    db, QStringLiteral("INSERT INTO tallyday_migrations (identifier) VALUES ('v7-mood')"));
                DatabaseQueue::run(db, QStringLiteral("ALTER TABLE activity_event ADD COLUMN mood TEXT"));
            });
        }
        // Taken before the rig opens the file, to show at the end that neither its contents nor
        // its modification time changed.
        const QByteArray before = fingerprint(path);
        QTest::qWait(20); // a write would show in the modification time
        {
            Rig rig(seoul(9, 10, 0), EventStore::open(path));
            const QString error = rig.capture->lastError().value_or(QString());
            QVERIFY2(error.startsWith(QStringLiteral("기록을 저장하지 못했습니다: 더 새로운 버전이 만든 기록")),
                qPrintable(error));
            QVERIFY(error.contains(QStringLiteral("v7-mood")));
            QCOMPARE(rig.capture->todayEvents().size(), 1); // still read
            // Ticks, a note and a stop all try to write; none may reach the file, and the error
            // stays the same.
            rig.tickAt(seoul(9, 10, 0));
            rig.tickAt(seoul(9, 10, 0, 5));
            rig.capture->addNote(QStringLiteral("새 메모"));
            rig.capture->stop();
            QCOMPARE(rig.capture->lastError(), std::optional<QString>(error));
            QCOMPARE(rig.capture->todayEvents().size(), 3); // kept for the day on screen
            // The writes a user can start directly, deleting everything and saving a daily log,
            // are refused with StoreError.
            QVERIFY_THROWS_EXCEPTION(StoreError, rig.capture->store()->deleteAll());
            QVERIFY_THROWS_EXCEPTION(
                StoreError, rig.capture->store()->save(DailyLog { QStringLiteral("2026-03-09"), {}, {} }));
        }
        QCOMPARE(fingerprint(path), before);
        // No other file, such as a journal beside the database, was created either.
        QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList { QStringLiteral("tallyday.sqlite") });
    }

    void aRowOfAnUnknownKindHidesOnlyItself()
    {
        auto store = EventStore::inMemory();
        store.append(
            { { seoul(9, 9, 0), seoul(9, 9, 0), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {}, {} } });
        store.db().write([](QSqlDatabase& db) {
            // A row written straight in SQL with kind mood, which the store does not know, between
            // the two notes.
            DatabaseQueue::run(db,
                QStringLiteral("INSERT INTO activity_event (start, \"end\", kind) VALUES (?, ?, 'mood')"),
                { EventStore::storedDate(seoul(9, 9, 30)), EventStore::storedDate(seoul(9, 9, 30)) });
        });
        store.append(
            { { seoul(9, 9, 45), seoul(9, 9, 45), ActivityEvent::Kind::note, {}, {}, QStringLiteral("또"), {}, {} } });
        // The store's reader leaves out only the unknown row, so both notes are read.
        QCOMPARE(store.events(seoul(9, 12, 0), kSeoul).size(), 2);
        Rig rig(seoul(9, 10, 0), store);
        QCOMPARE(rig.capture->todayEvents().size(), 2);
        QVERIFY(!rig.capture->lastError());
    }

    // What stands under the inbox's name: never opened unless a regular file, cleared away, and
    // the lines that follow are taken as usual.
    void oddInboxesAreClearedWithoutBlocking_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe as the inbox") << "fifo";
        QTest::newRow("link to /dev/zero as the inbox") << "zero";
        QTest::newRow("folder as the taken inbox") << "folder";
        QTest::newRow("folder with files as the taken inbox") << "full folder";
    }
    void oddInboxesAreClearedWithoutBlocking()
    {
        QFETCH(QString, kind);
        Rig rig(seoul(9, 10, 0));
        const QByteArray inbox = QFile::encodeName(rig.inbox());
        const QByteArray taking = QFile::encodeName(rig.taking());
        // The pipe and the link to an endless device sit at the inbox name; the folder cases sit
        // at the taking name, one empty and one with a folder inside.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(inbox.constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QCOMPARE(::symlink("/dev/zero", inbox.constData()), 0);
        else
            QVERIFY(QDir().mkpath(rig.taking() + (kind == QLatin1String("full folder") ? "/inner" : "")));

        // Capture warns when it finds something that is not a regular file; the warning is
        // declared expected so it does not fail the case.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("일반 파일이 아닌")));
        // A tick that opened the pipe would wait for a writer that never comes, and one that read
        // the link would read for ever: the tick returning at all is what shows it did neither.
        rig.tickAt(seoul(9, 10, 0));
        struct stat info { };
        // lstat fails only when nothing at all is at the taking name, not even a link.
        QVERIFY(::lstat(taking.constData(), &info) != 0); // cleared
        QVERIFY(rig.capture->todayEvents().isEmpty());

        QFile::remove(rig.inbox());
        writeLines(rig.inbox(), agentLine(seoul(9, 9, 30)));
        rig.tickAt(seoul(9, 10, 0, 5));
        QCOMPARE(rig.capture->store()->count(ActivityEvent::Kind::agent, seoul(9, 0, 0), seoul(10, 0, 0)), 1);
        QVERIFY(!QFile::exists(rig.taking()));
    }

    // A large inbox is taken a bounded slice per tick, whole lines only, and nothing twice.
    void aLargeInboxIsTakenInSlices()
    {
        Rig rig(seoul(9, 10, 0));
        QByteArray lines;
        int count = 0;
        // Lines of equal length fill just past three slices plus a thousand bytes, so taking whole
        // lines needs four ticks.
        while (lines.size() < 3 * AgentInbox::sliceSize + 1000) {
            lines += agentLine(seoul(9, 9, 0).addSecs(count));
            ++count;
        }
        writeLines(rig.inbox(), lines);
        qint64 stored = 0;
        int ticks = 0;
        while (QFile::exists(rig.taking()) || QFile::exists(rig.inbox())) {
            rig.tickAt(seoul(9, 10, 0).addSecs(5 * ticks));
            const qint64 now = rig.capture->store()->count(ActivityEvent::Kind::agent, seoul(9, 0, 0), seoul(10, 0, 0));
            QVERIFY(now > stored);
            // With every line the same length, events times line length is the bytes taken this
            // tick, which must fit in one slice.
            QVERIFY((now - stored) * agentLine(seoul(9, 9, 0)).size() <= AgentInbox::sliceSize);
            stored = now;
            QVERIFY(++ticks < 10);
        }
        QCOMPARE(ticks, 4);
        QCOMPARE(stored, count);
    }

    // What stands at the kept file's place is read only when it is a regular file of the user's
    // of a size a kept file can have, and of it only what this program could have kept aside by
    // now, at most as many events as ever wait; anything else is set aside under another name,
    // and the start never waits on it.
    void oddKeptFilesAreSetAside_data()
    {
        QTest::addColumn<QString>("kind");
        // takenIn is how many events the start should store from the kept file.
        QTest::addColumn<int>("takenIn");
        QTest::newRow("named pipe") << "fifo" << 0;
        QTest::newRow("link to a kept file of the user's") << "link" << 0;
        QTest::newRow("folder") << "folder" << 0;
        QTest::newRow("writable by others") << "shared" << 0;
        QTest::newRow("larger than a kept file can be") << "large" << 0;
        QTest::newRow("odd events beside a good one") << "odd" << 1;
        QTest::newRow("more events than ever wait") << "many" << int(JournalWriter::waitingLimit);
    }
    void oddKeptFilesAreSetAside()
    {
        QFETCH(QString, kind);
        QFETCH(int, takenIn);
        QTemporaryDir data;
        const QString path = data.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = data.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(run));
        const QString kept = JournalWriter::keptFile(run, path);
        const QByteArray name = QFile::encodeName(kept);
        const QDateTime now = seoul(9, 10, 0);
        // A kept file as keptJson writes events: the database's cleaned absolute path under
        // journal, and the events array.
        const auto writeTo = [&](const QString& to, const QList<ActivityEvent>& events) {
            QJsonArray array;
            for (const auto& event : events)
                array.append(keptJson(event));
            QFile file(to);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QJsonDocument(
                QJsonObject { { QStringLiteral("journal"), QDir::cleanPath(QFileInfo(path).absoluteFilePath()) },
                    { QStringLiteral("events"), array } })
                           .toJson(QJsonDocument::Compact));
        };
        const auto write = [&](const QList<ActivityEvent>& events) { writeTo(kept, events); };
        // Where a link at the kept place leads: a sound kept file of the user's, which only a link
        // followed would take in.
        const QString elsewhere = data.filePath(QStringLiteral("elsewhere.json"));
        const ActivityEvent good = stretch(seoul(9, 9, 50), seoul(9, 9, 55));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            writeTo(elsewhere, { good });
            // Owner-only permissions keep the target sound, so the link is the one thing wrong
            // here.
            QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner));
            QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(kept));
        } else if (kind == QLatin1String("shared")) {
            write({ good });
            QCOMPARE(::chmod(name.constData(), 0666), 0);
        } else if (kind == QLatin1String("large")) {
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(JournalWriter::keptFileLimit + 1));
        } else if (kind == QLatin1String("odd")) {
            const QDateTime far(QDate(9999, 1, 1), QTime(0, 0), QTimeZone::utc());
            const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
            ActivityEvent commit = stretch(seoul(9, 9, 0), seoul(9, 9, 0), ActivityEvent::Kind::commit);
            commit.externalID = QStringLiteral("git:abc");
            // Beside the good stretch: one ending before it starts, one in year 9999, one at the
            // epoch, and a commit with an external ID; only the good one is expected in the store.
            write({ good, stretch(seoul(9, 9, 55), seoul(9, 9, 50)), stretch(far, far.addSecs(60)),
                stretch(epoch, epoch.addSecs(3600)), commit });
        } else {
            QList<ActivityEvent> many;
            // Five more one-second stretches than waitingLimit, the last ending at now; only
            // waitingLimit of them may be stored.
            const qsizetype count = JournalWriter::waitingLimit + 5;
            for (qsizetype i = 0; i < count; ++i)
                many.append(stretch(now.addSecs(-count + i), now.addSecs(-count + i + 1)));
            write(many);
        }

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the file is set aside as ")));
        // A real file store, with the run folder as the kept folder, so Capture looks for this
        // kept file when it starts.
        Rig rig(now, EventStore::open(path), run);
        // A start that opened the pipe would wait for a writer that never comes.
        rig.capture->start();
        rig.capture->stop();
        QCOMPARE(eventCount(*rig.capture->store()), takenIn);
        if (kind == QLatin1String("odd"))
            QCOMPARE(allEvents(*rig.capture->store()).value(0).start, good.start);
        struct stat info { };
        QVERIFY(::lstat(name.constData(), &info) != 0); // gone from the kept place
        // System entries are listed too, so a pipe left behind would count; exactly one entry must
        // remain, named after the kept file with .set-aside- and more after it.
        const QStringList left = QDir(run).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(QFileInfo(kept).fileName() + QStringLiteral(".set-aside-")),
            qPrintable(left.first()));
        if (kind == QLatin1String("link"))
            QVERIFY(QFileInfo(elsewhere).isFile()); // where it led is left as it was
    }

private:
    static void writeLines(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TALLYDAY_TEST(HostileInputTest)
#include "HostileInputTest.moc"
