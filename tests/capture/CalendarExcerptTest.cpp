#include "TestRegistry.h"

#include "CalendarTexts.h"
#include "ZoneGuard.h"
#include "capture/CalendarExcerpt.h"
#include "capture/CalendarReader.h"

#include <QRandomGenerator>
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

// Counted series whose rule skips the periods without its day: the 31st of a month (12 of them
// run to August 2026) and 29 February (3 of them run to 2032).
const QByteArray countedMonths = calendar(R"(BEGIN:VEVENT
UID:count-31
SUMMARY:월말 정산
DTSTART;TZID=Asia/Seoul:20250131T170000
DTEND;TZID=Asia/Seoul:20250131T180000
RRULE:FREQ=MONTHLY;COUNT=12
END:VEVENT
)");
const QByteArray countedYears = calendar(R"(BEGIN:VEVENT
UID:count-29
SUMMARY:윤일 점검
DTSTART:20240229T010000Z
DTEND:20240229T020000Z
RRULE:FREQ=YEARLY;COUNT=3
END:VEVENT
)");

// Counted series of other shapes whose periods may hold no occurrence (every other month on the
// 31st, the fifth Friday, a day of the set picked by position, a weekday of some months only)
// beside shapes whose every period holds one (the second Tuesday, the 15th, June's last Monday).
const QByteArray countedShapes = calendar(R"(BEGIN:VEVENT
UID:shape-1
SUMMARY:격월 31일
DTSTART;TZID=Asia/Seoul:20250131T090000
DTEND;TZID=Asia/Seoul:20250131T093000
RRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=6
END:VEVENT
BEGIN:VEVENT
UID:shape-2
SUMMARY:다섯째 금요일
DTSTART;TZID=Asia/Seoul:20250131T100000
DTEND;TZID=Asia/Seoul:20250131T103000
RRULE:FREQ=MONTHLY;BYDAY=5FR;COUNT=5
END:VEVENT
BEGIN:VEVENT
UID:shape-3
SUMMARY:다섯째 평일
DTSTART;TZID=Asia/Seoul:20250106T110000
DTEND;TZID=Asia/Seoul:20250106T113000
RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=23;COUNT=4
END:VEVENT
BEGIN:VEVENT
UID:shape-4
SUMMARY:겨울 월요일
DTSTART;TZID=Asia/Seoul:20250106T120000
DTEND;TZID=Asia/Seoul:20250106T123000
RRULE:COUNT=14;BYMONTH=1,12;BYDAY=MO;FREQ=WEEKLY
END:VEVENT
BEGIN:VEVENT
UID:shape-5
SUMMARY:매년 31일
DTSTART;TZID=Asia/Seoul:20250131T130000
DTEND;TZID=Asia/Seoul:20250131T133000
RRULE:FREQ=YEARLY;BYMONTH=1,2,4;COUNT=3
END:VEVENT
BEGIN:VEVENT
UID:shape-6
SUMMARY:둘째 화요일
DTSTART;TZID=Asia/Seoul:20250114T140000
DTEND;TZID=Asia/Seoul:20250114T143000
RRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=8
END:VEVENT
BEGIN:VEVENT
UID:shape-7
SUMMARY:보름 회의
DTSTART;TZID=Asia/Seoul:20250120T150000
DTEND;TZID=Asia/Seoul:20250120T153000
RRULE:FREQ=MONTHLY;BYMONTHDAY=15;INTERVAL=3;COUNT=5
END:VEVENT
BEGIN:VEVENT
UID:shape-8
SUMMARY:6월 마지막 월요일
DTSTART;TZID=Asia/Seoul:20250630T160000
DTEND;TZID=Asia/Seoul:20250630T163000
RRULE:FREQ=YEARLY;BYMONTH=6;BYDAY=-1MO;COUNT=2
END:VEVENT
)");

