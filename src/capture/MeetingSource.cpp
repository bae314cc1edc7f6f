#include "MeetingSource.h"

MeetingSource::MeetingSource(QSettings* settings, bool readsCalendar)
    : m_calendar(settings)
{
    if (!readsCalendar)
        m_calendar.fixed = QList<ActivityEvent>();
}

bool MeetingSource::due(const QDateTime& now)
{
    if (m_readAt && m_readAt->secsTo(now) <= readIntervalSeconds)
        return false;
    m_readAt = now;
    return true;
}

bool MeetingSource::hasAccess() const
{
    return m_calendar.fixed.has_value() || m_calendar.hasFullAccess();
}

void MeetingSource::readAgain()
{
    m_readAt.reset();
}

QList<ActivityEvent> MeetingSource::meetings(const QDateTime& from, const QDateTime& to) const
{
    return m_calendar.meetings(from, to);
}
