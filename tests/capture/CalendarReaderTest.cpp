#include "TestRegistry.h"

#include "CalendarTexts.h"
#include "ZoneGuard.h"
#include "capture/CalendarReader.h"

#include <QProcess>
#include <QtTest>

#include <latch>
#include <thread>
#include <vector>

using namespace CalendarTexts;

namespace {

// One small calendar of each form that calendar programs write and that is easy to read wrong.

// Extra dates of an event that has no repeat rule, in a list and on lines of their own.
const QByteArray extraDates = calendar(R"(BEGIN:VEVENT
UID:rdate-1
SUMMARY:멘토링
DTSTART;TZID=Asia/Seoul:20250303T140000
DTEND;TZID=Asia/Seoul:20250303T150000
RDATE;VALUE=DATE-TIME;TZID=Asia/Seoul:20250306T140000,20250310T160000
RDATE;TZID=Asia/Seoul:20250313T140000
EXDATE;TZID=Asia/Seoul:20250306T140000
END:VEVENT
)");

// Extra periods of a series, one with its end and one with its length, before and after New
// York's change to daylight saving time on 9 March 2025.
const QByteArray extraPeriods = calendar(R"(BEGIN:VEVENT
UID:period-1
SUMMARY:Design review
DTSTART;TZID=America/New_York:20250305T090000
DTEND;TZID=America/New_York:20250305T100000
RRULE:FREQ=WEEKLY;COUNT=3
RDATE;VALUE=PERIOD;TZID=America/New_York:20250311T120000/20250311T150000
RDATE;VALUE=PERIOD:20250313T150000Z/PT2H
END:VEVENT
)");

// Two calendar objects in one file.
const QByteArray twoObjects = calendar(R"(BEGIN:VEVENT
UID:object-a
SUMMARY:1분기 계획
DTSTART:20250310T010000Z
DTEND:20250310T020000Z
END:VEVENT
)")
    + calendar(R"(BEGIN:VEVENT
UID:object-b
SUMMARY:채용 면접
DTSTART;TZID=Office:20250310T150000
DTEND;TZID=Office:20250310T160000
END:VEVENT
)",
        "BEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0900\nTZOFFSETTO:+0900\n"
        "END:STANDARD\nEND:VTIMEZONE\n");

// Windows zone names, one whose VTIMEZONE is named otherwise and one without any; 10:00 in Los
// Angeles is 03:00 in Seoul the next day, 02:00 once the United States changed to daylight saving
// time (9 March 2025), and 09:00 in Berlin is 03:00 in New York, 04:00 after that day.
const QByteArray windowsZones = calendar(R"(BEGIN:VEVENT
UID:windows-1
SUMMARY:Vendor sync
DTSTART;TZID=Pacific Standard Time:20250306T100000
DTEND;TZID=Pacific Standard Time:20250306T110000
RRULE:FREQ=WEEKLY;BYDAY=TH
END:VEVENT
BEGIN:VEVENT
UID:windows-2
SUMMARY:Berlin call
DTSTART;TZID=W. Europe Standard Time:20250306T090000
DTEND;TZID=W. Europe Standard Time:20250306T093000
RRULE:FREQ=WEEKLY;BYDAY=TH
END:VEVENT
)",
    "BEGIN:VTIMEZONE\nTZID:Pacific Standard Time 1\nBEGIN:STANDARD\nDTSTART:16010101T020000\nTZOFFSETFROM:-0700\n"
    "TZOFFSETTO:-0800\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\nEND:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:16010101T020000\n"
    "TZOFFSETFROM:-0800\nTZOFFSETTO:-0700\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n");