// A one-hour event with extra periods of 60 and of 10 days.
const QByteArray longPeriods = calendar(R"(BEGIN:VEVENT
UID:periods-1
SUMMARY:현장 파견
DTSTART:20260105T010000Z
DTEND:20260105T020000Z
RDATE;VALUE=PERIOD:20260120T010000Z/P60D,20260301T010000Z/20260311T010000Z,20260401T010000Z/PT1H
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

// Every value of the text's lines, a value of a list to a line ("NAME;PARAMS:value"), sorted: the
// same for a text and its excerpt when the excerpt left nothing out.
QStringList everyValue(QByteArray text)
{
    QStringList found;
    for (const QByteArray& line : text.replace("\r\n ", "").replace("\r\n", "\n").split('\n')) {
        const qsizetype colon = line.indexOf(':');
        for (const QByteArray& value : line.mid(colon + 1).split(','))
            found.append(QString::fromUtf8(line.left(colon + 1) + value.trimmed()));
    }
    found.sort();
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

    // Each day of a span read alone (the excerpt cut for that day) against the whole span read at
    // once, whose excerpt keeps every event of these files (all their dates lie in the span): the
    // day-only read is what the calendar folder falls back to for a large file.
    void everyDayGivesWhatTheWholeFileGives_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("aDay"); // a day whose meetings are checked by name as well
        QTest::addColumn<QStringList>("meetings");
        const QDate first(2025, 1, 1);
        const QDate last(2025, 12, 31);
        QTest::newRow("a name folded across lines")
            << foldedName << first << last << QDate(2025, 3, 11) << QStringList { "3/11 10:00-11:00 화요 회의" };
        QTest::newRow("moved nine weeks, one cancelled")
            << movedFar << first << last << QDate(2025, 4, 14) << QStringList {};
        QTest::newRow("moved nine weeks, the next")
            << movedFar << first << last << QDate(2025, 4, 21) << QStringList { "4/21 10:00-11:00 월요 점검 (옮김)" };
        QTest::newRow("two copies of a change, in two zones")
            << copiesInTwoZones << first << last << QDate(2025, 5, 27) << QStringList { "5/27 08:00-08:30 화요 조회" };
        QTest::newRow("two copies of a change, the newer") << copiesInTwoZones << first << last << QDate(2025, 4, 3)
                                                           << QStringList { "4/3 10:00-10:30 화요 조회 (다시 옮김)" };
        QTest::newRow("ended series and events of weeks")
            << endedAndLong << first << last << QDate(2025, 3, 10)
            << QStringList { "3/10 00:00-00:00 파견 근무", "3/10 14:00-15:00 매달 회의" };
        QTest::newRow("a conference of seven weeks")
            << endedAndLong << first << last << QDate(2025, 7, 1) << QStringList { "7/1 00:00-00:00 학회" };
        QTest::newRow("twelve months of a 31st, the last")
            << countedMonths << QDate(2025, 1, 1) << QDate(2026, 9, 30) << QDate(2026, 8, 31)
            << QStringList { "8/31 17:00-18:00 월말 정산" };
        QTest::newRow("three years of 29 February, the last")
            << countedYears << QDate(2024, 2, 1) << QDate(2032, 3, 31) << QDate(2032, 2, 29)
            << QStringList { "2/29 10:00-11:00 윤일 점검" };
        QTest::newRow("counted rules of other shapes")
            << countedShapes << QDate(2025, 1, 1) << QDate(2027, 2, 28) << QDate(2025, 3, 31)
            << QStringList { "3/31 09:00-09:30 격월 31일" };
        QTest::newRow("a period of 60 days, its 48th")
            << longPeriods << QDate(2026, 1, 1) << QDate(2026, 4, 30) << QDate(2026, 3, 9)
            << QStringList { "3/9 00:00-00:00 현장 파견", "3/9 00:00-00:00 현장 파견" };
        QTest::newRow("a period of 60 days, its 60th")
            << longPeriods << QDate(2026, 1, 1) << QDate(2026, 4, 30) << QDate(2026, 3, 20)
            << QStringList { "3/20 00:00-00:00 현장 파견" };
        QTest::newRow("changes that name a day") << calendar(changedByDay) << first << last << QDate(2025, 3, 10)
                                                 << QStringList { "3/10 15:00-16:00 주간 회의 (옮김)" };
    }
    void everyDayGivesWhatTheWholeFileGives()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, aDay);
        // The reference is the whole file: the span's excerpt leaves nothing out.
        const std::optional<QByteArray> spanExcerpt = CalendarExcerpt::of(text, first.addDays(-1), last.addDays(1));
        QVERIFY(spanExcerpt);
        QCOMPARE(everyValue(*spanExcerpt), everyValue(text));
        const QDateTime spanFrom(first, QTime(0, 0), kSeoul);
        const QDateTime spanTo(last.addDays(1), QTime(0, 0), kSeoul);
        const CalendarReader::Result whole = CalendarReader::read(text, spanFrom.toUTC(), spanTo.toUTC(), {});
        QCOMPARE(whole.outcome, CalendarReader::Outcome::read);
        for (QDate day = first; day <= last; day = day.addDays(1)) {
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

    // A counted series whose last occurrence is told for sure from its rule is left out of a day
    // years after it; one whose rule may skip periods is left out only once even its slowest
    // reading has ended.
    void countedSeriesLongEndedAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<bool>("kept");
        QTest::newRow("weeks") << QByteArray("20190104T010000Z") << QByteArray("FREQ=WEEKLY;COUNT=20") << false;
        QTest::newRow("the 31st of months")
            << QByteArray("20190131T010000Z") << QByteArray("FREQ=MONTHLY;COUNT=12") << false;
        QTest::newRow("29 February") << QByteArray("20000229T010000Z") << QByteArray("FREQ=YEARLY;COUNT=3") << false;
        QTest::newRow("the second Tuesday")
            << QByteArray("20190108T010000Z") << QByteArray("FREQ=MONTHLY;BYDAY=2TU;COUNT=10") << false;
        QTest::newRow("29 February, many")
            << QByteArray("20000229T010000Z") << QByteArray("FREQ=YEARLY;COUNT=8") << true;
        QTest::newRow("a month named twice")
            << QByteArray("20120616T010000Z") << QByteArray("FREQ=YEARLY;BYMONTH=6,6;COUNT=14") << true;
        QTest::newRow("the fifth Friday")
            << QByteArray("20190104T010000Z") << QByteArray("FREQ=MONTHLY;BYDAY=5FR;COUNT=3") << true;
    }
    void countedSeriesLongEndedAreLeftOut()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, rule);
        const QByteArray text
            = withEvents({ "UID:counted\r\nDTSTART:" + start + "\r\nDTEND:" + start + "\r\nRRULE:" + rule + "\r\n",
                "UID:now\r\nDTSTART:20250310T010000Z\r\n" });
        const std::optional<QByteArray> excerpt = CalendarExcerpt::of(text, kDay, kDay);
        QVERIFY(excerpt);
        QTEST(values(*excerpt, "UID").contains(QStringLiteral("counted")), "kept");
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

    // Counted rules of the shapes whose end the excerpt tells, from starts on any day of a month
    // (the 29th to the 31st often): a read of the day of the last occurrence keeps the series.
    void countedRulesKeepTheirLastOccurrence()
    {
        QRandomGenerator random(76);
        const QList<QByteArray> weekdays { "MO", "TU", "WE", "TH", "FR", "SA", "SU" };
        const auto any = [&](int below) { return QByteArray::number(random.bounded(below)); };
        const auto weekday = [&] { return weekdays[random.bounded(7)]; };
        const auto position = [&](int furthest) {
            return QByteArray(random.bounded(2) ? "-" : "") + QByteArray::number(1 + random.bounded(furthest));
        };
        for (int i = 0; i < 1000; ++i) {
            const QList<QByteArray> shapes { "FREQ=DAILY", "FREQ=WEEKLY;BYDAY=" + weekday() + ',' + weekday(),
                "FREQ=WEEKLY;BYHOUR=9," + any(24), "FREQ=HOURLY;BYHOUR=" + any(24), "FREQ=MONTHLY",
                "FREQ=MONTHLY;BYDAY=" + position(4) + weekday(),
                "FREQ=MONTHLY;BYMONTHDAY=" + QByteArray::number(1 + random.bounded(28)) + ",-"
                    + QByteArray::number(1 + random.bounded(28)),
                "FREQ=MONTHLY;BYMONTH=" + QByteArray::number(1 + random.bounded(12)) + ','
                    + QByteArray::number(1 + random.bounded(12)),
                "FREQ=YEARLY",
                "FREQ=YEARLY;BYMONTH=" + QByteArray::number(1 + random.bounded(12)) + ','
                    + QByteArray::number(1 + random.bounded(12)),
                "FREQ=YEARLY;BYMONTH=" + QByteArray::number(1 + random.bounded(12)) + ";BYDAY=" + position(4)
                    + weekday(),
                "FREQ=YEARLY;BYDAY=" + position(52) + weekday() };
            const QByteArray shape = shapes[random.bounded(int(shapes.size()))];
            // Hours a step misses for ever would keep libical searching the whole range.
            const int interval = shape.startsWith("FREQ=HOURLY") ? 1 : 1 + random.bounded(13);
            const QByteArray rule = shape + ";COUNT=" + QByteArray::number(1 + random.bounded(15))
                + ";INTERVAL=" + QByteArray::number(interval);
            const QDate month(2001 + random.bounded(20), 1 + random.bounded(12), 1);
            const QDate start = month.addDays(
                random.bounded(2) ? random.bounded(month.daysInMonth()) : month.daysInMonth() - 1 - random.bounded(3));
            const QByteArray at = start.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T230000";
            const QByteArray text = withEvents({ "UID:counted\r\nDTSTART;TZID=Asia/Seoul:" + at
                + "\r\nDTEND;TZID=Asia/Seoul:" + at + "\r\nRRULE:" + rule + "\r\n" });
            const QDateTime from(start.addDays(-1), QTime(0, 0), QTimeZone::utc());
            const CalendarReader::Result whole = CalendarReader::read(text, from, from.addYears(200), {});
            QCOMPARE(whole.outcome, CalendarReader::Outcome::read);
            QVERIFY2(!whole.meetings.isEmpty(), rule.constData());
            const QDate last = whole.meetings.last().start.toUTC().date();
            const std::optional<QByteArray> excerpt = CalendarExcerpt::of(text, last, last);
            QVERIFY(excerpt);
            QVERIFY2(values(*excerpt, "UID").contains(QStringLiteral("counted")),
                qPrintable(
                    QStringLiteral("%1 from %2, last on %3")
                        .arg(QString::fromLatin1(rule), start.toString(Qt::ISODate), last.toString(Qt::ISODate))));
        }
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
