#include "TestRegistry.h"

#include "ZoneGuard.h"
#include "capture/CalendarReader.h"

#include <QtTest>

namespace {

QByteArray calendar(const QByteArray& body)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
    return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

const QByteArray weekly = R"(BEGIN:VEVENT
UID:weekly-1
SUMMARY:주간 회의
DTSTART;TZID=Asia/Seoul:20250303T100000
DTEND;TZID=Asia/Seoul:20250303T110000
RRULE:FREQ=WEEKLY;BYDAY=MO
EXDATE;TZID=Asia/Seoul:20250317T100000
END:VEVENT
BEGIN:VEVENT
UID:weekly-1
RECURRENCE-ID;TZID=Asia/Seoul:20250324T100000
SUMMARY:주간 회의 (변경)
DTSTART;TZID=Asia/Seoul:20250324T150000
DTEND;TZID=Asia/Seoul:20250324T160000
END:VEVENT
)";

// 20:00 in New York every day: 01:00 UTC before the switch to daylight saving time on 9 March
// 2025, 00:00 UTC after it.
const QByteArray standup = R"(BEGIN:VEVENT
UID:standup-1
SUMMARY:Standup
DTSTART;TZID=America/New_York:20250306T200000
DTEND;TZID=America/New_York:20250306T201500
RRULE:FREQ=DAILY
END:VEVENT
)";

const QByteArray allDay = R"(BEGIN:VEVENT
UID:allday-1
SUMMARY:워크숍
DTSTART;VALUE=DATE:20250310
DTEND;VALUE=DATE:20250311
END:VEVENT
)";

const QByteArray declined = R"(BEGIN:VEVENT
UID:declined-1
SUMMARY:안 가는 회의
DTSTART:20250310T050000Z
DTEND:20250310T060000Z
ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com
ATTENDEE;PARTSTAT=DECLINED:mailto:ME@example.com
END:VEVENT
)";

const QByteArray tentativeWithoutTitle = R"(BEGIN:VEVENT
UID:tentative-1
DTSTART:20250310T070000Z
DTEND:20250310T073000Z
ATTENDEE;PARTSTAT=DECLINED:mailto:boss@example.com
ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com
END:VEVENT
)";

const QByteArray holiday = R"(BEGIN:VEVENT
UID:holiday-1
SUMMARY:휴일 행사
DTSTART:20250310T080000Z
DTEND:20250310T090000Z
END:VEVENT
)";

QStringList describe(const QList<ActivityEvent>& events)
{
    QStringList result;
    for (const auto& event : events) {
        result.append(
            QStringLiteral("%1%2-%3 %4 %5")
                .arg(event.kind == ActivityEvent::Kind::calendar ? QString() : QStringLiteral("NOT A MEETING "))
                .arg(event.start.toUTC().toString(QStringLiteral("HH:mm")),
                    event.end.toUTC().toString(QStringLiteral("HH:mm")), event.title.value_or("<none>"),
                    event.externalID.value_or(QStringLiteral("<none>"))));
    }
    return result;
}

} // namespace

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