// A cancelled occurrence of a series and a cancelled event.
const QByteArray cancelled = calendar(R"(BEGIN:VEVENT
UID:cancel-1
SUMMARY:주간 회의
DTSTART;TZID=Asia/Seoul:20250303T100000
DTEND;TZID=Asia/Seoul:20250303T110000
RRULE:FREQ=WEEKLY;BYDAY=MO
END:VEVENT
BEGIN:VEVENT
UID:cancel-1
RECURRENCE-ID;TZID=Asia/Seoul:20250310T100000
SUMMARY:주간 회의
STATUS:CANCELLED
DTSTART;TZID=Asia/Seoul:20250310T100000
DTEND;TZID=Asia/Seoul:20250310T110000
END:VEVENT
BEGIN:VEVENT
UID:cancel-2
SUMMARY:점심 약속
STATUS:CANCELLED
DTSTART;TZID=Asia/Seoul:20250310T120000
DTEND;TZID=Asia/Seoul:20250310T130000
END:VEVENT
)");

// A Thursday meeting moved, from 6 March on, to Mondays four hours later and half as long: the
// move crosses New York's change to daylight saving time, and later meetings keep the clock time.
// A Friday meeting moved, from 14 March on, two days earlier.
const QByteArray thisAndLater = calendar(R"(BEGIN:VEVENT
UID:later-1
SUMMARY:Team sync
DTSTART;TZID=America/New_York:20250227T100000
DTEND;TZID=America/New_York:20250227T110000
RRULE:FREQ=WEEKLY;BYDAY=TH
END:VEVENT
BEGIN:VEVENT
UID:later-1
RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=America/New_York:20250306T100000
SUMMARY:Team sync (Mondays)
DTSTART;TZID=America/New_York:20250310T140000
DTEND;TZID=America/New_York:20250310T143000
END:VEVENT
BEGIN:VEVENT
UID:later-2
SUMMARY:회고
DTSTART;TZID=Asia/Seoul:20250307T160000
DTEND;TZID=Asia/Seoul:20250307T170000
RRULE:FREQ=WEEKLY;BYDAY=FR
END:VEVENT
BEGIN:VEVENT
UID:later-2
RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Asia/Seoul:20250314T160000
SUMMARY:회고 (수요일)
DTSTART;TZID=Asia/Seoul:20250312T160000
DTEND;TZID=Asia/Seoul:20250312T170000
END:VEVENT
BEGIN:VEVENT
UID:later-1
RECURRENCE-ID;TZID=America/New_York:20250320T100000
SUMMARY:Team sync (moved once)
DTSTART;TZID=America/New_York:20250325T090000
DTEND;TZID=America/New_York:20250325T100000
END:VEVENT
)");

// Copies of one event: the higher SEQUENCE wins, then the later LAST-MODIFIED, whatever comes
// first in the file.
const QByteArray copies = calendar(R"(BEGIN:VEVENT
UID:copy-1
SEQUENCE:0
SUMMARY:킥오프 (옛 시간)
DTSTART:20250310T010000Z
DTEND:20250310T020000Z
END:VEVENT
BEGIN:VEVENT
UID:copy-1
SEQUENCE:1
SUMMARY:킥오프
DTSTART:20250310T050000Z
DTEND:20250310T060000Z
END:VEVENT
BEGIN:VEVENT
UID:copy-2
LAST-MODIFIED:20250301T000000Z
SUMMARY:리뷰 (옛 시간)
DTSTART:20250310T060000Z
DTEND:20250310T070000Z
END:VEVENT
BEGIN:VEVENT
UID:copy-2
LAST-MODIFIED:20250305T000000Z
SUMMARY:리뷰
DTSTART:20250310T080000Z
DTEND:20250310T090000Z
END:VEVENT
BEGIN:VEVENT
UID:copy-3
SEQUENCE:2
LAST-MODIFIED:20250301T000000Z
SUMMARY:회고
DTSTART:20250310T090000Z
DTEND:20250310T100000Z
END:VEVENT
BEGIN:VEVENT
UID:copy-3
SEQUENCE:1
LAST-MODIFIED:20250305T000000Z
SUMMARY:회고 (옛 판)
DTSTART:20250310T100000Z
DTEND:20250310T110000Z
END:VEVENT
)");

// Two repeat rules: the occurrences of both.
const QByteArray twoRules = calendar(R"(BEGIN:VEVENT
UID:rules-1
SUMMARY:운동
DTSTART;TZID=Asia/Seoul:20250303T070000
DTEND;TZID=Asia/Seoul:20250303T080000
RRULE:FREQ=WEEKLY;BYDAY=MO
RRULE:FREQ=WEEKLY;BYDAY=WE
END:VEVENT
)");

