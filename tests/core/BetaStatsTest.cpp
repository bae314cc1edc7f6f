/*
 * Checks the beta statistics text that BetaStats::text builds from daily logs, saved weekly
 * reports, an optional first event time, a current instant, a set of work weekdays, a version and
 * a zone. The expected text has a version line, then a line counting work days from the record's
 * start up to today against confirmed logs, then one line per saved week in week order with its
 * copy time and the share of report lines changed from the draft. The helpers fix every instant in
 * Seoul, and further slots check the edit count, percent rounding and the same text as EventStore
 * gives it.
 */
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "core/BetaStats.h"
#include "core/EventStore.h"

#include <QtTest>

#include <ctime>

namespace {

// Every instant below is built in this zone and handed over as UTC, so the day keys in the
// expected text depend on the zone passed to BetaStats::text.
const QTimeZone kSeoul("Asia/Seoul");
// In QDate's numbering, where Monday is 1, this is Monday to Friday; the Saturday row of
// workDays_data relies on that.
const QSet<int> kWeekdays { 2, 3, 4, 5, 6 };

// The noon default keeps the UTC instant on the same calendar day as in Seoul: noon there is 03:00
// UTC.
QDateTime seoul(int year, int month, int day, int hour = 12)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), kSeoul).toUTC();
}

// Here a log counts as confirmed only by having confirmedAt set; the fixed instant lies before
// every current instant used below.
DailyLog log(const QString& day, bool confirmed)
{
    DailyLog log;
    log.day = day;
    if (confirmed)
        log.confirmedAt = seoul(2025, 3, 1);
    return log;
}

// Every section gets the same header, so changes_data can alter a header and nothing else.
WeeklyReport report(const QString& title, const QList<QPair<ItemStatus, QStringList>>& sections)
{
    WeeklyReport report;
    report.title = title;
    for (const auto& [status, items] : sections)
        report.sections.append({ QStringLiteral("머리"), status, items });
    return report;
}

// Without copiedAt the report's line reads "복사 안 함", as in theExample's week 11.
SavedReport saved(const QString& weekID, const WeeklyReport& final, std::optional<WeeklyReport> draft,
    std::optional<QDateTime> copiedAt = std::nullopt)
{
    SavedReport saved;
    saved.weekID = weekID;
    saved.report = final;
    saved.draft = std::move(draft);
    saved.copiedAt = copiedAt;
    return saved;
}

// value(1) gives an empty string when there is no newline, so a missing line fails the comparison
// instead of reading past the list.
QString secondLine(const QString& text)
{
    return text.split(QLatin1Char('\n')).value(1);
}

} // namespace

class BetaStatsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Today, 10 March, is left out because it is unconfirmed, so 4 of 5 work days gives 80%. Week
    // 10 differs by one line out of five (title plus four items) on each side: that is two edits
    // out of ten lines, or 20%. Week 11 is passed first but printed second.
    void theExample()
    {
        // Start Monday 3 March 2025; today Monday 10 March, not confirmed; four of five earlier
        // work days confirmed; week 10 copied on Friday 7 March with one line edited of five.
        QList<DailyLog> logs { log("2025-03-03", true), log("2025-03-04", true), log("2025-03-05", false),
            log("2025-03-06", true), log("2025-03-07", true), log("2025-03-10", false) };
        const WeeklyReport draft10 = report("제목", { { ItemStatus::done, { "가", "나", "다", "라" } } });
        const WeeklyReport final10 = report("제목", { { ItemStatus::done, { "가", "나", "다", "라!" } } });
        const WeeklyReport week11 = report("주간", { { ItemStatus::inProgress, { "하나" } } });
        const QList<SavedReport> reports { saved("2025-W11", week11, week11),
            saved("2025-W10", final10, draft10, seoul(2025, 3, 7, 16)) };
        const QString text
            = BetaStats::text(logs, reports, std::nullopt, seoul(2025, 3, 10, 9), kWeekdays, "1.0", kSeoul);
        QCOMPARE(text,
            QStringLiteral("Tallyday 1.0 베타 통계\n"
                           "기록 시작 2025-03-03 · 업무일 5일 중 업무일지 확정 4일(80%)\n"
                           "2025-W10 주간보고: 3/7(금) 복사 · 초안에서 고친 줄 20%\n"
                           "2025-W11 주간보고: 복사 안 함 · 초안에서 고친 줄 0%"));
    }

    void noRecord()
    {
        // With an empty version, two spaces stand between the name and the rest of the title. With
        // no logs and no first event there is no start, so the work-day line reads "기록 없음".
        QCOMPARE(BetaStats::text({}, {}, std::nullopt, seoul(2025, 3, 10), kWeekdays, "", kSeoul),
            QStringLiteral("Tallyday  베타 통계\n기록 없음\n주간보고 없음"));
    }

    void workDays_data()
    {
        QTest::addColumn<QList<DailyLog>>("logs");
        QTest::addColumn<std::optional<QDateTime>>("firstEvent");
        QTest::addColumn<QSet<int>>("workDays");
        QTest::addColumn<QString>("line");
        const QDateTime monday = seoul(2025, 3, 10);
        // The first event at 23:00 in Seoul starts the record on 6 March. Thursday and Friday
        // count, and Monday 10 March does not, since it is unconfirmed.
        QTest::newRow("events but no log") << QList<DailyLog> {} << std::optional<QDateTime>(seoul(2025, 3, 6, 23))
                                           << kWeekdays << "기록 시작 2025-03-06 · 업무일 2일 중 업무일지 확정 0일(0%)";
        // The start is the earlier of the log and the first event: 5, 6 and 7 March, with one
        // confirmed, so 33%.
        QTest::newRow("a log older than the first event")
            << QList<DailyLog> { log("2025-03-05", true) } << std::optional<QDateTime>(monday) << kWeekdays
            << "기록 시작 2025-03-05 · 업무일 3일 중 업무일지 확정 1일(33%)";
        // Zero of zero prints "-", as percent(0, 0) does.
        QTest::newRow("no work days") << QList<DailyLog> { log("2025-03-03", true) } << std::optional<QDateTime>()
                                      << QSet<int> {} << "기록 시작 2025-03-03 · 업무일 0일 중 업무일지 확정 0일(-)";
        QTest::newRow("today unconfirmed") << QList<DailyLog> { log("2025-03-10", false) } << std::optional<QDateTime>()
                                           << kWeekdays << "기록 시작 2025-03-10 · 업무일 0일 중 업무일지 확정 0일(-)";
        QTest::newRow("today confirmed") << QList<DailyLog> { log("2025-03-10", true) } << std::optional<QDateTime>()
                                         << kWeekdays << "기록 시작 2025-03-10 · 업무일 1일 중 업무일지 확정 1일(100%)";
        // A confirmed day outside the work days adds neither to the count nor to the confirmed
        // days.
        QTest::newRow("a confirmed Saturday counts nowhere")
            << QList<DailyLog> { log("2025-03-07", false), log("2025-03-08", true) } << std::optional<QDateTime>()
            << kWeekdays << "기록 시작 2025-03-07 · 업무일 1일 중 업무일지 확정 0일(0%)";
        QTest::newRow("start after today") << QList<DailyLog> { log("2025-03-20", true) } << std::optional<QDateTime>()
                                           << kWeekdays << "기록 시작 2025-03-20 · 업무일 0일 중 업무일지 확정 0일(-)";
        // A day key that names no day cannot bound the walk back from today.
        QTest::newRow("malformed start key") << QList<DailyLog> { log("2025-3-1", true), log("0000-00-00", true) }
                                             << std::optional<QDateTime>() << kWeekdays << "기록 없음";
        // An unusable day key gives "기록 없음" even though a first event is given.
        QTest::newRow("empty start key") << QList<DailyLog> { log("", false) } << std::optional<QDateTime>(monday)
                                         << kWeekdays << "기록 없음";
        // A walk of over two thousand years must finish; it counts only Mondays.
        QTest::newRow("a start far back ends")
            << QList<DailyLog> { log("0001-01-01", false) } << std::optional<QDateTime>() << QSet<int> { 1 }
            << "기록 시작 0001-01-01 · 업무일 105617일 중 업무일지 확정 0일(0%)";
    }

    void workDays()
    {
        QFETCH(QList<DailyLog>, logs);
        QFETCH(std::optional<QDateTime>, firstEvent);
        QFETCH(QSet<int>, workDays);
        QFETCH(QString, line);
        // Now is Monday 10 March at noon in Seoul.
        QCOMPARE(secondLine(BetaStats::text(logs, {}, firstEvent, seoul(2025, 3, 10), workDays, "1", kSeoul)), line);
    }

    // 2024-W52 is passed second but comes first. W01 has no draft, so its change share is "-".
    void reportsInWeekOrder()
    {
        const WeeklyReport r = report("t", {});
        const QString text = BetaStats::text({}, { saved("2025-W01", r, std::nullopt), saved("2024-W52", r, r) },
            std::nullopt, seoul(2025, 1, 6), kWeekdays, "1", kSeoul);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[2], QStringLiteral("2024-W52 주간보고: 복사 안 함 · 초안에서 고친 줄 0%"));
        QCOMPARE(lines[3], QStringLiteral("2025-W01 주간보고: 복사 안 함 · 초안에서 고친 줄 -"));
    }

    // The expected shares fit edits divided by the lines of both versions, counting the title and
    // each item with its status but no header. For example, "leading spaces count" gives 2 edits
    // of 6 lines, which is 33%.
    void changes_data()
    {
        QTest::addColumn<WeeklyReport>("draft");
        QTest::addColumn<WeeklyReport>("final");
        QTest::addColumn<QString>("percent");
        const WeeklyReport base = report("t", { { ItemStatus::done, { "a", "b" } } });
        QTest::newRow("same") << base << base << "0%";
        WeeklyReport header = base;
        header.sections[0].header = QStringLiteral("다른 머리");
        QTest::newRow("only a header") << base << header << "0%";
        QTest::newRow("blank items are left out")
            << base << report("t", { { ItemStatus::done, { "a", " \t", "", "b" } } }) << "0%";
        QTest::newRow("leading spaces count") << base << report("t", { { ItemStatus::done, { " a", "b" } } }) << "33%";
        QTest::newRow("moved to another status")
            << base << report("t", { { ItemStatus::done, { "a" } }, { ItemStatus::issue, { "b" } } }) << "33%";
        QTest::newRow("nothing in common") << base << report("u", { { ItemStatus::done, { "c" } } }) << "100%";
    }

    void changes()
    {
        QFETCH(WeeklyReport, draft);
        QFETCH(WeeklyReport, final);
        QFETCH(QString, percent);
        const QString text = BetaStats::text(
            {}, { saved("2025-W10", final, draft) }, std::nullopt, seoul(2025, 3, 10), kWeekdays, "1", kSeoul);
        // Everything after the marker is the end of the only report line, the percent itself.
        QCOMPARE(text.section(QStringLiteral("고친 줄 "), 1), percent);
    }

    void shortestEditScript()
    {
        // Myers: the sum of both lengths minus twice the longest common subsequence.
        QCOMPARE(BetaStats::changes({ "a", "b", "c", "a", "b", "b", "a" }, { "c", "b", "a", "b", "a", "c" }), 5);
        QCOMPARE(BetaStats::changes({}, { "x" }), 1);
        QCOMPARE(BetaStats::changes({}, {}), 0);
    }

    // Halves round up: 1 of 8 is 12.5 and gives 13%, and 1 of 200 is 0.5 and gives 1%.
    void percent_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("whole");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0 << 0 << "-";
        QTest::newRow("one of eight") << 1 << 8 << "13%";
        QTest::newRow("one of three") << 1 << 3 << "33%";
        QTest::newRow("two of three") << 2 << 3 << "67%";
        QTest::newRow("half of a hundredth rounds up") << 1 << 200 << "1%";
    }

    void percent()
    {
        QFETCH(int, part);
        QFETCH(int, whole);
        QFETCH(QString, text);
        QCOMPARE(BetaStats::percent(part, whole), text);
    }

    // The event at 01:00 in Seoul is 16:00 UTC on 5 March, so only the zone guard puts the start
    // on 6 March. That gives two work days, with the 7 March log confirmed: 50%.
    void fromTheStore()
    {
        // The store reads day keys in the local zone.
        ZoneGuard zone("Asia/Seoul");
        EventStore store = EventStore::inMemory();
        QVERIFY(
            store.betaStats(seoul(2025, 3, 10), kWeekdays, "2").endsWith(QStringLiteral("기록 없음\n주간보고 없음")));
        ActivityEvent event;
        event.kind = ActivityEvent::Kind::app;
        event.start = seoul(2025, 3, 6, 1);
        event.end = event.start.addSecs(60);
        store.append({ event });
        store.save(log("2025-03-07", true));
        const QString text = store.betaStats(seoul(2025, 3, 10), kWeekdays, "2");
        QVERIFY2(text.contains(QStringLiteral("기록 시작 2025-03-06 · 업무일 2일 중 업무일지 확정 1일(50%)")),
            qPrintable(text));
        QVERIFY(!BetaStats::buildVersion().isEmpty());
    }
};

// Registers the class under its own name, so the area's executable can run it alone.
TALLYDAY_TEST(BetaStatsTest)
#include "BetaStatsTest.moc"
