#include "DaySplit.h"

namespace DaySplit {

QDateTime nextDayStart(const QDateTime& at, const QTimeZone& zone)
{
    // A calendar day later, so 23- and 25-hour days are whole days.
    return at.toTimeZone(zone).date().addDays(1).startOfDay(zone).toUTC();
}

QList<ActivityEvent> split(const QList<ActivityEvent>& events, const QTimeZone& zone)
{
    QList<ActivityEvent> result;
    for (const ActivityEvent& event : events) {
        ActivityEvent rest = event;
        for (QDateTime midnight = nextDayStart(rest.start, zone); midnight < rest.end;
             midnight = nextDayStart(midnight, zone)) {
            ActivityEvent piece = rest;
            piece.end = midnight;
            result.append(piece);
            rest.start = midnight;
        }
        result.append(rest);
    }
    return result;
}

} // namespace DaySplit