// Lists of 600 dates, a day apart from 1 January 2025 on: a series' extra dates at 09:00 and a
// daily series' exceptions at 18:00.
QByteArray longLists()
{
    QByteArray dates;
    QByteArray exceptions;
    for (int day = 0; day < 600; ++day) {
        const QByteArray date = QDate(2025, 1, 1).addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1();
        dates += (day > 0 ? "," : "") + date + "T090000";
        exceptions += (day > 0 ? "," : "") + date + "T180000";
    }
    return calendar("BEGIN:VEVENT\nUID:lists-1\nSUMMARY:긴 목록\nDTSTART;TZID=Asia/Seoul:20241231T090000\n"
                    "DTEND;TZID=Asia/Seoul:20241231T100000\nRDATE;TZID=Asia/Seoul:"
        + dates
        + "\nEND:VEVENT\nBEGIN:VEVENT\nUID:lists-2\nSUMMARY:저녁 점검\nDTSTART;TZID=Asia/Seoul:20241231T180000\n"
          "DTEND;TZID=Asia/Seoul:20241231T183000\nRRULE:FREQ=DAILY\nEXDATE;TZID=Asia/Seoul:"
        + exceptions + "\nEND:VEVENT\n");
}

// A changed occurrence with its end and, beside it, a length of nothing (as Thunderbird writes them).
const QByteArray endAndLength = calendar(R"(BEGIN:VEVENT
UID:both-1
SUMMARY:설계 검토
DTSTART;TZID=Asia/Seoul:20250303T100000
DTEND;TZID=Asia/Seoul:20250303T110000
RRULE:FREQ=WEEKLY;BYDAY=MO
END:VEVENT
BEGIN:VEVENT
UID:both-1
RECURRENCE-ID;TZID=Asia/Seoul:20250310T100000
SUMMARY:설계 검토 (옮김)
DTSTART;TZID=Asia/Seoul:20250310T140000
DTEND;TZID=Asia/Seoul:20250310T150000
DURATION:PT0S
END:VEVENT
)");

// A Monday series that begins on a Tuesday (as KOrganizer, Exchange and Apple write them).
const QByteArray startOffTheRule = calendar(R"(BEGIN:VEVENT
UID:offday-1
SUMMARY:주간 보고
DTSTART;TZID=Asia/Seoul:20250304T090000
DTEND;TZID=Asia/Seoul:20250304T093000
RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=3
END:VEVENT
)");

