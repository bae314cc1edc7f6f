#include "stats/UsageStats.h"

#include "core/AppTables.h"
#include "core/Sessionizer.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using Kind = ActivityEvent::Kind;

constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kRunGapMs = 60'000;

qint64 ms(const QDateTime& at)
{
    return at.toMSecsSinceEpoch();
}

qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// Whether events are foreground events, remembering the last identifier asked about: a day's
// thousands of events come from a handful of applications, mostly one after another.
class ForegroundTest {
public:
    bool operator()(const ActivityEvent& event)
    {
        if (event.kind != Kind::app && event.kind != Kind::window)
            return false;
        const QString& bundle = event.appBundleID ? *event.appBundleID : m_empty;
        if (!m_known || bundle != m_bundle) {
            m_known = true;
            m_bundle = bundle;
            m_system = AppTables::systemApps().contains(bundle);
        }
        return !m_system;
    }

private:
    const QString m_empty;
    bool m_known = false;
    QString m_bundle;
    bool m_system = false;
};

QString appName(const ActivityEvent& event)
{
    if (event.appName)
        return *event.appName;
    if (event.appBundleID)
        return *event.appBundleID;
    return QStringLiteral("?");
}

// Seconds per name in the order names were first met, with the name of the last event remembered
// so that runs of one name skip the lookup.
class Tally {
public:
    // The index of the name; `added` tells whether it is new.
    qsizetype index(const QString& name, bool* added = nullptr)
    {
        if (added)
            *added = false;
        if (m_last >= 0 && m_names[m_last] == name)
            return m_last;
        const auto found = m_index.constFind(name);
        if (found != m_index.constEnd()) {
            m_last = *found;
            return m_last;
        }
        m_last = m_names.size();
        m_index.insert(name, m_last);
        m_names.append(name);
        m_seconds.append(0);
        if (added)
            *added = true;
        return m_last;
    }

    void add(qsizetype index, double seconds) { m_seconds[index] += seconds; }
    const QList<QString>& names() const { return m_names; }
    const QList<double>& seconds() const { return m_seconds; }

private:
    QList<QString> m_names;
    QList<double> m_seconds;
    QHash<QString, qsizetype> m_index;
    qsizetype m_last = -1;
};

// The three foreground totals the statistics read, exactly as ForegroundTime sums them (seconds
// per application name, per lower-cased project, and the first spelling of each lower-cased key),
// without the window-title work that the statistics do not need.
struct Totals {
    Tally apps;
    Tally projects; // by lower-cased project hint
    QHash<QString, QString> nameOfKey;

    explicit Totals(const QList<QList<ActivityEvent>>& days)
    {
        ForegroundTest foreground;
        QList<bool> appKeyKnown; // per application: its lower-cased name is in nameOfKey
        QString lastHint;
        qsizetype lastProject = -1;
        for (const auto& day : days) {
            for (const auto& event : day) {
                if (!foreground(event))
                    continue;
                const double seconds = (ms(event.end) - ms(event.start)) / 1000.0;
                bool added = false;
                const qsizetype app = apps.index(appName(event), &added);
                if (added)
                    appKeyKnown.append(false);
                apps.add(app, seconds);
                if (event.projectHint) {
                    if (lastProject < 0 || *event.projectHint != lastHint) {
                        const QString key = event.projectHint->toLower();
                        if (!nameOfKey.contains(key))
                            nameOfKey.insert(key, *event.projectHint);
                        lastProject = projects.index(key);
                        lastHint = *event.projectHint;
                    }
                    projects.add(lastProject, seconds);
                } else if (!appKeyKnown[app]) {
                    appKeyKnown[app] = true;
                    const QString& name = apps.names()[app];
                    const QString key = name.toLower();
                    if (!nameOfKey.contains(key))
                        nameOfKey.insert(key, name);
                }
            }
        }
    }
};

// The offset of a zone from UTC, remembered until the zone's next transition so that a day's
// thousands of events ask the zone only a few times.
class ZoneOffsets {
public:
    explicit ZoneOffsets(const QTimeZone& zone)
        : m_zone(zone)
    { }

    qint64 offsetMs(qint64 at)
    {
        if (at < m_from || at >= m_until) {
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc());
            m_offset = qint64(m_zone.offsetFromUtc(moment)) * 1000;
            // Without transition data every lookup asks again over a one-hour window.
            m_from = at;
            m_until = at + kHourMs;
            if (m_zone.hasTransitions()) {
                const auto previous = m_zone.previousTransition(moment.addMSecs(1));
                const auto next = m_zone.nextTransition(moment);
                m_from = previous.atUtc.isValid() ? ms(previous.atUtc) : std::numeric_limits<qint64>::min();
                m_until = next.atUtc.isValid() ? ms(next.atUtc) : std::numeric_limits<qint64>::max();
                if (m_from > at || m_until <= at) {
                    m_from = at;
                    m_until = at + 1;
                }
            }
        }
        return m_offset;
    }

    // The hour of the day (0 to 23) of a moment in the zone.
    int hour(qint64 at) { return int(floorMod(at + offsetMs(at), kDayMs) / kHourMs); }

    // The end of the zone's hour that holds the moment.
    qint64 hourEnd(qint64 at) { return at - floorMod(at + offsetMs(at), kHourMs) + kHourMs; }

