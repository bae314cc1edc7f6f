/*
 * Builds every usage figure from per-day partial results. `make` turns each day's events into a
 * `DayStats` and hands the list to `merge`, which does all the combining: it sums per-day hashes,
 * carries switches across day boundaries, counts commit and task ids once across the period, picks
 * the longest run and ranks applications and projects through `rows`. `top` then trims a ranked
 * list for display. `days`, `word`, `periodFromWord` and `label` map a `Period` to its day starts,
 * its stored word and its shown label.
 */
#include "stats/UsageStats.h"

#include "stats/DayStats.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Milliseconds since the epoch, so a focus length is a plain difference that does not depend on
// the time zone.
qint64 ms(const QDateTime& at)
{
    return at.toMSecsSinceEpoch();
}

} // namespace

UsageStats UsageStats::make(const QList<QList<ActivityEvent>>& days, const QTimeZone& zone)
{
    // Every count is made per day and then combined, which is why `make` and `merge` over the same
    // days agree.
    QList<DayStats> partials;
    partials.reserve(days.size());
    for (const auto& day : days)
        partials.append(DayStats::make(day, zone));
    return merge(partials);
}

UsageStats UsageStats::merge(const QList<DayStats>& days)
{
    UsageStats stats;
    QHash<QString, qint64> appMs;
    QHash<QString, qint64> projectMs;
    // Only a key not yet present is inserted, so the earliest day's spelling wins for the whole
    // period.
    QHash<QString, QString> nameOfKey; // the period's first spelling of each lower-cased name
    qint64 agentMs = 0;
    std::optional<QString> previous;
    QSet<QStringView> seen; // into the days' texts, which outlive the merge
    for (const DayStats& day : days) {
        for (auto it = day.appMs.cbegin(); it != day.appMs.cend(); ++it)
            appMs[it.key()] += it.value();
        for (auto it = day.projectMs.cbegin(); it != day.projectMs.cend(); ++it)
            projectMs[it.key()] += it.value();
        for (auto it = day.spellingOfKey.cbegin(); it != day.spellingOfKey.cend(); ++it) {
            if (!nameOfKey.contains(it.key()))
                nameOfKey.insert(it.key(), it.value());
        }
        // `insert` overwrites, so a later day's identifier replaces an earlier one.
        for (auto it = day.bundleOfApp.cbegin(); it != day.bundleOfApp.cend(); ++it)
            stats.bundleOfApp.insert(it.key(), it.value());

        // A change of application from one day's last to the next day's first is a switch too.
        stats.switches += day.switches;
        // A day without foreground events leaves `previous` untouched. For example, Monday ending
        // in A, an empty Tuesday and Wednesday starting in B adds one switch.
        if (day.firstApp) {
            if (previous && *previous != *day.firstApp)
                ++stats.switches;
            previous = day.lastApp;
        }
        stats.minutesByDayHour.append(day.minutesByHour);
        stats.recordedByDay.append(day.recorded);
        stats.segmentsByDay.append(day.segments);
        for (int hour = 0; hour < 24; ++hour)
            stats.commitsByHour[hour] += day.commitsByHour[hour];

        // The same commit or task seen on several days counts once.
        stats.commits += day.commitsWithoutId;
        stats.tasks += day.tasksWithoutId;
        // `seen` holds views into strings owned by `days`, which stay alive for the whole loop; an
        // id met on an earlier day is skipped.
        day.ids.forEach([&](ActivityEvent::Kind kind, QStringView id) {
            if (seen.contains(id))
                return;
            seen.insert(id);
            ++(kind == ActivityEvent::Kind::commit ? stats.commits : stats.tasks);
        });
        agentMs += day.agentMs;
    }
    // Milliseconds to seconds, the unit of every other duration here.
    stats.agent = agentMs / 1000.0;

    // The longest focus; a run never spans two days, and a project goes by its period spelling.
    qint64 longest = 0;
    for (const DayStats& day : days) {
        const std::optional<DayStats::Run> run = day.longestRun(nameOfKey);
        if (!run)
            continue;
        const qint64 length = ms(run->end) - ms(run->first.start);
        // Only a strictly longer run replaces the current one, so on equal lengths the earliest
        // day's run stays.
        if (stats.longestFocus && length <= longest)
            continue;
        longest = length;
        const QString& name = run->first.name;
        // A project name is looked up by its lower-cased key to get the period's first spelling;
        // an application name is kept as it is.
        stats.longestFocus
            = Focus { run->first.kind == DayStats::FocusStep::Kind::project ? nameOfKey.value(name.toLower(), name)
                                                                            : name,
                  run->first.start, run->end };
    }

    // Converts milliseconds to seconds; `rows` then drops zero entries and sorts.
    const auto ranked = [](const QHash<QString, qint64>& milliseconds) {
        QList<QString> names;
        QList<double> seconds;
        for (auto it = milliseconds.cbegin(); it != milliseconds.cend(); ++it) {
            names.append(it.key());
            seconds.append(it.value() / 1000.0);
        }
        return rows(names, seconds);
    };
    stats.apps = ranked(appMs);
    stats.projects = ranked(projectMs);
    // Renaming happens after sorting, so rows of equal seconds stay ordered by their lower-cased
    // key.
    for (Row& row : stats.projects)
        row.name = nameOfKey.value(row.name, row.name);

    // `recorded` counts only positive application rows, the same ones shown in `apps`.
    for (const Row& row : std::as_const(stats.apps))
        stats.recorded += row.seconds;
    return stats;
}

