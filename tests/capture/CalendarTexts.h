#pragma once

#include "core/ActivityEvent.h"

#include <QByteArray>
#include <QStringList>

// Calendar texts that the reader's and the calendar folder's tests both read: a weekly meeting with
// a cancelled and a moved occurrence, a daily stand-up in another zone, an all-day event, meetings
// declined, tentative and untitled, a holiday, and changed occurrences that name their day alone.
namespace CalendarTexts {

inline QByteArray calendar(const QByteArray& body, const QByteArray& header = {})
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + header + body + "END:VCALENDAR\r\n";
    return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

inline const QByteArray weekly = R"(BEGIN:VEVENT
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
inline const QByteArray standup = R"(BEGIN:VEVENT
UID:standup-1
SUMMARY:Standup
DTSTART;TZID=America/New_York:20250306T200000
DTEND;TZID=America/New_York:20250306T201500
RRULE:FREQ=DAILY
END:VEVENT
)";

inline const QByteArray allDay = R"(BEGIN:VEVENT
UID:allday-1
SUMMARY:워크숍
DTSTART;VALUE=DATE:20250310
DTEND;VALUE=DATE:20250311
END:VEVENT
)";

inline const QByteArray declined = R"(BEGIN:VEVENT
UID:declined-1
SUMMARY:안 가는 회의
DTSTART:20250310T050000Z
DTEND:20250310T060000Z
ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.com
ATTENDEE;PARTSTAT=DECLINED:mailto:ME@example.com
END:VEVENT
)";

inline const QByteArray tentativeWithoutTitle = R"(BEGIN:VEVENT
UID:tentative-1
DTSTART:20250310T070000Z
DTEND:20250310T073000Z
ATTENDEE;PARTSTAT=DECLINED:mailto:boss@example.com
ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com
END:VEVENT
)";

inline const QByteArray holiday = R"(BEGIN:VEVENT
UID:holiday-1
SUMMARY:휴일 행사
DTSTART:20250310T080000Z
DTEND:20250310T090000Z
END:VEVENT
)";

// Changed occurrences that name their day alone (RECURRENCE-ID;VALUE=DATE) of series of times:
// Mondays at 10:00 in Seoul, one moved to the afternoon, one cancelled, and from 31 March on an
// hour later; and Mondays at the rule's own hour, 14:00, not the start's, one cancelled.
inline const QByteArray changedByDay = R"(BEGIN:VEVENT
UID:byday-1
SUMMARY:주간 회의
DTSTART;TZID=Asia/Seoul:20250303T100000
DTEND;TZID=Asia/Seoul:20250303T110000
RRULE:FREQ=WEEKLY;BYDAY=MO
END:VEVENT
BEGIN:VEVENT
UID:byday-1
RECURRENCE-ID;VALUE=DATE:20250310
SUMMARY:주간 회의 (옮김)
DTSTART;TZID=Asia/Seoul:20250310T150000
DTEND;TZID=Asia/Seoul:20250310T160000
END:VEVENT
BEGIN:VEVENT
UID:byday-1
RECURRENCE-ID;VALUE=DATE:20250317
SUMMARY:주간 회의
STATUS:CANCELLED
DTSTART;TZID=Asia/Seoul:20250317T100000
DTEND;TZID=Asia/Seoul:20250317T110000
END:VEVENT
BEGIN:VEVENT
UID:byday-1
RECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20250331
SUMMARY:주간 회의 (11시)
DTSTART;TZID=Asia/Seoul:20250331T110000
DTEND;TZID=Asia/Seoul:20250331T120000
END:VEVENT
BEGIN:VEVENT
UID:byday-2
SUMMARY:오후 점검
DTSTART;TZID=Asia/Seoul:20250303T090000
DTEND;TZID=Asia/Seoul:20250303T093000
RRULE:FREQ=WEEKLY;BYDAY=MO;BYHOUR=14
END:VEVENT
BEGIN:VEVENT
UID:byday-2
RECURRENCE-ID;VALUE=DATE:20250310
SUMMARY:오후 점검
STATUS:CANCELLED
DTSTART;TZID=Asia/Seoul:20250310T140000
DTEND;TZID=Asia/Seoul:20250310T143000
END:VEVENT
)";

inline QStringList describe(const QList<ActivityEvent>& events)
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

} // namespace CalendarTexts
