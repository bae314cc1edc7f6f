#include "TestRegistry.h"

#include "CalendarTexts.h"
#include "ZoneGuard.h"
#include "capture/CalendarReader.h"

#include <QtTest>

using namespace CalendarTexts;

// The text of a calendar turned into the meetings of a day: series with exceptions and moved
// occurrences, zones across a change of daylight saving time, all-day and declined events left out.
class CalendarReaderTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> zone;

    // The Seoul day of the date, as UTC instants.
    static std::pair<QDateTime, QDateTime> seoulDay(const QDate& day)
    {
        const QDateTime start(day, QTime(0, 0), QTimeZone("Asia/Seoul"));
        return { start.toUTC(), start.addDays(1).toUTC() };
    }

private Q_SLOTS:
    void initTestCase() { zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { zone.reset(); }

    void meetings_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a Monday") << QDate(2025, 3, 10)
                                  << QStringList { "00:00-00:15 Standup cal:standup-1",
                                         "01:00-02:00 주간 회의 cal:weekly-1", "07:00-07:30  cal:tentative-1",
                                         "08:00-09:00 휴일 행사 cal:holiday-1" };
        QTest::newRow("before daylight saving in New York")
            << QDate(2025, 3, 8) << QStringList { "01:00-01:15 Standup cal:standup-1" };
        QTest::newRow("an excluded week") << QDate(2025, 3, 17) << QStringList { "00:00-00:15 Standup cal:standup-1" };
        QTest::newRow("a moved occurrence") << QDate(2025, 3,
            24) << QStringList { "00:00-00:15 Standup cal:standup-1", "06:00-07:00 주간 회의 (변경) cal:weekly-1" };
        QTest::newRow("before the series") << QDate(2025, 3, 2) << QStringList {};
    }
    void meetings()
    {
        QFETCH(QDate, day);
        const QByteArray text = calendar(weekly + standup + allDay + declined + tentativeWithoutTitle + holiday);
        const auto [from, to] = seoulDay(day);
        const CalendarReader::Result result
            = CalendarReader::read(text, from, to, { QStringLiteral("me@example.com") });
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QTEST(describe(result.meetings), "expected");
    }
};

TALLYDAY_TEST(CalendarReaderTest)
#include "CalendarReaderTest.moc"
