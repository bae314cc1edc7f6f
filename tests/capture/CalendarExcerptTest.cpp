#include "TestRegistry.h"

#include "CalendarTexts.h"
#include "ZoneGuard.h"
#include "capture/CalendarExcerpt.h"
#include "capture/CalendarReader.h"

#include <QtTest>

using namespace CalendarTexts;

namespace {

const QTimeZone kSeoul("Asia/Seoul");
const QDate kDay(2025, 3, 10);

// A weekly series whose repeat rule's name is folded across two lines, as RFC 5545 allows.
const QByteArray foldedName = calendar("BEGIN:VEVENT\nUID:folded-1\nSUMMARY:화요 회의\n"
                                       "DTSTART;TZID=Asia/Seoul:20250107T100000\n"
                                       "DTEND;TZID=Asia/Seoul:20250107T110000\nRRU\n LE:FREQ=WEEKLY;BYDAY=TU\n"
                                       "END:VEVENT\n");

// Mondays from 6 January; from 3 February on, moved nine weeks later; the occurrence of 10
// February (9 weeks later: 14 April) cancelled on its own, written at its first date.
const QByteArray movedFar = calendar(R"(BEGIN:VEVENT
UID:far-1
SUMMARY:월요 점검
DTSTART;TZID=Asia/Seoul:20250106T100000
DTEND;TZID=Asia/Seoul:20250106T110000
RRULE:FREQ=WEEKLY;BYDAY=MO
END:VEVENT
BEGIN:VEVENT
UID:far-1
RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Asia/Seoul:20250203T100000
SUMMARY:월요 점검 (옮김)
DTSTART;TZID=Asia/Seoul:20250407T100000
DTEND;TZID=Asia/Seoul:20250407T110000
END:VEVENT
BEGIN:VEVENT
UID:far-1
RECURRENCE-ID;TZID=Asia/Seoul:20250210T100000
SUMMARY:월요 점검 (취소)
STATUS:CANCELLED
DTSTART;TZID=Asia/Seoul:20250210T100000
DTEND;TZID=Asia/Seoul:20250210T110000
END:VEVENT
)");

// Tuesdays at 8:00 in Seoul; the occurrence of 11 March changed twice: first moved to 27 May,
// then (a later SEQUENCE, its RECURRENCE-ID written in UTC, on 10 March) to 3 April.
const QByteArray copiesInTwoZones = calendar(R"(BEGIN:VEVENT
UID:zones-1
SUMMARY:화요 조회
DTSTART;TZID=Asia/Seoul:20250304T080000
DTEND;TZID=Asia/Seoul:20250304T083000
RRULE:FREQ=WEEKLY;BYDAY=TU
END:VEVENT
BEGIN:VEVENT
UID:zones-1
SEQUENCE:1
RECURRENCE-ID;TZID=Asia/Seoul:20250311T080000
SUMMARY:화요 조회 (처음 옮김)
DTSTART;TZID=Asia/Seoul:20250527T150000
DTEND;TZID=Asia/Seoul:20250527T153000
END:VEVENT
BEGIN:VEVENT
UID:zones-1
SEQUENCE:2
RECURRENCE-ID:20250310T230000Z
SUMMARY:화요 조회 (다시 옮김)
DTSTART;TZID=Asia/Seoul:20250403T100000
DTEND;TZID=Asia/Seoul:20250403T103000
END:VEVENT
)");

// Series that ended by their UNTIL or COUNT, one still running, and events of weeks.
const QByteArray endedAndLong = calendar(R"(BEGIN:VEVENT
UID:until-1
SUMMARY:끝난 주간 회의
DTSTART;TZID=Asia/Seoul:20250106T090000
DTEND;TZID=Asia/Seoul:20250106T100000
RRULE:FREQ=WEEKLY;UNTIL=20250301T000000Z
END:VEVENT
BEGIN:VEVENT
UID:count-1
SUMMARY:다섯 번 회의
DTSTART;TZID=Asia/Seoul:20250108T090000
DTEND;TZID=Asia/Seoul:20250108T100000
RRULE:FREQ=WEEKLY;COUNT=5;BYDAY=WE,FR
END:VEVENT
BEGIN:VEVENT
UID:open-1
SUMMARY:매달 회의
DTSTART;TZID=Asia/Seoul:20250110T140000
DTEND;TZID=Asia/Seoul:20250110T150000
RRULE:FREQ=MONTHLY;BYMONTHDAY=10,31
END:VEVENT
BEGIN:VEVENT
UID:long-1
SUMMARY:파견 근무
DTSTART:20250201T000000Z
DURATION:P6W
END:VEVENT
BEGIN:VEVENT
UID:long-2
SUMMARY:학회
DTSTART;TZID=Asia/Seoul:20250601T090000
DTEND;TZID=Asia/Seoul:20250720T180000
END:VEVENT
)");

// The meetings of one Seoul day as "M/d HH:mm-HH:mm title", cut to the day.
QStringList onDay(const QList<ActivityEvent>& meetings, const QDate& day)
{
    const QDateTime from(day, QTime(0, 0), kSeoul);
    const QDateTime to = from.addDays(1);
    QStringList lines;
    for (const ActivityEvent& meeting : meetings) {
        if (!CalendarReader::overlaps(meeting.start, meeting.end, from, to))
            continue;
        lines.append(std::max(meeting.start, from).toTimeZone(kSeoul).toString(QStringLiteral("M/d HH:mm-"))
            + std::min(meeting.end, to).toTimeZone(kSeoul).toString(QStringLiteral("HH:mm ")) + *meeting.title);
    }
    return lines;
}

// A calendar of the given event bodies, in the form calendar programs write.
QByteArray withEvents(const QList<QByteArray>& events)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (const QByteArray& body : events)
        text += "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// The values of the lines named `name` (the UIDs, the dates of a list), in the order they stand.
QStringList values(const QByteArray& text, const QByteArray& name)
{
    QStringList found;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith(name + ':') || trimmed.startsWith(name + ';'))
            found.append(QString::fromLatin1(trimmed.mid(trimmed.indexOf(':') + 1)));
    }
    return found;
}

} // namespace

