#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "core/JournalReader.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::systemTimeZone()).toUTC();
}

ActivityEvent app(const QDateTime& start, int seconds, const QString& name)
{
    return { start, start.addSecs(seconds), ActivityEvent::Kind::app, name, name, {}, {}, {} };
}

ActivityEvent meeting(const QDateTime& start, int seconds, const QString& title)
{
    return { start, start.addSecs(seconds), ActivityEvent::Kind::calendar, {}, {}, title, {}, {} };
}

QStringList titles(const QList<ActivityEvent>& events)
{
    QStringList list;
    for (const ActivityEvent& event : events)
        list.append(event.appName.value_or(event.title.value_or(QString())));
    return list;
}

// Sources over a fixed "today" (4 March) and a calendar answering from a fixed list, as the
// calendar does: every meeting that overlaps the range asked.
JournalSources sources(QList<ActivityEvent> calendar)
{
    JournalSources sources;
    sources.clock = [] { return at(4, 18); };
    sources.today = [] { return at(4, 0); };
    sources.todaySoFar = [] { return QList<QList<ActivityEvent>> { { app(at(4, 9), 60, QStringLiteral("오늘")) } }; };
    sources.meetings = [calendar](QDateTime from, QDateTime to) -> QCoro::Task<QList<ActivityEvent>> {
        QList<ActivityEvent> found;
        for (const ActivityEvent& event : calendar)
            if (event.start < to && event.end > from)
                found.append(event);
        co_return found;
    };
    return sources;
}

} // namespace

// Holds what awaits it until the test opens it.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

class JournalReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each asked day gets its own stored rows and every meeting overlapping it, in the order asked;
    // the recorded day comes from memory. The days handed to a use one by one are the same, a
    // journal in a file handing them over on worker threads.
    void daysGetTheirRowsAndMeetings_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QList<QStringList>>("expected");
        for (const bool inFile : { false, true }) {
            const char* where = inFile ? "file" : "memory";
            QTest::addRow("%s: one past day", where)
                << inFile << QList<int> { 2 } << QList<QStringList> { { "이틀 전", "아침 회의", "밤샘 배포" } };
            QTest::addRow("%s: a meeting over midnight counts in both days", where)
                << inFile << QList<int> { 3, 2 }
                << QList<QStringList> { { "어제", "밤샘 배포" }, { "이틀 전", "아침 회의", "밤샘 배포" } };
            QTest::addRow("%s: today among past days", where)
                << inFile << QList<int> { 1, 4, 3 } << QList<QStringList> { {}, { "오늘" }, { "어제", "밤샘 배포" } };
        }
    }

    void daysGetTheirRowsAndMeetings()
    {
        QFETCH(bool, inFile);
        QFETCH(QList<int>, days);
        QFETCH(QList<QStringList>, expected);
        EventStore store = inFile ? EventStore::open(m_dir.filePath(QStringLiteral("days%1.sqlite").arg(++m_files)))
                                  : EventStore::inMemory();
        store.append({ app(at(2, 10), 60, QStringLiteral("이틀 전")), app(at(3, 10), 60, QStringLiteral("어제")) });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(store, settings,
            sources({ meeting(at(2, 9), 1800, QStringLiteral("아침 회의")),
                meeting(at(2, 23), 7200, QStringLiteral("밤샘 배포")) }));
        QCOMPARE(reader.readsInBackground(), inFile);
        QList<QDateTime> asked;
        for (int day : days)
            asked.append(at(day, 12));
        const QList<DayRead> read = QCoro::waitFor(reader.events(asked));
        QList<QStringList> got;
        for (const DayRead& day : read) {
            QVERIFY(!day.failure);
            got.append(titles(day.events));
        }
        QCOMPARE(got, expected);

        QMutex mutex;
        QList<QStringList> used(days.size());
        QList<bool> onWorker(days.size(), !inFile);
        const auto failure
            = QCoro::waitFor(reader.useEvents(asked, [&](qsizetype index, const QList<ActivityEvent>& events) {
                  const QMutexLocker locker(&mutex);
                  used[index] = titles(events);
                  onWorker[index] = QThread::currentThread() != qApp->thread();
              }));
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(used, expected);
        QCOMPARE(onWorker, QList<bool>(days.size(), inFile));
    }

    // A journal in a file is read on a worker over a connection of its own: the caller gets the
    // task back while the read is held (here the calendar's part, at a gate the test opens), and
    // it then answers the stored rows.
    void aFileJournalIsReadOffTheCallingThread()
    {
        EventStore store = EventStore::open(m_dir.filePath(QStringLiteral("journal.sqlite")));
        QList<ActivityEvent> many;
        for (int i = 0; i < 2000; ++i)
            many.append(app(at(2, 8).addSecs(5 * i), 5, QStringLiteral("앱%1").arg(i % 7)));
        store.append(many);
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalSources held = sources({});
        Gate gate;
        held.meetings = [&gate](QDateTime, QDateTime) -> QCoro::Task<QList<ActivityEvent>> {
            co_await qCoro(&gate, &Gate::opened);
            co_return QList<ActivityEvent> {};
        };
        JournalReader reader(store, settings, std::move(held));
        QVERIFY(reader.readsInBackground());
        auto reading = reader.events(at(2, 12));
        QVERIFY(!reading.isReady());
        QTimer::singleShot(0, &gate, &Gate::opened);
        const QList<ActivityEvent> events = QCoro::waitFor(reading).events;
        QCOMPARE(events, store.events(at(2, 12)));
        QCOMPARE(events.size(), 2000);
    }

    // A quit closes the journal while a page still reads it on a worker, statement after
    // statement: the read is ended, and the journal stands alone, without its log and shared
    // memory beside it.
    void aJournalClosedWhileItIsReadStandsAlone()
    {
        const QString path = m_dir.filePath(QStringLiteral("closing.sqlite"));
        EventStore store = EventStore::open(path);
        store.append({ app(at(2, 10), 60, QStringLiteral("이틀 전")) });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(store, settings, sources({}));
        std::atomic<bool> reading = false;
        std::atomic<bool> stop = false;
        auto read = reader.readStore([&reading, &stop](const EventStore& own) {
            reading = true;
            while (!stop) {
                own.db().read([](QSqlDatabase& db) {
                    DatabaseQueue::run(db,
                        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                                       "200000) SELECT count(*) FROM c"));
                });
            }
        });
        const auto ended = qScopeGuard([&] {
            stop = true;
            if (!read.isReady())
                QCoro::waitFor(read);
        });
        QTRY_VERIFY(reading.load());
        QVERIFY(QFile::exists(path + QStringLiteral("-wal")));

        store.db().close();
        for (const QString& beside : { QStringLiteral("-wal"), QStringLiteral("-shm") })
            QVERIFY2(!QFile::exists(path + beside), qPrintable(beside + QStringLiteral(" is left")));
        const std::optional<QString> failure = QCoro::waitFor(read);
        QVERIFY(failure.has_value()); // ended, not finished
    }

    // A reader gone before its read comes back answers nothing rather than touching freed memory.
    void aReaderGoneMeanwhileAnswersNothing()
    {
        EventStore store = EventStore::open(m_dir.filePath(QStringLiteral("gone.sqlite")));
        store.append({ app(at(2, 10), 60, QStringLiteral("이틀 전")) });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The calendar answers from the event loop, as a calendar read on a worker does: the read
        // cannot come back before the reader is gone, however fast the worker reads the rows.
        JournalSources fromTheLoop = sources({});
        fromTheLoop.meetings = [](QDateTime, QDateTime) -> QCoro::Task<QList<ActivityEvent>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return {};
        };
        auto reader = std::make_unique<JournalReader>(store, settings, fromTheLoop);
        auto reading = reader->events(QList<QDateTime> { at(2, 12) });
        reader.reset();
        QCOMPARE(QCoro::waitFor(reading), QList<DayRead>());
    }

    // A day whose stored rows cannot be read is told apart from an empty day: every way of reading
    // it says why, and a use never hears of it as a day without events. Its meetings still come.
    void aDayThatCannotBeReadSaysWhy_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("memory: the events' table gone") << false << "table"
                                                        << "기록 파일에서 오류가 났습니다";
        QTest::newRow("file: the events' table gone") << true << "table"
                                                      << "기록 파일에서 오류가 났습니다";
        QTest::newRow("file: not a database any more") << true << "header"
                                                       << "기록 파일 형식이 아닌 파일입니다";
        QTest::newRow("file: another program holds the lock") << true << "lock"
                                                              << "다른 프로그램이 기록 파일을 잠그고";
    }

    void aDayThatCannotBeReadSaysWhy()
    {
        QFETCH(bool, inFile);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("damaged%1.sqlite").arg(++m_files));
        std::optional<EventStore> store;
        if (inFile && damage != QLatin1String("table")) {
            // The journal at rest in its rollback journal, as the program leaves it (a write-ahead
            // log would still hold its first page), read through a handle of its own.
            EventStore::open(path).append({ app(at(2, 10), 60, QStringLiteral("이틀 전")) });
            store = EventStore::openForReading(path);
        } else {
            store = inFile ? EventStore::open(path) : EventStore::inMemory();
            store->append({ app(at(2, 10), 60, QStringLiteral("이틀 전")) });
        }
        std::shared_ptr<DatabaseQueue> locker;
        if (damage == QLatin1String("table")) {
            store->db().write(
                [](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TABLE \"activity_event\"")); });
        } else if (damage == QLatin1String("header")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(100, 'x'));
        } else if (damage == QLatin1String("lock")) {
            // Another program began writing it: readers cannot get in at all.
            locker = DatabaseQueue::open(path);
            locker->read([](QSqlDatabase& db) {
                DatabaseQueue::run(db, QStringLiteral("BEGIN EXCLUSIVE"));
                DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"activity_event\""));
            });
        }
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(*store, settings, sources({ meeting(at(2, 9), 1800, QStringLiteral("아침 회의")) }));

        const QList<DayRead> read = QCoro::waitFor(reader.events(QList<QDateTime> { at(2, 12), at(4, 12) }));
        QCOMPARE(read.size(), 2);
        QVERIFY2(read[0].failure && read[0].failure->contains(reason), qPrintable(read[0].failure.value_or("none")));
        QCOMPARE(titles(read[0].events), QStringList { "아침 회의" });
        QCOMPARE(read[1], (DayRead { { app(at(4, 9), 60, QStringLiteral("오늘")) }, std::nullopt }));

        QList<qsizetype> used;
        QMutex mutex;
        const auto failure = QCoro::waitFor(
            reader.useEvents({ at(4, 12), at(2, 12) }, [&](qsizetype index, const QList<ActivityEvent>&) {
                const QMutexLocker lock(&mutex);
                used.append(index);
            }));
        QVERIFY(failure && failure->contains(reason));
        QCOMPARE(used, QList<qsizetype> { 0 });

        const auto storeFailure = QCoro::waitFor(reader.readStore(
            [](const EventStore& store) { store.count(ActivityEvent::Kind::app, at(2, 0), at(3, 0)); }));
        QVERIFY(storeFailure && storeFailure->contains(reason));
        if (locker)
            locker->read([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("ROLLBACK")); });
    }

    // One row whose times cannot be read is left out; the rest of its day is read.
    void aDamagedRowLeavesTheRestOfItsDay_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("memory") << false;
        QTest::newRow("file") << true;
    }

    void aDamagedRowLeavesTheRestOfItsDay()
    {
        QFETCH(bool, inFile);
        EventStore store = inFile ? EventStore::open(m_dir.filePath(QStringLiteral("row%1.sqlite").arg(++m_files)))
                                  : EventStore::inMemory();
        store.append({ app(at(2, 9), 60, QStringLiteral("앞")), app(at(2, 10), 60, QStringLiteral("망가진 줄")),
            app(at(2, 11), 60, QStringLiteral("뒤")) });
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("UPDATE \"activity_event\" SET \"end\" = 'garbage' WHERE \"appName\" = '망가진 줄'"));
        });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(store, settings, sources({}));
        const DayRead read = QCoro::waitFor(reader.events(at(2, 12)));
        QCOMPARE(read.failure, std::nullopt);
        QCOMPARE(titles(read.events), (QStringList { "앞", "뒤" }));
    }

private:
    ZoneGuard m_zone { "Asia/Seoul" };
    QTemporaryDir m_dir;
    int m_files = 0;
};

TALLYDAY_TEST(JournalReaderTest)
#include "JournalReaderTest.moc"
