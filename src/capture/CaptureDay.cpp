#include "capture/CaptureDay.h"

#include "capture/DaySplit.h"
#include "core/LocalDay.h"

#include <cstdlib>
#include <ctime>

QList<ActivityEvent> CaptureDay::within(const QList<ActivityEvent>& events) const
{
    QList<ActivityEvent> inDay;
    for (const auto& event : events)
        if (event.start >= m_start && event.start < m_end)
            inDay.append(event);
    return inDay;
}

void CaptureDay::set(const QDateTime& day)
{
    m_start = day;
    m_end = LocalDay::next(day);
    m_zone = QTimeZone::systemTimeZone();
    m_zoneAskedAt = QDateTime();
    m_heldAt = QDateTime();
}

QDateTime CaptureDay::dayOf(const QDateTime& at)
{
    // In the same zone, a moment inside the current day belongs to it; only the rest asks the
    // zone for the start of its day (which costs more than the rest of a quiet tick).
    if (at >= m_start && at < m_end && zoneHolds(at))
        return m_start;
    return LocalDay::start(at);
}

// Qt's system zone is three file status calls and a zone built anew, more than the rest of a
// quiet tick; the C library's reading of the zone (TZ, else /etc/localtime) is one. Qt is asked
// when the C library's names or offset moved, and otherwise once a minute, which also catches a
// zone named in /etc/timezone alone. The C library is asked when TZ changed, which costs nothing
// to look at, and otherwise at most every few seconds: a user switching windows every second
// would have /etc/localtime looked at on every switch.
bool CaptureDay::zoneHolds(const QDateTime& now)
{
    const char* tz = ::getenv("TZ");
    const bool sameTz = tz ? !m_heldTz.isNull() && m_heldTz == tz : m_heldTz.isNull();
    if (sameTz && m_heldAt.isValid() && m_heldAt <= now && m_heldAt.msecsTo(now) < zoneRecheckMs)
        return true;
    tzset();
    const CZone current { QByteArray(tzname[0]), QByteArray(tzname[1]), ::timezone, ::daylight };
    bool holds
        = current == m_cZone && m_zoneAskedAt.isValid() && m_zoneAskedAt <= now && m_zoneAskedAt.secsTo(now) < 60;
    if (!holds) {
        holds = QTimeZone::systemTimeZone() == m_zone;
        // Only a zone found unchanged is trusted for the minute after.
        if (holds) {
            m_cZone = current;
            m_zoneAskedAt = now;
        }
    }
    if (holds) {
        m_heldAt = now;
        m_heldTz = tz ? QByteArray(tz) : QByteArray();
    }
    return holds;
}

QList<ActivityEvent> CaptureDay::split(const QList<ActivityEvent>& events, const QDateTime& now)
{
    return DaySplit::split(events, zoneHolds(now) ? m_zone : QTimeZone::systemTimeZone());
}
