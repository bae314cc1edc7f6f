/*
 * Keeps today's events with running totals that set rebuilds and append extends, both through
 * count, so the totals never need a rescan of the day. recordedTime and appTimes add the open
 * event to a copy of those totals on each call, leaving the stored totals unchanged.
 */
#include "TodayTotals.h"

#include "core/AppTables.h"

#include <algorithm>

namespace {

bool isForegroundKind(const ActivityEvent& event)
{
    return event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window;
}

double secondsOf(const ActivityEvent& event)
{
    // Milliseconds apart divided by 1000, e.g. 90,500 ms gives 90.5 seconds.
    return (event.end.toMSecsSinceEpoch() - event.start.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

void TodayTotals::set(const QList<ActivityEvent>& events)
{
    m_events = events;
    m_recorded = 0;
    m_appTimes.clear();
    m_appTimeIndex.clear();
    for (const auto& event : events)
        count(event);
}

void TodayTotals::append(const QList<ActivityEvent>& events)
{
    m_events += events;
    // Every event given is counted, so passing one already held counts it twice.
    for (const auto& event : events)
        count(event);
}

double TodayTotals::recordedTime(const std::optional<ActivityEvent>& open) const
{
    double seconds = m_recorded;
    if (open && isForegroundKind(*open))
        seconds += secondsOf(*open);
    return seconds;
}

QList<TodayTotals::AppTime> TodayTotals::appTimes(const std::optional<ActivityEvent>& open) const
{
    QList<AppTime> times = m_appTimes;
    if (open && isForegroundKind(*open) && !AppTables::systemApps().contains(open->appBundleID.value_or(QString()))) {
        const QString name = open->shownAppName();
        const auto found = m_appTimeIndex.constFind(name);
        AppTime& time
            = found != m_appTimeIndex.constEnd() ? times[*found] : times.emplace_back(AppTime { name, {}, 0 });
        time.seconds += secondsOf(*open);
        if (open->appBundleID)
            time.bundleID = *open->appBundleID;
    }
    // Names whose total is zero or negative are dropped before sorting.
    times.removeIf([](const AppTime& time) { return time.seconds <= 0; });
    std::sort(times.begin(), times.end(), [](const AppTime& a, const AppTime& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.name < b.name;
    });
    return times;
}

void TodayTotals::count(const ActivityEvent& event)
{
    if (!isForegroundKind(event))
        return;
    const double seconds = secondsOf(event);
    m_recorded += seconds;
    // System applications still add to the recorded time above but get no per-application entry.
    if (AppTables::systemApps().contains(event.appBundleID.value_or(QString())))
        return;
    const QString name = event.shownAppName();
    auto found = m_appTimeIndex.constFind(name);
    if (found == m_appTimeIndex.constEnd()) {
        found = m_appTimeIndex.insert(name, m_appTimes.size());
        m_appTimes.append(AppTime { name, {}, 0 });
    }
    AppTime& time = m_appTimes[*found];
    time.seconds += seconds;
    if (event.appBundleID)
        time.bundleID = *event.appBundleID;
}