// Four years of an account's meetings, one every twelve hours from 1 January 2022 (3,000 of them),
// with a weekly series among them, one of its meetings moved a year on, and an appointment moved
// from 10 March to June (its newer copy far from the day).
QByteArray longExport()
{
    QByteArray body;
    const QDateTime first(QDate(2022, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < 3000; ++i) {
        const QDateTime start = first.addSecs(qint64(i) * 12 * 3600);
        body += "BEGIN:VEVENT\nUID:record-" + QByteArray::number(i) + "\nSUMMARY:기록 " + QByteArray::number(i)
            + "\nDESCRIPTION:안건과 참석자\\, 회의실\nDTSTART:"
            + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\nDTEND:"
            + start.addSecs(1800).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\nEND:VEVENT\n";
    }
    return calendar(body + R"(BEGIN:VEVENT
UID:weekly-long
SUMMARY:주간 회의
DTSTART;TZID=Asia/Seoul:20220103T100000
DTEND;TZID=Asia/Seoul:20220103T110000
RRULE:FREQ=WEEKLY
END:VEVENT
BEGIN:VEVENT
UID:weekly-long
RECURRENCE-ID;TZID=Asia/Seoul:20240108T100000
SUMMARY:1년 미룬 회의
DTSTART;TZID=Asia/Seoul:20250310T160000
DTEND;TZID=Asia/Seoul:20250310T170000
END:VEVENT
BEGIN:VEVENT
UID:moved-away
SEQUENCE:0
SUMMARY:옛 약속
DTSTART;TZID=Asia/Seoul:20250310T140000
DTEND;TZID=Asia/Seoul:20250310T150000
END:VEVENT
BEGIN:VEVENT
UID:moved-away
SEQUENCE:1
SUMMARY:옮긴 약속
DTSTART;TZID=Asia/Seoul:20250610T140000
DTEND;TZID=Asia/Seoul:20250610T150000
END:VEVENT
)");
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

    // The meetings as "HH:mm-HH:mm title" on the clock of the zone.
    static QStringList onClock(const QList<ActivityEvent>& meetings, const QTimeZone& zone)
    {
        QStringList lines;
        for (const ActivityEvent& meeting : meetings)
            lines.append(meeting.start.toTimeZone(zone).toString(QStringLiteral("HH:mm")) + QLatin1Char('-')
                + meeting.end.toTimeZone(zone).toString(QStringLiteral("HH:mm")) + QLatin1Char(' ')
                + meeting.title.value_or(QString()));
        return lines;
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

    // Forms that calendar programs write, each read for days in Seoul and in New York on both sides
    // of a change of daylight saving time.
    void formsOfCalendarPrograms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");
        const QByteArray seoul = "Asia/Seoul";
        const QByteArray newYork = "America/New_York";
        QTest::newRow("extra date, first")
            << extraDates << seoul << QDate(2025, 3, 3) << QStringList { "14:00-15:00 멘토링" };
        QTest::newRow("extra date excluded") << extraDates << seoul << QDate(2025, 3, 6) << QStringList {};
        QTest::newRow("extra date in a list")
            << extraDates << seoul << QDate(2025, 3, 10) << QStringList { "16:00-17:00 멘토링" };
        QTest::newRow("extra date on its line")
            << extraDates << newYork << QDate(2025, 3, 13) << QStringList { "01:00-02:00 멘토링" };
        QTest::newRow("series before daylight saving")
            << extraPeriods << seoul << QDate(2025, 3, 5) << QStringList { "23:00-00:00 Design review" };
        QTest::newRow("period with its end")
            << extraPeriods << newYork << QDate(2025, 3, 11) << QStringList { "12:00-15:00 Design review" };
        QTest::newRow("period and series, Seoul")
            << extraPeriods << seoul << QDate(2025, 3, 12)
            << QStringList { "01:00-04:00 Design review", "22:00-23:00 Design review" };
        QTest::newRow("period with its length")
            << extraPeriods << newYork << QDate(2025, 3, 13) << QStringList { "11:00-13:00 Design review" };
        QTest::newRow("two calendar objects") << twoObjects << seoul << QDate(2025, 3, 10)
                                              << QStringList { "10:00-11:00 1분기 계획", "15:00-16:00 채용 면접" };
        QTest::newRow("Windows zones, Seoul, before")
            << windowsZones << seoul << QDate(2025, 3, 7) << QStringList { "03:00-04:00 Vendor sync" };
        QTest::newRow("Windows zones, Seoul, after")
            << windowsZones << seoul << QDate(2025, 3, 14) << QStringList { "02:00-03:00 Vendor sync" };
        QTest::newRow("Windows zones, New York, before")
            << windowsZones << newYork << QDate(2025, 3, 6)
            << QStringList { "03:00-03:30 Berlin call", "13:00-14:00 Vendor sync" };
        QTest::newRow("Windows zones, New York, after")
            << windowsZones << newYork << QDate(2025, 3, 13)
            << QStringList { "04:00-04:30 Berlin call", "13:00-14:00 Vendor sync" };
        QTest::newRow("cancelled") << cancelled << seoul << QDate(2025, 3, 10) << QStringList {};
        QTest::newRow("not cancelled") << cancelled << seoul << QDate(2025, 3, 17)
                                       << QStringList { "10:00-11:00 주간 회의" };
        QTest::newRow("before the change")
            << thisAndLater << newYork << QDate(2025, 2, 27) << QStringList { "10:00-11:00 Team sync" };
        QTest::newRow("the change") << thisAndLater << newYork << QDate(2025, 3, 10)
                                    << QStringList { "14:00-14:30 Team sync (Mondays)" };
        QTest::newRow("a Thursday after the change") << thisAndLater << newYork << QDate(2025, 3, 13) << QStringList {};
        QTest::newRow("a later occurrence, New York")
            << thisAndLater << newYork << QDate(2025, 3, 17) << QStringList { "14:00-14:30 Team sync (Mondays)" };
        QTest::newRow("a later occurrence, Seoul")
            << thisAndLater << seoul << QDate(2025, 3, 18) << QStringList { "03:00-03:30 Team sync (Mondays)" };
        QTest::newRow("a later occurrence changed on its own")
            << thisAndLater << newYork << QDate(2025, 3, 24) << QStringList {};
        QTest::newRow("moved earlier") << thisAndLater << seoul << QDate(2025, 3, 12)
                                       << QStringList { "16:00-17:00 회고 (수요일)" };
        QTest::newRow("a later occurrence moved earlier")
            << thisAndLater << seoul << QDate(2025, 3, 19) << QStringList { "16:00-17:00 회고 (수요일)" };
        QTest::newRow("the one changed on its own")
            << thisAndLater << newYork << QDate(2025, 3, 25) << QStringList { "09:00-10:00 Team sync (moved once)" };
        QTest::newRow("copies") << copies << seoul << QDate(2025, 3, 10)
                                << QStringList { "14:00-15:00 킥오프", "17:00-18:00 리뷰", "18:00-19:00 회고" };
        QTest::newRow("first rule") << twoRules << seoul << QDate(2025, 3, 10) << QStringList { "07:00-08:00 운동" };
        QTest::newRow("second rule") << twoRules << seoul << QDate(2025, 3, 12) << QStringList { "07:00-08:00 운동" };
        QTest::newRow("the 578th extra date and exception")
            << longLists() << seoul << QDate(2026, 8, 1) << QStringList { "09:00-10:00 긴 목록" };
        QTest::newRow("after the lists") << longLists() << seoul << QDate(2026, 9, 1)
                                         << QStringList { "18:00-18:30 저녁 점검" };
        QTest::newRow("an end beside a length of nothing")
            << endAndLength << seoul << QDate(2025, 3, 10) << QStringList { "14:00-15:00 설계 검토 (옮김)" };
        QTest::newRow("a start its rule does not name")
            << startOffTheRule << seoul << QDate(2025, 3, 4) << QStringList { "09:00-09:30 주간 보고" };
        QTest::newRow("the rule after such a start")
            << startOffTheRule << seoul << QDate(2025, 3, 10) << QStringList { "09:00-09:30 주간 보고" };
        QTest::newRow("before such a start") << startOffTheRule << seoul << QDate(2025, 3, 3) << QStringList {};
        QTest::newRow("a change that names its day, moved")
            << calendar(changedByDay) << seoul << QDate(2025, 3, 10) << QStringList { "15:00-16:00 주간 회의 (옮김)" };
        QTest::newRow("a change that names its day, cancelled")
            << calendar(changedByDay) << seoul << QDate(2025, 3, 17) << QStringList { "14:00-14:30 오후 점검" };
        QTest::newRow("a change that names its day, this and later")
            << calendar(changedByDay) << newYork << QDate(2025, 4, 6) << QStringList { "22:00-23:00 주간 회의 (11시)" };
        QTest::newRow("a change that names its day, unchanged before")
            << calendar(changedByDay) << seoul << QDate(2025, 3, 24)
            << QStringList { "10:00-11:00 주간 회의", "14:00-14:30 오후 점검" };
        // As Windows tools write a file: a byte-order mark before its first line.
        QTest::newRow("a byte-order mark first") << "\xEF\xBB\xBF" + twoObjects << seoul << QDate(2025, 3, 10)
                                                 << QStringList { "10:00-11:00 1분기 계획", "15:00-16:00 채용 면접" };
    }
    void formsOfCalendarPrograms()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        const QTimeZone dayZone(zone);
        const QDateTime start(day, QTime(0, 0), dayZone);
        const CalendarReader::Result result = CalendarReader::read(text, start.toUTC(), start.addDays(1).toUTC(), {});
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QTEST(onClock(result.meetings, dayZone), "expected");
    }

    // A meeting lasts as long as it says, weeks or a whole year, up to a bound no calendar means;
    // it comes with the days it reaches, however long before them it began.
    void aMeetingLastsAsLongAsItSays_data()
    {
        QTest::addColumn<QByteArray>("end"); // the DTEND or DURATION line
        QTest::addColumn<int>("day"); // days after the meeting's start
        QTest::addColumn<int>("hours"); // its length; -1: not on that day
        const int bound = CalendarReader::maxMeetingDays * 24;
        const int past = CalendarReader::maxMeetingDays + 1;
        QTest::newRow("two days") << QByteArray("DURATION:P2D") << 0 << 48;
        QTest::newRow("four weeks, its twentieth day") << QByteArray("DURATION:P4W") << 20 << 4 * 7 * 24;
        QTest::newRow("four weeks by its end, its last day")
            << QByteArray("DTEND:20250407T010000Z") << 27 << 4 * 7 * 24;
        QTest::newRow("a year's conference, in autumn") << QByteArray("DTEND:20260310T010000Z") << 200 << 365 * 24;
        QTest::newRow("a length in the billions of hours") << QByteArray("DURATION:P99999999W") << 0 << bound;
        QTest::newRow("a length past what a number holds") << QByteArray("DURATION:P999999999999999999W") << 0 << bound;
        QTest::newRow("such a length, past the bound") << QByteArray("DURATION:P999999999999999999W") << past << -1;
        QTest::newRow("an end in another millennium") << QByteArray("DTEND:30250310T010000Z") << 13 << bound;
        QTest::newRow("such an end, past the bound") << QByteArray("DTEND:30250310T010000Z") << past << -1;
    }
    void aMeetingLastsAsLongAsItSays()
    {
        QFETCH(QByteArray, end);
        QFETCH(int, day);
        const QByteArray text = calendar(
            "BEGIN:VEVENT\nUID:long-1\nSUMMARY:긴 회의\nDTSTART:20250310T010000Z\n" + end + "\nEND:VEVENT\n");
        const auto [from, to] = seoulDay(QDate(2025, 3, 10).addDays(day));
        const CalendarReader::Result result = CalendarReader::read(text, from, to, {});
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QFETCH(int, hours);
        QCOMPARE(result.meetings.size(), hours < 0 ? 0 : 1);
        if (hours >= 0)
            QCOMPARE(result.meetings.first().start.secsTo(result.meetings.first().end), qint64(hours) * 3600);
    }

    // A yearly rule with days of the month meets on those days of every month of its years (of the
    // months BYMONTH names, when it names some), as an expansion of its own, written here for such
    // rules alone, gives: read for its whole span and for single days near its end.
    void yearlyDaysOfTheMonth_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("first"); // the range read
        QTest::addColumn<QDate>("last");
        const QDate start(2026, 8, 15);
        const QByteArray counted = "FREQ=YEARLY;BYMONTHDAY=15;COUNT=25";
        QTest::newRow("the 15th, 25 times") << counted << start << QDate(2026, 1, 1) << QDate(2030, 12, 31);
        QTest::newRow("the 15th, a month after the start")
            << counted << start << QDate(2026, 9, 15) << QDate(2026, 9, 15);
        QTest::newRow("the 15th, the last time") << counted << start << QDate(2028, 8, 15) << QDate(2028, 8, 15);
        QTest::newRow("the 15th, once the count is over")
            << counted << start << QDate(2028, 9, 15) << QDate(2029, 8, 15);
        QTest::newRow("the last day of every month") << QByteArray("FREQ=YEARLY;BYMONTHDAY=-1;COUNT=14")
                                                     << QDate(2026, 1, 31) << QDate(2026, 1, 1) << QDate(2027, 12, 31);
        QTest::newRow("the 31st, where a month has one")
            << QByteArray("FREQ=YEARLY;BYMONTHDAY=31") << QDate(2026, 1, 31) << QDate(2026, 1, 1)
            << QDate(2026, 12, 31);
        QTest::newRow("every other year") << QByteArray("FREQ=YEARLY;INTERVAL=2;BYMONTHDAY=1,15") << QDate(2026, 1, 1)
                                          << QDate(2026, 6, 1) << QDate(2028, 3, 1);
        QTest::newRow("the months named") << QByteArray("FREQ=YEARLY;BYMONTH=3,9;BYMONTHDAY=15;COUNT=5")
                                          << QDate(2026, 3, 15) << QDate(2026, 1, 1) << QDate(2029, 12, 31);
    }
    void yearlyDaysOfTheMonth()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QDate, start);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        // The expansion of the rule: each year of the interval, each month (or those named), each
        // day named (from the month's end when negative), from the start on, up to the count.
        QHash<QByteArray, QByteArray> parts;
        for (const QByteArray& part : rule.split(';'))
            parts.insert(part.left(part.indexOf('=')), part.mid(part.indexOf('=') + 1));
        const int interval = parts.value("INTERVAL", "1").toInt();
        const int count = parts.value("COUNT", "0").toInt();
        QList<int> months;
        for (const QByteArray& month : parts.value("BYMONTH").split(','))
            if (!month.isEmpty())
                months.append(month.toInt());
        if (months.isEmpty())
            months = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
        QList<QDate> occurrences;
        for (int year = start.year(); year <= 2040 && (count == 0 || occurrences.size() < count); year += interval) {
            QList<QDate> ofYear;
            for (const int month : months)
                for (const QByteArray& named : parts.value("BYMONTHDAY").split(',')) {
                    const int day = named.toInt();
                    const int days = QDate(year, month, 1).daysInMonth();
                    if (day != 0 && std::abs(day) <= days)
                        ofYear.append(QDate(year, month, day > 0 ? day : days + day + 1));
                }
            std::sort(ofYear.begin(), ofYear.end());
            for (const QDate& day : std::as_const(ofYear))
                if (day >= start && (count == 0 || occurrences.size() < count))
                    occurrences.append(day);
        }
        QStringList expected;
        for (const QDate& day : std::as_const(occurrences))
            if (day >= first && day <= last)
                expected.append(day.toString(Qt::ISODate) + QStringLiteral(" 10:00-11:00 월례 점검"));

        const QByteArray text = calendar("BEGIN:VEVENT\nUID:yearly-1\nSUMMARY:월례 점검\nDTSTART;TZID=Asia/Seoul:"
            + start.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T100000\nDTEND;TZID=Asia/Seoul:"
            + start.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T110000\nRRULE:" + rule + "\nEND:VEVENT\n");
        const CalendarReader::Result result
            = CalendarReader::read(text, seoulDay(first).first, seoulDay(last).second, {});
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QStringList read;
        for (const ActivityEvent& meeting : result.meetings) {
            const QDateTime begins = meeting.start.toTimeZone(QTimeZone("Asia/Seoul"));
            read.append(begins.toString(QStringLiteral("yyyy-MM-dd HH:mm-"))
                + meeting.end.toTimeZone(QTimeZone("Asia/Seoul")).toString(QStringLiteral("HH:mm ")) + *meeting.title);
        }
        QCOMPARE(read, expected);
    }

    // A long export is read for the days asked for: what it holds about them, its series, a
    // meeting moved into them and a copy moved away included, costs what those days need.
    void aLongExportIsReadForTheDaysAsked_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a Monday with a moved meeting")
            << QDate(2025, 3, 10)
            << QStringList { "09:00-09:30 기록 2328", "10:00-11:00 주간 회의", "16:00-17:00 1년 미룬 회의",
                   "21:00-21:30 기록 2329" };
        QTest::newRow("the day the copy moved to") << QDate(
            2025, 6, 10) << QStringList { "09:00-09:30 기록 2512", "14:00-15:00 옮긴 약속", "21:00-21:30 기록 2513" };
        QTest::newRow("the day the meeting was moved from")
            << QDate(2024, 1, 8) << QStringList { "09:00-09:30 기록 1474", "21:00-21:30 기록 1475" };
    }
    void aLongExportIsReadForTheDaysAsked()
    {
        QFETCH(QDate, day);
        static const QByteArray text = longExport();
        CalendarReadLimits limits;
        // The whole file's tree would cost some 15 MB; a day's, a small part of it.
        limits.maxParseCost = 2 * 1024 * 1024;
        const auto [from, to] = seoulDay(day);
        const CalendarReader::Result result = CalendarReader::read(text, from, to, {}, limits);
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QTEST(onClock(result.meetings, QTimeZone("Asia/Seoul")), "expected");
    }

    // Several readers whose first zone lookups meet, each time in a fresh process (libical keeps its
    // zones for the process, so only a process's first lookups can meet while it makes them). A
    // process that crashes ends with a signal.
    void firstReadsOnSeveralThreadsAtOnce()
    {
        if (qEnvironmentVariableIsSet(firstReadsChild)) {
            readOnSeveralThreadsAtOnce();
            return;
        }
        const QString program = QCoreApplication::applicationFilePath();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(firstReadsChild), QStringLiteral("1"));
        constexpr int processes = 240;
        constexpr int atOnce = 4;
        int started = 0;
        QStringList failures;
        std::vector<std::unique_ptr<QProcess>> running;
        while (started < processes || !running.empty()) {
            while (started < processes && int(running.size()) < atOnce) {
                auto process = std::make_unique<QProcess>();
                process->setProcessEnvironment(environment);
                process->setProcessChannelMode(QProcess::MergedChannels);
                process->start(program,
                    { QStringLiteral("CalendarReaderTest"), QStringLiteral("firstReadsOnSeveralThreadsAtOnce") });
                QVERIFY2(process->waitForStarted(), qPrintable(process->errorString()));
                running.push_back(std::move(process));
                ++started;
            }
            QProcess* first = running.front().get();
            QVERIFY(first->waitForFinished(-1));
            if (first->exitStatus() != QProcess::NormalExit || first->exitCode() != 0)
                failures.append(QStringLiteral("%1 %2: %3")
                                    .arg(first->exitStatus() == QProcess::CrashExit ? "crashed" : "exit")
                                    .arg(first->exitCode())
                                    .arg(QString::fromLocal8Bit(first->readAll().right(400))));
            running.erase(running.begin());
        }
        QVERIFY2(failures.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 processes failed; the first: %3")
                           .arg(failures.size())
                           .arg(processes)
                           .arg(failures.value(0))));
    }

