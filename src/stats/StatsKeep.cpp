/*
 * Keeps worked-out day statistics alive between page loads. of() finds or creates one per pair of
 * controller and change source, parented to the controller. Closed days go to a DayStatsCache;
 * today's partial is kept separately with the time it was made. Journal writes, today's event
 * changes and meeting changes drop or flag what they reach. workOutAhead reads closed days in the
 * background and keeps a day only if no change touched it meanwhile, tracked through m_ahead and
 * m_touchedAhead.
 */
#include "stats/StatsKeep.h"

#include "capture/Capture.h"
#include "core/JournalChanges.h"
#include "core/JournalReader.h"
#include "core/LocalDay.h"
#include "stats/UsageStats.h"

#include <QTimeZone>

#include <memory>
#include <vector>

StatsKeep& StatsKeep::of(Capture& capture, JournalChanges* changes)
{
    // Only direct children are searched, matched by change source; a null source matches a keep
    // made with null.
    for (StatsKeep* keep : capture.findChildren<StatsKeep*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (keep->m_changes == changes)
            return *keep;
    }
    // Parented to the controller, which owns and deletes it.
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
    // This only flags the change, so today's partial can still be shown while it is worked out
    // again.
    connect(&capture, &Capture::todayEventsChanged, this, [this] { m_todayChanged = true; });
    // Meetings are read beside every day's events.
    connect(&capture, &Capture::meetingsChanged, this, [this] {
        // Meetings affect every day, so everything kept is dropped and all in-flight days are
        // marked, which discards their results.
        m_closedDays.clear();
        m_today.reset();
        m_touchedAhead = m_ahead;
    });
}

bool StatsKeep::holdsToday(const QDateTime& start, const QDateTime& now) const
{
    // Holds only for the same day, with no change, and a clock that has not gone back by under a
    // minute. Made at 10:00:00, it holds at 10:00:59.9 but not at 10:01:00.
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
    // A stale partial sets the flag, so holdsToday fails while today() still returns it.
    m_todayChanged = !current;
}

StatsKeep::Working StatsKeep::workOut(JournalReader& journal, const QList<QDateTime>& days)
{
    // Shared, because the reader's callback may fill it after this returns; each day writes only
    // its own index.
    auto made = std::make_shared<std::vector<DayStats>>(size_t(days.size()));
    auto reading = journal.useEvents(
        days, [made, zone = QTimeZone::systemTimeZone()](qsizetype index, const QList<ActivityEvent>& events) {
            (*made)[size_t(index)] = DayStats::make(events, zone);
        });
    return { made, std::move(reading) };
}

QCoro::Task<> StatsKeep::workOutAhead(JournalReader& journal, QList<QDateTime> days)
{
    QPointer<StatsKeep> self(this);
    const QDateTime today = UsageStats::days(UsageStats::Period::today, journal.now()).first();
    QList<QDateTime> toRead;
    for (const QDateTime& day : std::as_const(days)) {
        // Skips today and days already cached or already being read.
        if (day != today && !m_closedDays.holds(day) && !m_ahead.contains(day))
            toRead.append(day);
    }
    if (toRead.isEmpty())
        co_return;
    // Registered before the await, so drop() and later calls see these days as in flight.
    m_ahead += toRead;
    Working working = workOut(journal, toRead);
    const std::shared_ptr<std::vector<DayStats>> made = working.made;
    const std::optional<QString> failure = co_await working.reading;
    // The keep may be deleted with the controller during the await.
    if (!self)
        co_return;
    for (qsizetype i = 0; i < toRead.size(); ++i) {
        const QDateTime& day = toRead[i];
        self->m_ahead.removeOne(day);
        // Clears the mark and reports whether a change reached this day while it was read.
        const bool touched = self->m_touchedAhead.removeOne(day);
        if (!failure && !touched)
            self->m_closedDays.day(day, LocalDay::next(day), [&] { return std::move((*made)[size_t(i)]); });
    }
    // Signals only when no other ahead-read is still pending.
    if (self->m_ahead.isEmpty())
        Q_EMIT self->aheadDone();
}

void StatsKeep::drop(const QDateTime& from, const QDateTime& to)
{
    for (const QDateTime& day : std::as_const(m_ahead)) {
        // An invalid bound is open-ended. A day is touched when its span up to the next day
        // overlaps the changed range.
        if ((!from.isValid() || from < LocalDay::next(day)) && (!to.isValid() || day <= to)
            && !m_touchedAhead.contains(day))
            m_touchedAhead.append(day);
    }
    m_closedDays.invalidate(from, to);
    if (m_today && (!from.isValid() || from < LocalDay::next(m_todayStart)) && (!to.isValid() || m_todayStart <= to))
        m_today.reset();
}
