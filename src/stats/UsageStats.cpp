#include "stats/UsageStats.h"

#include "core/ForegroundTime.h"

#include <algorithm>

UsageStats UsageStats::make(const QList<QList<ActivityEvent>>& days, const QCalendar& calendar)
{
    // Applications are counted over the whole period; the calendar matters only for per-day figures.
    Q_UNUSED(calendar);
    QList<ActivityEvent> all;
    for (const auto& day : days)
        all += day;

    UsageStats stats;
    const ForegroundTime time(all);
    for (const QString& name : time.secondsByApp.names()) {
        const double seconds = time.secondsByApp.value(name);
        if (seconds > 0)
            stats.apps.append({ name, seconds });
    }
    std::stable_sort(stats.apps.begin(), stats.apps.end(), [](const Row& a, const Row& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.name < b.name;
    });

    for (const ActivityEvent& event : all) {
        if (event.appName && event.appBundleID && !stats.bundleOfApp.contains(*event.appName))
            stats.bundleOfApp.insert(*event.appName, *event.appBundleID);
    }
    return stats;
}

QString UsageStats::word(Period period)
{
    switch (period) {
    case Period::today:
        return QStringLiteral("today");
    case Period::thisWeek:
        return QStringLiteral("thisWeek");
    case Period::lastWeek:
        return QStringLiteral("lastWeek");
    }
    return QStringLiteral("today");
}

UsageStats::Period UsageStats::periodFromWord(const QString& word)
{
    if (word == QLatin1String("thisWeek"))
        return Period::thisWeek;
    if (word == QLatin1String("lastWeek"))
        return Period::lastWeek;
    return Period::today;
}