private:
    static constexpr const char* firstReadsChild = "TALLYDAY_CALENDAR_FIRST_READS";

    // Each thread reads a calendar whose times name zones that no VTIMEZONE of the file defines, so
    // libical looks them up among its built-in zones; the threads start reading together.
    static void readOnSeveralThreadsAtOnce()
    {
        static const char* const zones[] = { "Asia/Seoul", "America/New_York", "Europe/Berlin", "Australia/Sydney" };
        constexpr int threads = 8;
        std::latch ready(threads);
        std::vector<std::thread> readers;
        std::atomic<int> read { 0 };
        for (int i = 0; i < threads; ++i)
            readers.emplace_back([&, i] {
                const QByteArray zoneName = zones[i % std::size(zones)];
                const QByteArray text
                    = calendar("BEGIN:VEVENT\nUID:first-" + QByteArray::number(i) + "\nSUMMARY:회의\nDTSTART;TZID="
                        + zoneName + ":20250303T140000\nDTEND;TZID=" + zoneName + ":20250303T150000\nEND:VEVENT\n");
                const QDateTime from(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc());
                ready.arrive_and_wait();
                const CalendarReader::Result result = CalendarReader::read(text, from, from.addDays(7), {});
                if (result.outcome == CalendarReader::Outcome::read && result.meetings.size() == 1)
                    ++read;
            });
        for (std::thread& reader : readers)
            reader.join();
        QCOMPARE(read.load(), threads);
    }
};

TALLYDAY_TEST(CalendarReaderTest)
#include "CalendarReaderTest.moc"