// What the excerpt keeps of a calendar gives the meetings the whole file gives, on every day.
class CalendarExcerptTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> zone;

private Q_SLOTS:
    void initTestCase() { zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { zone.reset(); }

    // Each day of 2025 read alone (the excerpt cut for that day) against the whole year read at
    // once, whose excerpt keeps every event of these files: all their dates lie in the year.
    void everyDayGivesWhatTheWholeFileGives_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDate>("aDay"); // a day whose meetings are checked by name as well
        QTest::addColumn<QStringList>("meetings");
        QTest::newRow("a name folded across lines")
            << foldedName << QDate(2025, 3, 11) << QStringList { "3/11 10:00-11:00 화요 회의" };
        QTest::newRow("moved nine weeks, one cancelled") << movedFar << QDate(2025, 4, 14) << QStringList {};
        QTest::newRow("moved nine weeks, the next")
            << movedFar << QDate(2025, 4, 21) << QStringList { "4/21 10:00-11:00 월요 점검 (옮김)" };
        QTest::newRow("two copies of a change, in two zones")
            << copiesInTwoZones << QDate(2025, 5, 27) << QStringList { "5/27 08:00-08:30 화요 조회" };
        QTest::newRow("two copies of a change, the newer")
            << copiesInTwoZones << QDate(2025, 4, 3) << QStringList { "4/3 10:00-10:30 화요 조회 (다시 옮김)" };
        QTest::newRow("ended series and events of weeks")
            << endedAndLong << QDate(2025, 3, 10)
            << QStringList { "3/10 00:00-00:00 파견 근무", "3/10 14:00-15:00 매달 회의" };
        QTest::newRow("a conference of seven weeks")
            << endedAndLong << QDate(2025, 7, 1) << QStringList { "7/1 00:00-00:00 학회" };
    }
    void everyDayGivesWhatTheWholeFileGives()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDate, aDay);
        const QDate first(2025, 1, 1);
        const QDateTime yearFrom(first, QTime(0, 0), kSeoul);
        const CalendarReader::Result whole
            = CalendarReader::read(text, yearFrom.toUTC(), yearFrom.addYears(1).toUTC(), {});
        QCOMPARE(whole.outcome, CalendarReader::Outcome::read);
        for (QDate day = first; day.year() == 2025; day = day.addDays(1)) {
            const QDateTime from(day, QTime(0, 0), kSeoul);
            const CalendarReader::Result alone = CalendarReader::read(text, from.toUTC(), from.addDays(1).toUTC(), {});
            QCOMPARE(alone.outcome, CalendarReader::Outcome::read);
            const QStringList expected = onDay(whole.meetings, day);
            if (onDay(alone.meetings, day) != expected)
                QCOMPARE(onDay(alone.meetings, day).join(QStringLiteral("; ")), expected.join(QStringLiteral("; ")));
            if (day == aDay)
                QTEST(expected, "meetings");
        }
    }

    // Series whose repeat rule ended long before the days asked for cost the read nothing: an
    // export of thousands of them is read, not refused as too large.
    void seriesEndedLongAgoCostNothing()
    {
        QByteArray body;
        for (int i = 0; i < 3000; ++i)
            body += "BEGIN:VEVENT\nUID:old-" + QByteArray::number(i) + "\nSUMMARY:옛 회의\nDTSTART:2019"
                + QByteArray::number(1001 + i % 28) + "T010000Z\nDTEND:2019" + QByteArray::number(1001 + i % 28)
                + "T020000Z\nRRULE:FREQ=WEEKLY;" + (i % 2 ? "UNTIL=20200301T000000Z" : "COUNT=20") + "\nEND:VEVENT\n";
        const QByteArray text = calendar(body
            + "BEGIN:VEVENT\nUID:now-1\nSUMMARY:이번 주 회의\nDTSTART:20250310T050000Z\nDTEND:20250310T060000Z\n"
              "RRULE:FREQ=WEEKLY\nEND:VEVENT\n");
        CalendarReadLimits limits;
        // Room for a few thousand lines: the ended series hold some twenty thousand.
        limits.maxParseCost = 2LL * 1024 * 1024;
        const QDateTime from(QDate(2025, 3, 10), QTime(0, 0), kSeoul);
        const CalendarReader::Result result
            = CalendarReader::read(text, from.toUTC(), from.addDays(1).toUTC(), {}, limits);
        QCOMPARE(result.outcome, CalendarReader::Outcome::read);
        QCOMPARE(onDay(result.meetings, from.date()), QStringList { "3/10 14:00-15:00 이번 주 회의" });
    }
    // A list of dates comes out a date to a line (libical reads at most 500 values of one line),
    // only the dates near the range, unless later occurrences of its series are moved: then a far
    // date may still matter.
    void listsComeOutADateToALine_data()
    {
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<QStringList>("dates");
        const QByteArray series = "UID:s\r\nDTSTART:20240101T010000Z\r\nRRULE:FREQ=DAILY\r\n"
                                  "EXDATE:20240102T010000Z,20250310T010000Z,20250311T010000Z,20260101T010000Z\r\n";
        QTest::newRow("the dates near the range")
            << QList<QByteArray> { series } << QStringList { "20250310T010000Z", "20250311T010000Z" };
        QTest::newRow("every date of a series whose later occurrences move") << QList<QByteArray> {
            series, "UID:s\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20230101T010000Z\r\nDTSTART:20230101T020000Z\r\n"
        } << QStringList { "20240102T010000Z", "20250310T010000Z", "20250311T010000Z", "20260101T010000Z" };
    }

    void listsComeOutADateToALine()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QStringList, dates);
        const std::optional<QByteArray> excerpt = CalendarExcerpt::of(withEvents(events), kDay, kDay);
        QVERIFY(excerpt);
        QCOMPARE(values(*excerpt, "EXDATE"), dates);
    }

    // A calendar whose every event is kept is handed on as it came; one whose excerpt would still
    // be over the bound of lines is not excerpted at all.
    void untouchedOrOverTheBound()
    {
        const QByteArray all = withEvents({ "UID:near\r\nDTSTART:20250310T010000Z\r\n" });
        QCOMPARE(CalendarExcerpt::of(all, kDay, kDay), std::optional<QByteArray>(all));

        QList<QByteArray> many;
        for (int i = 0; i < 50; ++i)
            many.append("UID:r" + QByteArray::number(i) + "\r\nDTSTART:20240101T010000Z\r\nRRULE:FREQ=DAILY\r\n");
        many.append("UID:far\r\nDTSTART:20240101T010000Z\r\n");
        QCOMPARE(CalendarExcerpt::of(withEvents(many), kDay, kDay, 100), std::nullopt);
        const std::optional<QByteArray> bounded = CalendarExcerpt::of(withEvents(many), kDay, kDay, 1000);
        QVERIFY(bounded);
        QCOMPARE(values(*bounded, "UID").size(), 50);
    }
};

TALLYDAY_TEST(CalendarExcerptTest)
#include "CalendarExcerptTest.moc"