QList<UsageStats::Row> UsageStats::rows(const QList<QString>& names, const QList<double>& seconds)
{
    QList<Row> result;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (seconds[i] > 0)
            result.append({ names[i], seconds[i] });
    }
    // Most seconds first; equal seconds fall back to the name in ascending order, so the order is
    // stable from run to run.
    std::sort(result.begin(), result.end(), [](const Row& a, const Row& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.name < b.name;
    });
    return result;
}

QList<UsageStats::Row> UsageStats::top(const QList<Row>& rows, int limit, double minimum)
{
    // A limit below 1 is treated as 1, so `limit - 1` never goes negative.
    limit = std::max(limit, 1);
    const qsizetype n = rows.size();
    qsizetype k = 0;
    // The rows arrive sorted most first, so `k` is the length of the leading run of rows of at
    // least `minimum` seconds.
    while (k < n && rows[k].seconds >= minimum)
        ++k;
    if (k == n && n <= limit)
        return rows;
    // With seconds [300, 200, 90, 80, 70], limit 3 and minimum 60, k is 5, so 2 rows are kept and
    // 240 seconds go to "기타". With [300, 200, 90, 30, 10], k is 3, so three rows and 40 seconds of
    // "기타" remain.
    const qsizetype kept = (k < n && k <= limit) ? k : limit - 1;
    QList<Row> result = rows.mid(0, kept);
    double rest = 0;
    for (qsizetype i = kept; i < n; ++i)
        rest += rows[i].seconds;
    if (rest > 0)
        result.append({ QStringLiteral("기타"), rest });
    return result;
}

QList<QDateTime> UsageStats::days(Period period, const QDateTime& now, const QTimeZone& zone)
{
    const QDate today = now.toTimeZone(zone).date();
    // `dayOfWeek` is 1 for Monday, so a Wednesday goes back 2 days; "this week" then covers 3
    // days.
    const QDate weekStart = today.addDays(-(today.dayOfWeek() - 1));
    QDate first = today;
    qint64 count = 1;
    switch (period) {
    case Period::today:
        break;
    case Period::thisWeek:
        first = weekStart;
        count = weekStart.daysTo(today) + 1;
        break;
    case Period::lastWeek:
        first = weekStart.addDays(-7);
        count = 7;
        break;
    }
    QList<QDateTime> result;
    for (qint64 i = 0; i < count; ++i)
        result.append(first.addDays(i).startOfDay(zone).toUTC());
    return result;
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
    // Reached only for a value outside the enumerators.
    return QStringLiteral("today");
}

std::optional<UsageStats::Period> UsageStats::periodFromWord(const QString& word)
{
    // The inverse of `word`: each period is tried, and only an exact, case-sensitive match returns
    // one.
    for (Period period : allPeriods()) {
        if (UsageStats::word(period) == word)
            return period;
    }
    return std::nullopt;
}

QString UsageStats::label(Period period)
{
    switch (period) {
    case Period::today:
        return QStringLiteral("오늘");
    case Period::thisWeek:
        return QStringLiteral("이번 주");
    case Period::lastWeek:
        return QStringLiteral("지난 주");
    }
    return {};
}
