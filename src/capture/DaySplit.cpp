/*
 * Cuts each event at every local midnight that lies strictly inside it.
 */
#include "DaySplit.h"

#include "core/LocalDay.h"

namespace DaySplit {

QList<ActivityEvent> split(const QList<ActivityEvent>& events, const QTimeZone& zone)
{
    QList<ActivityEvent> result;
    for (const ActivityEvent& event : events) {
        ActivityEvent rest = event;
        // An event from 23:00 to 01:30 becomes 23:00–00:00 and 00:00–01:30, while one ending at
        // 00:00 fails the strict test and stays whole.
        for (QDateTime midnight = LocalDay::next(rest.start, zone); midnight < rest.end;
             midnight = LocalDay::next(midnight, zone)) {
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
