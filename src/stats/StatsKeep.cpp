#include "stats/StatsKeep.h"

#include "capture/Capture.h"
#include "core/JournalChanges.h"
#include "core/LocalDay.h"

StatsKeep& StatsKeep::of(Capture& capture, JournalChanges* changes)
{
    for (StatsKeep* keep : capture.findChildren<StatsKeep*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (keep->m_changes == changes)
            return *keep;
    }
    return *new StatsKeep(capture, changes);
}

StatsKeep::StatsKeep(Capture& capture, JournalChanges* changes)
    : QObject(&capture)
    , m_changes(changes)
{
    if (changes) {
        connect(changes, &JournalChanges::eventsChanged, this,
            [this](const QDateTime& from, const QDateTime& to) { drop(from, to); });
    }
    connect(&capture, &Capture::todayEventsChanged, this, [this] { m_todayChanged = true; });
    // Meetings are read beside every day's events.
    connect(&capture, &Capture::meetingsChanged, this, [this] {
        m_closedDays.clear();
        m_today.reset();
    });
}

bool StatsKeep::holdsToday(const QDateTime& start, const QDateTime& now) const
{
    return today(start) && !m_todayChanged && m_todayAt <= now && m_todayAt.msecsTo(now) < 60'000;
}

const DayStats* StatsKeep::today(const QDateTime& start) const
{
    return m_today && m_todayStart == start ? &*m_today : nullptr;
}

void StatsKeep::keepToday(const DayStats& stats, const QDateTime& start, const QDateTime& now, bool current)
{
    m_today = stats;
    m_todayStart = start;
    m_todayAt = now;
    m_todayChanged = !current;
}

void StatsKeep::drop(const QDateTime& from, const QDateTime& to)
{
    m_closedDays.invalidate(from, to);
    if (m_today && (!from.isValid() || from < LocalDay::next(m_todayStart)) && (!to.isValid() || m_todayStart <= to))
        m_today.reset();
}
