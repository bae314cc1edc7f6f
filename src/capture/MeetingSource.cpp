/*
 * Spaces calendar reads a minute apart and hands a read's meetings on only while the day they were
 * read for is still current. m_readAt, cleared by readAgain, makes the next due() say yes, and
 * m_reading keeps a second read from starting while one runs.
 */
#include "MeetingSource.h"

#include "core/LocalDay.h"

#include <QPointer>

MeetingSource::MeetingSource(QSettings* settings, bool readsCalendar)
    : m_calendar(settings)
{
    // With `fixed` set, hasAccess reports access without asking the calendar.
    if (!readsCalendar)
        m_calendar.fixed = QList<ActivityEvent>();
}

bool MeetingSource::due(const QDateTime& now)
{
    // Example: after a reading at 10:00:00, due at 10:01:00 is 60 seconds later and says no, while
    // at 10:01:01 it says yes and stamps that time.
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

void MeetingSource::deliverTo(std::function<QDateTime()> day, std::function<void(const QList<ActivityEvent>&)> show)
{
    m_day = std::move(day);
    m_show = std::move(show);
}

QCoro::Task<> MeetingSource::read()
{
    if (m_reading) {
        readAgain(); // read again once this read is done
        co_return;
    }
    m_reading = true;
    // The calendar lives exactly as long as this source.
    QPointer<CalendarSource> alive(&m_calendar);
    const QDateTime day = m_day();
    auto reading = m_calendar.readMeetings(day, LocalDay::next(day));
    const QList<ActivityEvent> meetings = co_await reading;
    // After the wait the source may be gone, so no member is touched before `alive` is checked.
    if (!alive)
        co_return;
    m_reading = false;
    // If the day changed during the read, its meetings are dropped and the next due() reads again.
    if (m_day() == day)
        m_show(meetings);
    else
        readAgain();
}
