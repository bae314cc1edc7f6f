/*
 * Exercises EventStore end to end: appending and deduplicating events, reading one zone-local day,
 * purging, counting, saving daily logs and weekly reports, migrating an old schema, exporting JSON
 * whole and in pages, and turning SQLite failures into StoreError. Most slots use an in-memory
 * store; those about the file itself (query plans, durability after a kill, permissions,
 * concurrent workers, failure causes) open one inside a QTemporaryDir. Raw SQL through store.db()
 * read and write plants rows, triggers and statistics that the public API cannot produce. The
 * helpers in the anonymous namespace build the events, logs and row counts the slots share.
 */
#include "FileSizeLimit.h"
#include "ForeignLock.h"
#include "ReaderBeside.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "core/EventStore.h"
#include "core/JournalDeletion.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoroTask>

#include <atomic>
#include <thread>

#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds a UTC instant so expected values never depend on the machine's zone.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Every event comes from the same browser with the same default title; only times, kind, external
// id and title vary between calls.
ActivityEvent makeEvent(const QDateTime& start, const QDateTime& end,
    ActivityEvent::Kind kind = ActivityEvent::Kind::window, std::optional<QString> externalID = std::nullopt,
    std::optional<QString> title = QStringLiteral("창"))
{
    ActivityEvent e;
    e.start = start;
    e.end = end;
    e.kind = kind;
    e.appBundleID = QStringLiteral("org.mozilla.firefox");
    e.appName = QStringLiteral("Firefox");
    e.title = title;
    e.externalID = externalID;
    return e;
}

// The first item keeps a fixed UUID so the export test can look for it; the second gets a fresh
// one on each call.
DailyLog sampleLog(const QString& day, std::optional<QDateTime> confirmed = std::nullopt)
{
    return { day,
        { { QUuid(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}")), QStringLiteral("로그인 화면 수정"),
              ItemStatus::done },
            { QUuid::createUuid(), QStringLiteral("배포 대기"), ItemStatus::issue } },
        confirmed };
}

// Counts through the store's own read path; the table name is pasted into the SQL, so only fixed
// names from these tests are passed.
int rowCount(EventStore& store, const QString& table)
{
    return store.db().read([&](QSqlDatabase& db) {
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
        query.next();
        return query.value(0).toInt();
    });
}

} // namespace

class EventStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the expected length of that local day: 24 hours, or 23 and 25 on the days
    // Berlin's clocks change.
    void dayBoundaries_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hours");
        QTest::newRow("Seoul") << QByteArray("Asia/Seoul") << QDate(2026, 3, 9) << 24;
        QTest::newRow("Berlin spring forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << 23;
        QTest::newRow("Berlin fall back") << QByteArray("Europe/Berlin") << QDate(2026, 10, 25) << 25;
    }

    // An event at local midnight belongs to that day, one at the next midnight does not, and a
    // stretch over midnight belongs only to the day it started, also on 23- and 25-hour days.
    void dayBoundaries()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(int, hours);
        const QTimeZone tz(zone);
        const QDateTime midnight = day.startOfDay(tz);
        const QDateTime next = day.addDays(1).startOfDay(tz);
        // Checks the data row first, so a zone database that disagrees fails here rather than
        // inside the store.
        QCOMPARE(midnight.secsTo(next), hours * 3600);

        auto store = EventStore::inMemory();
        // Four events around both midnights: one starting a millisecond before the first, one at
        // it, one a second before the next midnight running past it, and one at the next midnight.
        store.append({
            makeEvent(midnight.addMSecs(-1), midnight.addSecs(600), ActivityEvent::Kind::window, std::nullopt,
                QStringLiteral("전날")),
            makeEvent(midnight, midnight.addSecs(5), ActivityEvent::Kind::window, std::nullopt, QStringLiteral("자정")),
            makeEvent(next.addSecs(-1), next.addSecs(3600), ActivityEvent::Kind::window, std::nullopt,
                QStringLiteral("마지막")),
            makeEvent(next, next.addSecs(5), ActivityEvent::Kind::window, std::nullopt, QStringLiteral("다음 날")),
        });
        // Asks with an instant halfway through the day (hours times 1800 s, e.g. 12 h on a 24-hour
        // day, 11.5 h on a 23-hour one), so the day is chosen by the zone rather than by passing a
        // midnight.
        const auto events = store.events(midnight.addSecs(hours * 1800), tz);
        QStringList titles;
        for (const auto& e : events)
            titles.append(*e.title);
        // Only the two starting in the half-open span from midnight to the next midnight are
        // returned, in start order.
        QCOMPARE(titles, (QStringList { QStringLiteral("자정"), QStringLiteral("마지막") }));

        // The store's day follows the zone it is asked in, not the machine's.
        ZoneGuard guard("UTC");
        // Midnight itself is also an instant of that local day, so the same two events come back.
        QCOMPARE(store.events(midnight, tz).size(), 2);
    }

    void duplicatesByExternalIdOnly()
    {
        auto store = EventStore::inMemory();
        const auto at = utc(2026, 3, 9, 1);
        const auto commit
            = makeEvent(at, at, ActivityEvent::Kind::commit, QStringLiteral("git:abc"), QStringLiteral("첫 커밋"));
        auto changed = commit;
        changed.title = QStringLiteral("다른 제목");
        // The two identical windows carry no external id, so both are kept; duplicates are judged
        // by external id alone.
        store.append({ commit, makeEvent(at, at.addSecs(5)), makeEvent(at, at.addSecs(5)) });
        // changed shares the commit's external id, so it is dropped although its title differs,
        // while the note is new.
        store.append({ changed, makeEvent(at.addSecs(9), at.addSecs(9), ActivityEvent::Kind::note) });
        const auto events = store.events(at, QTimeZone::utc());
        // The commit, the two windows and the note make 4.
        QCOMPARE(events.size(), 4);
        // The one-second window starting at the commit's instant holds exactly one commit, the
        // first to arrive.
        QCOMPARE(store.count(ActivityEvent::Kind::commit, at, at.addSecs(1)), 1);
        for (const auto& e : events)
            if (e.kind == ActivityEvent::Kind::commit)
                QCOMPARE(e, commit); // the first arrival stays
    }

    // The minute's keeping and a take-in look for each event's stretch by its start. On a journal
    // of many recorded rows (none with an external id), with and without the planner's statistics,
    // every lookup goes through the start index: the unique index on externalID would walk every
    // row that has none.
    void stretchLookupsSearchTheStartIndex_data()
    {
        QTest::addColumn<bool>("analyzed");
        QTest::newRow("as the program leaves it") << false;
        QTest::newRow("after ANALYZE") << true;
    }

    void stretchLookupsSearchTheStartIndex()
    {
        QFETCH(bool, analyzed);
        QTemporaryDir folder;
        auto store = EventStore::open(folder.filePath(QStringLiteral("tallyday.sqlite")));
        QList<ActivityEvent> events;
        const auto at = utc(2026, 3, 9, 1);
        // 20000 windows without an external id and 200 commits with one, so rows lacking an id far
        // outnumber the rest.
        for (int i = 0; i < 20000; ++i)
            events.append(makeEvent(at.addSecs(5 * i), at.addSecs(5 * i + 5)));
        for (int i = 0; i < 200; ++i)
            events.append(makeEvent(at.addSecs(i), at.addSecs(i), ActivityEvent::Kind::commit,
                QStringLiteral("git:%1").arg(i), QStringLiteral("커밋")));
        store.append(events);
        // ANALYZE fills SQLite's statistics tables, which the planner then consults when choosing
        // an index.
        if (analyzed)
            store.db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("ANALYZE")); });
        for (const QString& statement : EventStore::stretchLookups()) {
            const QStringList plan = store.db().read([&](QSqlDatabase& db) {
                QSqlQuery query(db);
                QStringList steps;
                query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + statement);
                // Binds one stored date for each '?' in the statement text, so each lookup can be
                // planned whatever its parameter count.
                for (qsizetype i = statement.count(QLatin1Char('?')); i > 0; --i)
                    query.addBindValue(EventStore::storedDate(at));
                // A failing prepare or exec becomes a plan step of its own, so the failure text is
                // shown in the message below.
                if (!query.exec())
                    steps.append(QStringLiteral("failed: ") + query.lastError().text());
                while (query.next())
                    steps.append(query.value(3).toString());
                return steps;
            });
            const QString shown = statement + QStringLiteral("\n") + plan.join(QLatin1Char('\n'));
            // The leading space matches the table name as a word after SCAN or SEARCH.
            const auto onTheTable
                = [](const QString& step) { return step.contains(QStringLiteral(" activity_event")); };
            // Requiring at least one step on the table keeps a plan with no such step from passing
            // without checking anything.
            QVERIFY2(std::any_of(plan.begin(), plan.end(), onTheTable), qPrintable(shown));
            for (const QString& step : plan)
                if (onTheTable(step))
                    QVERIFY2(step.contains(QStringLiteral("USING INDEX activity_event_on_start")), qPrintable(shown));
        }
    }

    void roundTripKeepsEveryField()
    {
        auto store = EventStore::inMemory();
        // Milliseconds on both ends (456 and 7) check that sub-second precision survives storing.
        ActivityEvent full = makeEvent(utc(2026, 3, 9, 1, 2, 3, 456), utc(2026, 3, 9, 1, 2, 8, 7),
            ActivityEvent::Kind::task, QStringLiteral("jira:ABC-1:2026-03-09"));
        // An empty project hint must come back present and empty, not absent.
        full.projectHint = QStringLiteral("");
        // Every optional field left empty, so reading must restore absence rather than empty text.
        ActivityEvent bare { utc(2026, 3, 9, 2), utc(2026, 3, 9, 2), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} };
        store.append({ full, bare });
        const auto events = store.events(utc(2026, 3, 9, 12), QTimeZone::utc());
        QCOMPARE(events, (QList<ActivityEvent> { full, bare }));
        QVERIFY(events.first().projectHint.has_value()); // empty text is not absent
    }

    void purgeKeepsEventEndingAtCutoff()
    {
        auto store = EventStore::inMemory();
        const auto cutoff = utc(2026, 3, 9, 12);
        // Three events ending 1 ms before, exactly at and 1 s after the cutoff.
        store.append({ makeEvent(cutoff.addSecs(-60), cutoff.addMSecs(-1)), makeEvent(cutoff.addSecs(-60), cutoff),
            makeEvent(cutoff.addSecs(-60), cutoff.addSecs(1)) });
        // Only events ending strictly before the cutoff go, so the one ending exactly at it stays.
        store.purge(cutoff);
        const auto left = store.events(cutoff, QTimeZone::utc());
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(0).end >= cutoff, true);
        QCOMPARE(left.at(1).end >= cutoff, true);
    }

    // The cut-off is believed up to one day after the newest stored event and no further: a
    // clock set ahead by more than that purges nothing.
    void purgeIfPlausibleMargin_data()
    {
        QTest::addColumn<qint64>("pastNewestSeconds");
        QTest::addColumn<bool>("purged");
        QTest::newRow("at the newest event") << qint64(0) << true;
        // The margin is inclusive: exactly 86400 s is still accepted, 86401 s is not.
        QTest::newRow("exactly a day later") << qint64(86400) << true;
        QTest::newRow("a second over a day") << qint64(86401) << false;
        QTest::newRow("two days later") << qint64(2 * 86400) << false;
        QTest::newRow("forty days later") << qint64(40 * 86400) << false;
    }

    void purgeIfPlausibleMargin()
    {
        QFETCH(qint64, pastNewestSeconds);
        QFETCH(bool, purged);
        auto store = EventStore::inMemory();
        const auto newest = utc(2026, 3, 9, 12);
        const auto old = newest.addDays(-40);
        store.append({ makeEvent(old, old.addSecs(60)), makeEvent(newest, newest.addSecs(60)) });
        // A refused purge must log a warning starting with these words; ignoreMessage also fails
        // the test if no such warning appears.
        if (!purged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^지울 기준")));
        // Offsets count from the newest event's start; the return value says whether a purge
        // happened.
        QCOMPARE(store.purgeIfPlausible(newest.addSecs(pastNewestSeconds)), purged);
        // Only the old event's day is read, so whether the newest event survives is not checked
        // here.
        QCOMPARE(store.events(old, QTimeZone::utc()).isEmpty(), purged);
    }

    void countIsHalfOpen()
    {
        auto store = EventStore::inMemory();
        const auto from = utc(2026, 3, 9, 9);
        const auto to = utc(2026, 3, 9, 10);
        store.append({ makeEvent(from, from, ActivityEvent::Kind::commit),
            makeEvent(to.addMSecs(-1), to, ActivityEvent::Kind::commit), makeEvent(to, to, ActivityEvent::Kind::commit),
            makeEvent(from, from, ActivityEvent::Kind::note) });
        // The commits at from and ending at to count; the one starting and ending exactly at to
        // falls outside the half-open span.
        QCOMPARE(store.count(ActivityEvent::Kind::commit, from, to), 2);
        QCOMPARE(store.count(ActivityEvent::Kind::note, from, to), 1);
        // A kind with no rows gives 0, not an error.
        QCOMPARE(store.count(ActivityEvent::Kind::file, from, to), 0);
    }

    void saveReplacesWholeLog()
    {
        auto store = EventStore::inMemory();
        const auto confirmed = sampleLog(QStringLiteral("2026-03-09"), utc(2026, 3, 9, 18, 5));
        store.save(confirmed);
        QCOMPARE(store.log(QStringLiteral("2026-03-09")), std::optional<DailyLog>(confirmed));

        DailyLog redrafted { QStringLiteral("2026-03-09"),
            { LogItem::make(QStringLiteral("새 줄"), ItemStatus::nextWeek) }, std::nullopt };
        // Saving the same day again replaces items and clears the confirmation instead of merging
        // with the old log.
        store.save(redrafted);
        QCOMPARE(store.log(QStringLiteral("2026-03-09")), std::optional<DailyLog>(redrafted));
        // One row per day, whatever the number of saves.
        QCOMPARE(rowCount(store, QStringLiteral("daily_log")), 1);
        QVERIFY(!store.log(QStringLiteral("2026-03-10")).has_value());
    }

    void logsRange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("through");
        QTest::addColumn<QStringList>("days");
        // The saved days include the 8th and 16th just outside this week, which must be left out.
        QTest::newRow("week") << "2026-03-09"
                              << "2026-03-15" << QStringList { "2026-03-09", "2026-03-11", "2026-03-15" };
        QTest::newRow("one day") << "2026-03-11"
                                 << "2026-03-11" << QStringList { "2026-03-11" };
        // A reversed range yields nothing rather than swapping its ends.
        QTest::newRow("reversed") << "2026-03-15"
                                  << "2026-03-09" << QStringList {};
        // Days come back in calendar order across the year's end.
        QTest::newRow("across year") << "2025-12-29"
                                     << "2026-01-04" << QStringList { "2025-12-31", "2026-01-01" };
    }

    void logsRange()
    {
        QFETCH(QString, from);
        QFETCH(QString, through);
        QFETCH(QStringList, days);
        auto store = EventStore::inMemory();
        // Saved out of order, so the results' order must come from the store, not from insertion.
        for (const auto& day :
            { "2026-03-15", "2026-03-09", "2026-03-16", "2026-03-11", "2026-03-08", "2025-12-31", "2026-01-01" })
            store.save(sampleLog(QString::fromLatin1(day)));
        QStringList got;
        for (const auto& log : store.logs(from, through))
            got.append(log.day);
        QCOMPARE(got, days);
    }

    void reportsSaveAndReplace()
    {
        auto store = EventStore::inMemory();
        WeeklyReport report { QStringLiteral("2025년 1월 1주차"),
            { { QStringLiteral("■ 금주 완료"), ItemStatus::done, { QStringLiteral("일") } } },
            QStringLiteral("확정 3일") };
        // The fields are week id, report, copy time, draft and style profile; copy time starts
        // absent here.
        SavedReport saved { QStringLiteral("2025-W01"), report, std::nullopt, report, StyleProfile::standard() };
        store.save(saved);
        QCOMPARE(store.report(QStringLiteral("2025-W01")), std::optional<SavedReport>(saved));
        // Setting the copy time and clearing the draft and profile checks that a save overwrites
        // every field, clearing ones now absent.
        saved.copiedAt = utc(2025, 1, 3, 9);
        saved.draft.reset();
        saved.profile.reset();
        store.save(saved);
        QCOMPARE(store.report(QStringLiteral("2025-W01")), std::optional<SavedReport>(saved));
        // Saving the same week again leaves a single row.
        QCOMPARE(rowCount(store, QStringLiteral("weekly_report")), 1);
    }

    void failedWriteRollsBackEntirely()
    {
        auto store = EventStore::inMemory();
        // A trigger aborting any insert with this title makes the second event of one append fail.
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON activity_event WHEN NEW.title = '거부' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        const auto at = utc(2026, 3, 9, 9);
        QVERIFY_THROWS_EXCEPTION(StoreError,
            store.append({ makeEvent(at, at),
                makeEvent(at, at, ActivityEvent::Kind::window, std::nullopt, QStringLiteral("거부")) }));
        // The first event of the failed batch is gone too: the whole append is one transaction.
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), 0);

        store.append({ makeEvent(at, at) });
        store.save(sampleLog(QStringLiteral("2026-03-09")));
        // A trigger refusing to delete weekly reports makes deleteAll fail partway through.
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON weekly_report "
                               "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        });
        // A report row must exist, since a row trigger on DELETE fires only for rows actually
        // deleted.
        store.save(SavedReport { QStringLiteral("2026-W11"), {}, {}, {}, {} });
        QVERIFY_THROWS_EXCEPTION(StoreError, store.deleteAll());
        // Both other tables keep their rows, so nothing deleteAll removed before failing survives
        // the failure.
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), 1);
        QCOMPARE(rowCount(store, QStringLiteral("daily_log")), 1);
    }

    void undecodableRowsAreLeftOut()
    {
        auto store = EventStore::inMemory();
        const auto at = utc(2026, 3, 9, 9);
        store.append({ makeEvent(at, at) });
        store.db().write([](QSqlDatabase& db) {
            // A kind this version does not know (a newer version's) hides only its own row.
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO activity_event (start, end, kind) VALUES (?, ?, 'App')"),
                { QStringLiteral("2026-03-09 09:00:01.000"), QStringLiteral("2026-03-09 09:00:01.000") });
            // Its items hold an id that is a number, which the log's decoding cannot accept.
            DatabaseQueue::run(
                db, QStringLiteral("INSERT INTO daily_log (day, items) VALUES ('2026-03-09', '[{\"id\":1}]')"));
        });
        // Only the first row comes back; the unknown kind is skipped, not raised.
        QCOMPARE(store.events(at, QTimeZone::utc()).size(), 1);
        store.db().write([](QSqlDatabase& db) {
            // A known kind but an end that is not a stored date.
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO activity_event (start, end, kind) VALUES (?, ?, 'app')"),
                { QStringLiteral("2026-03-09 09:00:02.000"), QStringLiteral("soon") });
        });
        // A row whose times cannot be read is left out too, rather than hiding its whole day.
        QCOMPARE(store.events(at, QTimeZone::utc()).size(), 1);
        // Logs, unlike events, throw DecodingError rather than skipping what cannot be read.
        QVERIFY_THROWS_EXCEPTION(DecodingError, store.log(QStringLiteral("2026-03-09")));
    }

    void storedFormIsUtcMilliseconds()
    {
        auto store = EventStore::inMemory();
        // 09:00:00.250 in Seoul is 00:00:00.250 UTC, Seoul being nine hours ahead.
        const QDateTime seoul(QDate(2026, 3, 9), QTime(9, 0, 0, 250), QTimeZone("Asia/Seoul"));
        store.append({ makeEvent(seoul, seoul.addMSecs(1500)) });
        const auto text = store.db().read([](QSqlDatabase& db) {
            auto query = DatabaseQueue::run(db, QStringLiteral("SELECT start, end FROM activity_event"));
            query.next();
            return query.value(0).toString() + QLatin1Char('|') + query.value(1).toString();
        });
        // Both ends are stored in UTC with three-digit milliseconds; the end, 1.5 s later, reads
        // 00:00:01.750.
        QCOMPARE(text, QStringLiteral("2026-03-09 00:00:00.250|2026-03-09 00:00:01.750"));
    }

    // The stored form is written by hand; Qt's own formatter is the reference.
    void storedDateFormatting_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::newRow("epoch") << utc(1970, 1, 1);
        // The last millisecond before 1970 checks that negative epoch offsets format correctly.
        QTest::newRow("just before the epoch") << utc(1969, 12, 31, 23, 59, 59, 999);
        QTest::newRow("leap day") << utc(2024, 2, 29, 12, 30, 15, 5);
        // 2100 has no 29 February, so the day after 28 February is 1 March.
        QTest::newRow("century without leap day") << utc(2100, 3, 1);
        QTest::newRow("last moment of a year") << utc(2026, 12, 31, 23, 59, 59, 999);
        QTest::newRow("year one") << utc(1, 1, 1, 0, 0, 0, 1);
        // Kolkata is five and a half hours ahead, so 00:15 local is 18:45 on the previous UTC day.
        QTest::newRow("local zone with half hours")
            << QDateTime(QDate(2026, 3, 9), QTime(0, 15), QTimeZone("Asia/Kolkata"));
    }

    void storedDateFormatting()
    {
        QFETCH(QDateTime, at);
        // Checks formatting against Qt's formatter, then that parsing gives back the same UTC
        // instant.
        QCOMPARE(EventStore::storedDate(at), at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        QCOMPARE(EventStore::parseStoredDate(EventStore::storedDate(at)), at.toUTC());
    }

    void storedDateParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("milliseconds") << "2026-03-09 09:00:01.250" << utc(2026, 3, 9, 9, 0, 1, 250);
        // The form without milliseconds that SQLite's own date functions write is accepted as
        // whole seconds.
        QTest::newRow("sqlite form") << "2026-03-09 09:00:01" << utc(2026, 3, 9, 9, 0, 1);
        QTest::newRow("no day 30 in february") << "2026-02-30 09:00:01.000" << QDateTime();
        QTest::newRow("leap day") << "2024-02-29 23:59:59.999" << utc(2024, 2, 29, 23, 59, 59, 999);
        // 2100 is divisible by 100 but not by 400, so it has no leap day.
        QTest::newRow("no leap day in 2100") << "2100-02-29 00:00:00.000" << QDateTime();
        // The hour must stay within 0 to 23; 24:00 is not read as the next midnight.
        QTest::newRow("hour 24") << "2026-03-09 24:00:00.000" << QDateTime();
        QTest::newRow("month 13") << "2026-13-09 09:00:01.000" << QDateTime();
        QTest::newRow("letters") << "2026-0a-09 09:00:01.000" << QDateTime();
        QTest::newRow("date only") << "2026-03-09" << QDateTime();
        // An empty text is refused like any other malformed one.
        QTest::newRow("empty") << "" << QDateTime();
    }

    void storedDateParsing()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // A valid expectation must be parsed exactly; an invalid one means the parser throws
        // DecodingError.
        if (expected.isValid())
            QCOMPARE(EventStore::parseStoredDate(text), expected);
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, EventStore::parseStoredDate(text));
    }

    // The day's read decodes the stored form on its own path; it must agree with the parser.
    void storedDateReading_data() { storedDateParsing_data(); }

    void storedDateReading()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        auto store = EventStore::inMemory();
        store.db().write([&](QSqlDatabase& db) {
            // The tested text goes in as the end; the start is a valid stored date, so only the
            // end's decoding is exercised.
            DatabaseQueue::run(db,
                QStringLiteral(
                    "INSERT INTO activity_event (start, end, kind) VALUES ('2026-03-09 09:00:00.000', ?, 'idle')"),
                { text });
        });
        if (!expected.isValid()) {
            // Where the parser throws, reading the day leaves the row out silently.
            QCOMPARE(store.events(utc(2026, 3, 9, 12), QTimeZone::utc()), QList<ActivityEvent>());
            return;
        }
        const auto events = store.events(utc(2026, 3, 9, 12), QTimeZone::utc());
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().end, expected);
        // Returned instants carry the UTC spec, not merely the UTC offset.
        QCOMPARE(events.first().end.timeSpec(), Qt::UTC);
    }

    // A database made before external ids existed gains the column and the unique index; its
    // old rows keep no external id.
    void migratesDatabaseFromFirstVersion()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("old.sqlite"));
        {
            auto queue = DatabaseQueue::open(path);
            Migrator first;
            // Registers only the first of the store's migrations, so the file gets the schema from
            // before external ids.
            const auto v1 = EventStore::migrator().migrations().first();
            QCOMPARE(v1.identifier, QStringLiteral("v1"));
            first.registerMigration(v1.identifier, v1.statements);
            first.migrate(*queue);
            queue->write([](QSqlDatabase& db) {
                // An old row inserted without an external id, as the first schema allowed.
                DatabaseQueue::run(db,
                    QStringLiteral(
                        "INSERT INTO activity_event (start, end, kind, title) VALUES (?, ?, 'window', '옛 창')"),
                    { QStringLiteral("2024-05-01 01:00:00.000"), QStringLiteral("2024-05-01 01:00:05.000") });
            });
            // Only v1 is recorded as applied, proving the later migrations have not run yet.
            QCOMPARE(Migrator::appliedIdentifiers(*queue), QStringList { QStringLiteral("v1") });
        }
        // The queue's scope has ended, so the store opens the file alone and applies the remaining
        // migrations in their listed order.
        auto store = EventStore::open(path);
        QCOMPARE(Migrator::appliedIdentifiers(store.db()),
            (QStringList { "v1", "v2-externalID", "v3-dailyLog", "v4-weeklyReport", "v5-reportDraft",
                "v6-reportProfile", "v7-agentInboxPosition" }));
        const auto old = store.events(utc(2024, 5, 1, 1), QTimeZone::utc());
        QCOMPARE(old.size(), 1);
        // The old row keeps no external id after the new column is added.
        QVERIFY(!old.first().externalID.has_value());
        const auto index = store.db().read([](QSqlDatabase& db) {
            auto query = DatabaseQueue::run(
                db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'activity_event_externalID'"));
            return query.next() ? query.value(0).toString() : QString();
        });
        // The index is found by name in sqlite_master; an empty string from a missing index would
        // also fail this check.
        QVERIFY(index.contains(QStringLiteral("UNIQUE")));
        const auto at = utc(2024, 5, 1, 2);
        // Two commits with the same external id in one append: the unique index keeps only one.
        store.append({ makeEvent(at, at, ActivityEvent::Kind::commit, QStringLiteral("git:1")),
            makeEvent(at, at, ActivityEvent::Kind::commit, QStringLiteral("git:1")) });
        QCOMPARE(store.count(ActivityEvent::Kind::commit, at, at.addSecs(1)), 1);

        // Opening again runs nothing twice.
        auto again = EventStore::open(path);
        // A second open finds all seven migrations recorded and runs none.
        QCOMPARE(Migrator::appliedIdentifiers(again.db()).size(), 7);
    }

    // A write the store has committed is in the file even when the program dies the moment after
    // (kill -9, no chance to close anything), and the file then still opens in the sqlite3 shell.
    void committedEventSurvivesAKill()
    {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        // Without the sqlite3 shell the test fails rather than being skipped.
        QVERIFY2(!shell.isEmpty(), "the sqlite3 shell is needed (scripts/setup installs it)");
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("crash.sqlite"));
        const auto at = utc(2026, 3, 9, 10);
        // A pipe carries one byte from child to parent once the append has returned, so the kill
        // comes only after the commit.
        int committed[2];
        QCOMPARE(::pipe(committed), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child never returns into the test run: it waits to be killed, or leaves at once.
            ::close(committed[0]);
            // Declared outside the try so the store stays open through the pause loop below.
            std::optional<EventStore> store; // still open when the kill comes
            try {
                store = EventStore::open(path);
                store->append({ makeEvent(
                    at, at.addSecs(5), ActivityEvent::Kind::window, std::nullopt, QStringLiteral("살아남은 창")) });
            } catch (...) {
                ::_exit(1);
            }
            const char byte = 1;
            // The write's result is ignored; a missing byte shows up as a short read in the
            // parent.
            [[maybe_unused]] const auto written = ::write(committed[1], &byte, 1);
            // pause returns after each caught signal, so the loop keeps the child waiting until
            // SIGKILL ends it.
            for (;;)
                ::pause();
        }
        ::close(committed[1]);
        char byte = 0;
        // Blocks until the byte arrives; if the child exits first, its end of the pipe closes and
        // read returns 0, which the check below rejects after the kill.
        const auto got = ::read(committed[0], &byte, 1);
        ::close(committed[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QCOMPARE(got, ssize_t(1));
        // The child must have died of SIGKILL, not exited on its own.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        QProcess sqlite;
        // Integrity, journal mode and titles are checked by a separate program that never saw the
        // store's connection.
        sqlite.start(shell,
            { path, QStringLiteral("PRAGMA integrity_check; PRAGMA journal_mode; SELECT title FROM activity_event;") });
        QVERIFY(sqlite.waitForFinished(30000));
        QCOMPARE(sqlite.exitCode(), 0);
        // WAL mode is recorded in the file itself, so the shell reports wal after the crash too.
        QCOMPARE(QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            (QStringList { QStringLiteral("ok"), QStringLiteral("wal"), QStringLiteral("살아남은 창") }));

        {
            // Reopening through the store recovers the committed row from the file left behind.
            auto store = EventStore::open(path);
            const auto events = store.events(at, QTimeZone::utc());
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first().title, std::optional<QString>(QStringLiteral("살아남은 창")));
        }
        // Closed normally, the file stands alone again.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("crash.sqlite") });
    }

    void openCreatesPrivateFiles()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("new.sqlite"));
        // The returned store is a temporary, so it is closed at once and only the created file is
        // checked.
        EventStore::open(path);
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Only the owner may read and write: 0600 within the permission bits.
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    void exportOfEmptyStore()
    {
        auto store = EventStore::inMemory();
        const auto bytes = store.exportJSON();
        const auto object = Json::parseObject(bytes);
        // Every top-level array is written even when empty.
        QCOMPARE(object.keys(), (QStringList { "dailyLogs", "events", "weeklyReports" }));
        for (const auto& key : object.keys())
            QVERIFY(object.value(key).isArray() && object.value(key).toArray().isEmpty());
    }

    void exportOfFilledStore()
    {
        auto store = EventStore::inMemory();
        // 999 ms, to show how export treats sub-second parts.
        const auto at = utc(2026, 3, 9, 9, 0, 1, 999);
        ActivityEvent bare { at, at.addSecs(4), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} };
        store.append({ bare, makeEvent(at, at, ActivityEvent::Kind::commit, QStringLiteral("git:abc")) });
        store.save(sampleLog(QStringLiteral("2026-03-10"), utc(2026, 3, 10, 18)));
        store.save(sampleLog(QStringLiteral("2026-03-09")));
        WeeklyReport report { QStringLiteral("제목"), {}, QStringLiteral("근거") };
        store.save(
            SavedReport { QStringLiteral("2026-W11"), report, std::nullopt, std::nullopt, StyleProfile::standard() });

        const auto bytes = store.exportJSON();
        const QString text = QString::fromUtf8(bytes);
        // Keys sorted at every level; whole-second UTC dates; absent values leave their keys out.
        QVERIFY(text.indexOf(QLatin1String("\"dailyLogs\"")) < text.indexOf(QLatin1String("\"events\"")));
        QVERIFY(text.indexOf(QLatin1String("\"events\"")) < text.indexOf(QLatin1String("\"weeklyReports\"")));
        // Export drops milliseconds: 09:00:01.999 becomes 09:00:01, not rounded up to 09:00:02.
        QVERIFY(text.contains(QLatin1String("\"start\": \"2026-03-09T09:00:01Z\"")));
        QVERIFY(!text.contains(QLatin1String("\"id\": 1")));

        const auto object = Json::parseObject(bytes);
        const auto events = object.value(QStringLiteral("events")).toArray();
        QCOMPARE(events.size(), 2);
        // The bare event's absent fields leave their keys out entirely.
        QCOMPARE(events.at(0).toObject().keys(), (QStringList { "end", "kind", "start" }));
        QCOMPARE(events.at(1).toObject().value(QStringLiteral("externalID")).toString(), QStringLiteral("git:abc"));

        const auto logs = object.value(QStringLiteral("dailyLogs")).toArray();
        QCOMPARE(logs.size(), 2);
        // The 10th was saved before the 9th, so logs export in insertion order, not in day order.
        QCOMPARE(logs.at(0).toObject().value(QStringLiteral("day")).toString(),
            QStringLiteral("2026-03-10")); // insertion order
        QCOMPARE(logs.at(0).toObject().value(QStringLiteral("confirmedAt")).toString(),
            QStringLiteral("2026-03-10T18:00:00Z"));
        // An absent confirmation leaves its key out rather than writing null.
        QVERIFY(!logs.at(1).toObject().contains(QStringLiteral("confirmedAt")));
        QVERIFY(logs.at(0).toObject().value(QStringLiteral("items")).isArray());
        // The fixed UUID from sampleLog is written without braces.
        QCOMPARE(logs.at(0)
                     .toObject()
                     .value(QStringLiteral("items"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("id"))
                     .toString(),
            QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));

        const auto reports = object.value(QStringLiteral("weeklyReports")).toArray();
        // Absent copy time and draft leave their keys out; the profile stays because it was given.
        QCOMPARE(reports.at(0).toObject().keys(), (QStringList { "profile", "report", "weekID" }));
        QVERIFY(reports.at(0).toObject().value(QStringLiteral("report")).isObject());
    }

    // The export written a page at a time is the document the whole-journal export makes, byte for
    // byte, whatever the page and piece sizes: empty tables, hostile titles, a row of a kind this
    // version does not know (left out by both), rows deleted in between.
    void streamedExportIsTheSameDocument_data()
    {
        QTest::addColumn<bool>("filled");
        QTest::addColumn<int>("pageRows");
        QTest::addColumn<int>("pieceBytes");
        QTest::newRow("empty journal") << false << 2000 << 256 * 1024;
        QTest::newRow("one row a page, tiny pieces") << true << 1 << 1;
        QTest::newRow("pages ending on a left-out row") << true << 3 << 100;
        QTest::newRow("one page") << true << 2000 << 256 * 1024;
    }

    void streamedExportIsTheSameDocument()
    {
        QFETCH(bool, filled);
        QFETCH(int, pageRows);
        QFETCH(int, pieceBytes);
        auto store = EventStore::inMemory();
        if (filled) {
            const auto at = utc(2026, 3, 9, 9, 0, 1, 999);
            QList<ActivityEvent> events;
            // Titles with newlines, quotes and backslashes, control characters, an emoji and a
            // right-to-left override, a null string, and text that looks like JSON.
            const QStringList titles { QStringLiteral("줄\n바꿈 \"따옴표\" \\ 역슬래시"),
                QStringLiteral("\t\x01\x1f 제어"),
                QStringLiteral("😀 emoji ") + QChar(0x202e) + QStringLiteral(" right-to-left"), QString(),
                QStringLiteral("{\"json\": [1, 2]}") };
            // 11 windows cycling through the five titles.
            for (int i = 0; i < 11; ++i)
                events.append(makeEvent(at.addSecs(60 * i), at.addSecs(60 * i + 30), ActivityEvent::Kind::window,
                    std::nullopt, titles[i % titles.size()]));
            events.append(makeEvent(at, at, ActivityEvent::Kind::commit, QStringLiteral("git:abc")));
            store.append(events);
            store.db().write([](QSqlDatabase& db) {
                // A row of a kind this version cannot read, which both exports leave out.
                DatabaseQueue::run(db,
                    QStringLiteral("INSERT INTO \"activity_event\" (\"start\", \"end\", \"kind\") VALUES "
                                   "('2026-03-09 10:00:00.000', '2026-03-09 10:00:05.000', 'hologram')"));
                // Deleting ids 2 and 5 leaves gaps, so paging cannot assume consecutive ids.
                DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"activity_event\" WHERE \"id\" IN (2, 5)"));
            });
            // A row added after the gaps, so its id follows the unknown-kind row.
            store.append({ makeEvent(at.addSecs(3600), at.addSecs(3700)) });
            store.save(sampleLog(QStringLiteral("2026-03-10"), utc(2026, 3, 10, 18)));
            store.save(sampleLog(QStringLiteral("2026-03-09")));
            WeeklyReport report { QStringLiteral("제목 \"인용\"\n둘째 줄"), {}, QStringLiteral("근거") };
            store.save(SavedReport {
                QStringLiteral("2026-W11"), report, utc(2026, 3, 13, 9), report, StyleProfile::standard() });
            store.save(SavedReport { QStringLiteral("2026-W10"), report, std::nullopt, std::nullopt, std::nullopt });
        }
        QByteArray streamed;
        qint64 pieces = 0;
        QList<std::pair<qint64, qint64>> heard;
        // Pieces are collected in order and progress reports are kept; pageRows and pieceBytes set
        // the page and piece sizes.
        store.exportJSON(
            [&](const QByteArray& piece) {
                streamed += piece;
                ++pieces;
            },
            [&](qint64 done, qint64 total) {
                heard.append({ done, total });
            },
            pageRows, pieceBytes);
        // The concatenated pieces must equal the one-shot export byte for byte.
        QCOMPARE(streamed, store.exportJSON());
        QVERIFY(!heard.isEmpty());
        // The last progress report must show the work finished.
        QCOMPARE(heard.last().first, heard.last().second);
        // 11 windows, 1 commit and 1 unknown-kind row, minus 2 deleted, plus 1 later window make
        // 12 event rows, plus 2 logs and 2 reports: 16; the unknown row counts toward progress
        // though the document leaves it out.
        QCOMPARE(heard.last().second, filled ? 11 + 1 + 1 - 2 + 1 + 2 + 2 : 0);
        if (filled && pieceBytes == 1)
            QVERIFY(pieces > 10);
    }

    void deleteAllKeepsSchema()
    {
        auto store = EventStore::inMemory();
        const auto at = utc(2026, 3, 9, 9);
        store.append({ makeEvent(at, at) });
        store.save(sampleLog(QStringLiteral("2026-03-09")));
        store.deleteAll();
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), 0);
        QCOMPARE(rowCount(store, QStringLiteral("daily_log")), 0);
        // The migration record survives, so the schema is kept rather than recreated.
        QCOMPARE(Migrator::appliedIdentifiers(store.db()).size(), 7);
        // The emptied store still accepts new rows.
        store.append({ makeEvent(at, at) });
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), 1);
    }

    // What a worker does on the journal runs over a connection beside the store's, and its end
    // leaves every other connection on the file alone: a page reading on a connection of its own
    // throughout meets no interrupted read, and the store's own connection still works after it.
    // Deleting everything is such a worker; one that asks for the store's own opening while the
    // store holds the file gets a connection beside it all the same.
    void aReaderReadsThroughAWorkersWrite_data()
    {
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("deleting everything") << true << 0;
        QTest::newRow("a worker asking for the store's own opening") << false << 3;
    }

    void aReaderReadsThroughAWorkersWrite()
    {
        QFETCH(bool, deletion);
        QFETCH(int, rowsAfter);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        auto store = EventStore::open(path);
        const auto at = utc(2026, 3, 9, 9);
        store.append({ makeEvent(at, at.addSecs(60)), makeEvent(at.addSecs(60), at.addSecs(120)) });
        store.save(sampleLog(QStringLiteral("2026-03-09")));
        // ReaderBeside reads the same file on its own connection; by the checks below it counts
        // its reads and returns its failures when stopped.
        ReaderBeside reader(path, at);
        // Waits until the reader has read at least once, so the worker's write overlaps live
        // reading.
        QTRY_VERIFY(reader.reads() > 0);
        std::optional<QString> error;
        if (deletion) {
            // waitFor drives the deletion coroutine to completion; an empty result means it
            // reported no error.
            error = QCoro::waitFor(JournalDeletion::everything(store));
        } else {
            std::thread worker(
                [path, at] { EventStore::open(path).append({ makeEvent(at.addSecs(120), at.addSecs(180)) }); });
            worker.join();
        }
        // Stopping the reader returns every read failure seen while the worker ran.
        const QStringList failures = reader.stop();
        QCOMPARE(error, std::nullopt);
        QCOMPARE(failures, QStringList());
        // Deletion leaves 0 rows; the worker's append leaves 2 plus its 1, so 3.
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), rowsAfter);
        // The test's own connection must still write after the worker has finished.
        store.append({ makeEvent(at.addSecs(300), at.addSecs(360)) });
        QCOMPARE(rowCount(store, QStringLiteral("activity_event")), rowsAfter + 1);
    }

    // What the journal's failures show is one Korean sentence per cause; SQLite's own English
    // words are kept for the log alone.
    void failuresSayTheirCauseInKorean_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("engineWords");
        QTest::newRow("locked by another program") << "locked"
                                                   << "다른 프로그램이 기록 파일을 잠그고 있습니다"
                                                   << "database is locked";
        QTest::newRow("damaged") << "damaged"
                                 << "기록 파일이 손상되었습니다"
                                 << "malformed";
        QTest::newRow("cannot be opened") << "unreachable"
                                          << "기록 파일을 열 수 없습니다"
                                          << "unable to open database file";
        QTest::newRow("not a journal") << "foreign"
                                       << "기록 파일 형식이 아닌 파일입니다"
                                       << "file is not a database";
        // The process's limit on a file's size (ulimit -f) refuses the write as a full disk does,
        // though SQLite calls it an I/O error; it is named, since freeing disk space does not lift it.
        QTest::newRow("past the file-size limit")
            << "limit"
            << "이 프로그램에 걸린 파일 크기 제한(ulimit -f, 64 KiB)에 닿아 기록 파일이 더 커질 수 없습니다. 디스크를 "
               "비워도 풀리지 않으니 제한 없이 다시 시작해 주세요"
            << "disk I/O error";
    }

    void failuresSayTheirCauseInKorean()
    {
        QFETCH(QString, state);
        QFETCH(QString, sentence);
        QFETCH(QString, engineWords);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("tallyday.sqlite"));
        // Damage and a foreign lock need a real journal; 3000 rows make the file span pages past
        // the first.
        if (state == QLatin1String("damaged") || state == QLatin1String("locked")) {
            auto store = EventStore::open(path);
            QList<ActivityEvent> many;
            for (int i = 0; i < 3000; ++i)
                many.append(makeEvent(utc(2026, 3, 9, 9).addSecs(i), utc(2026, 3, 9, 9).addSecs(i + 1)));
            store.append(many);
        }
        std::optional<ForeignLock> lock;
        if (state == QLatin1String("damaged")) {
            // Every page past the first overwritten: the schema is still found, the rows are not.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Everything from offset 4096 onward is overwritten, keeping only the first page
            // intact.
            QVERIFY(file.seek(4096));
            file.write(QByteArray(int(file.size() - 4096), 'x'));
        } else if (state == QLatin1String("locked")) {
            // The lock is taken on the file from outside the store and must be held before the
            // store tries it.
            lock.emplace(path);
            QVERIFY(lock->held());
        } else if (state == QLatin1String("unreachable")) {
            // A file inside a folder that does not exist cannot be created.
            path = dir.filePath(QStringLiteral("no such folder/tallyday.sqlite"));
        } else if (state == QLatin1String("foreign")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 8192 bytes of filler carry no SQLite header, so the file is not a database.
            file.write(QByteArray(8192, 'x'));
        }
        std::optional<StoreError> failure;
        try {
            auto store = EventStore::open(path, 0);
            if (state == QLatin1String("locked")) {
                // Opening a locked file succeeds; the failure comes when the store tries to write.
                store.append({ makeEvent(utc(2026, 3, 9, 12), utc(2026, 3, 9, 12)) });
            } else if (state == QLatin1String("limit")) {
                QList<ActivityEvent> many;
                for (int i = 0; i < 3000; ++i)
                    many.append(makeEvent(utc(2026, 3, 9, 9).addSecs(i), utc(2026, 3, 9, 9).addSecs(i + 1)));
                // The limit is set just before the append, so opening and creating the file stay
                // below it.
                const FileSizeLimit limit(64 * 1024);
                store.append(many);
            } else {
                // Other states fail on opening or on this first read of a day.
                store.events(utc(2026, 3, 9, 9), QTimeZone::utc());
            }
        } catch (const StoreError& error) {
            failure = error;
        }
        QVERIFY(failure);
        // The shown description is exactly the sentence for the cause.
        QCOMPARE(failure->description(), sentence);
        if (state == QLatin1String("limit"))
            QCOMPARE(failure->cause(), StoreError::Cause::diskFull);
        // what() keeps SQLite's own words, which the shown description leaves out.
        QVERIFY2(QString::fromUtf8(failure->what()).contains(engineWords), failure->what());
    }
};

TALLYDAY_TEST(EventStoreTest)
#include "EventStoreTest.moc"