private:
    QTimeZone m_zone;
    qint64 m_offset = 0;
    qint64 m_from = 1;
    qint64 m_until = 0;
};

} // namespace

UsageStats UsageStats::make(const QList<QList<ActivityEvent>>& days, const QTimeZone& zone)
{
    const Totals totals(days);

    UsageStats stats;
    ZoneOffsets offsets(zone);
    ForegroundTest foreground;
    std::optional<QString> previous;
    std::optional<std::pair<QString, QString>> lastMapped; // the last name and identifier put in bundleOfApp
    for (const auto& day : days) {
        QList<double> minutes(24, 0.0);
        double total = 0;
        QList<Segment> segments;

        // By start, equal starts in their given order.
        std::vector<std::pair<qint64, qsizetype>> order;
        order.reserve(size_t(day.size()));
        for (qsizetype i = 0; i < day.size(); ++i)
            order.emplace_back(ms(day[i].start), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [start, index] : order) {
            const ActivityEvent& event = day[index];
            if (!foreground(event))
                continue;
            const QString name = appName(event);
            if (event.appBundleID
                && (!lastMapped || lastMapped->first != name || lastMapped->second != *event.appBundleID)) {
                stats.bundleOfApp.insert(name, *event.appBundleID);
                lastMapped.emplace(name, *event.appBundleID);
            }
            if (previous && *previous != name)
                ++stats.switches;
            previous = name;
            segments.append({ name, event.start, event.end });
            const qint64 end = ms(event.end);
            total += (end - start) / 1000.0;
            for (qint64 cursor = start; cursor < end;) {
                const qint64 sliceEnd = std::min(offsets.hourEnd(cursor), end);
                minutes[offsets.hour(cursor)] += (sliceEnd - cursor) / 60000.0;
                cursor = sliceEnd;
            }
        }
        stats.minutesByDayHour.append(minutes);
        stats.recordedByDay.append(total);
        stats.segmentsByDay.append(segments);

        for (const auto& event : day) {
            if (event.kind == Kind::commit)
                ++stats.commitsByHour[offsets.hour(ms(event.start))];
        }
    }

    // The same commit or task seen on several days counts once.
    QSet<QString> seen;
    for (const auto& day : days) {
        for (const auto& event : day) {
            if (event.kind != Kind::commit && event.kind != Kind::task)
                continue;
            if (event.externalID) {
                if (seen.contains(*event.externalID))
                    continue;
                seen.insert(*event.externalID);
            }
            ++(event.kind == Kind::commit ? stats.commits : stats.tasks);
        }
    }

    // Agent time and the longest focus; a run never spans two days.
    for (const auto& day : days) {
        std::optional<Focus> run;
        QList<WorkBlock> blocks = Sessionizer::blocks(day);
        std::stable_sort(
            blocks.begin(), blocks.end(), [](const WorkBlock& a, const WorkBlock& b) { return a.start < b.start; });
        for (const WorkBlock& block : std::as_const(blocks)) {
            QString name;
            switch (block.flow.kind) {
            case WorkBlock::Flow::Case::agent:
                stats.agent += (ms(block.end) - ms(block.start)) / 1000.0;
                continue;
            case WorkBlock::Flow::Case::meeting:
                run.reset();
                continue;
            case WorkBlock::Flow::Case::project:
                name = totals.nameOfKey.value(block.flow.name.toLower(), block.flow.name);
                break;
            case WorkBlock::Flow::Case::app: {
                name = block.flow.name;
                const auto first = std::find_if(block.events.begin(), block.events.end(),
                    [&](const ActivityEvent& event) { return event.appBundleID == block.flow.name; });
                if (first != block.events.end() && first->appName)
                    name = *first->appName;
                break;
            }
            }
            if (run && run->name == name && ms(block.start) - ms(run->end) <= kRunGapMs)
                run->end = block.end;
            else
                run = Focus { name, block.start, block.end };

            const qint64 length = ms(run->end) - ms(run->start);
            if (!stats.longestFocus) {
                if (length > 0)
                    stats.longestFocus = run;
            } else if (length > ms(stats.longestFocus->end) - ms(stats.longestFocus->start)) {
                stats.longestFocus = run;
            }
        }
    }

    stats.apps = rows(totals.apps.names(), totals.apps.seconds());
    stats.projects = rows(totals.projects.names(), totals.projects.seconds());
    for (Row& row : stats.projects)
        row.name = totals.nameOfKey.value(row.name, row.name);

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
    std::sort(result.begin(), result.end(), [](const Row& a, const Row& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.name < b.name;
    });
    return result;
}

QList<UsageStats::Row> UsageStats::top(const QList<Row>& rows, int limit, double minimum)
{
    limit = std::max(limit, 1);
    const qsizetype n = rows.size();
    qsizetype k = 0;
    while (k < n && rows[k].seconds >= minimum)
        ++k;
    if (k == n && n <= limit)
        return rows;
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
    return QStringLiteral("today");
}

std::optional<UsageStats::Period> UsageStats::periodFromWord(const QString& word)
{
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
