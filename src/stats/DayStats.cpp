#include "stats/DayStats.h"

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

// Foreground milliseconds per application and per lower-cased project, and the first spelling of
// each lower-cased name, in the events' given order.
void addTotals(DayStats& stats, const QList<ActivityEvent>& day)
{
    ForegroundTest foreground;
    QString lastApp;
    qint64* lastAppMs = nullptr;
    bool appSpelled = false;
    QString lastHint;
    qint64* lastProjectMs = nullptr;
    for (const auto& event : day) {
        if (!foreground(event))
            continue;
        const qint64 length = ms(event.end) - ms(event.start);
        const QString name = appName(event);
        // Runs of one application skip the lookups.
        // (A pointer into a hash stays good until that hash grows, which only happens here.)
        if (!lastAppMs || name != lastApp) {
            lastAppMs = &stats.appMs[name];
            lastApp = name;
            appSpelled = false;
        }
        *lastAppMs += length;
        if (event.projectHint) {
            if (!lastProjectMs || *event.projectHint != lastHint) {
                const QString key = event.projectHint->toLower();
                if (!stats.spellingOfKey.contains(key))
                    stats.spellingOfKey.insert(key, *event.projectHint);
                lastProjectMs = &stats.projectMs[key];
                lastHint = *event.projectHint;
            }
            *lastProjectMs += length;
        } else if (!appSpelled) {
            // An application's own name is a spelling where it stands without a project.
            appSpelled = true;
            const QString key = name.toLower();
            if (!stats.spellingOfKey.contains(key))
                stats.spellingOfKey.insert(key, name);
        }
    }
}

} // namespace

DayStats DayStats::make(const QList<ActivityEvent>& day, const QTimeZone& zone)
{
    DayStats stats;
    addTotals(stats, day);

    ZoneOffsets offsets(zone);
    ForegroundTest foreground;
    std::optional<std::pair<QString, QString>> lastMapped; // the last name and identifier put in bundleOfApp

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
        if (!stats.firstApp)
            stats.firstApp = name;
        else if (*stats.lastApp != name)
            ++stats.switches;
        stats.lastApp = name;
        stats.segments.append({ name, event.start, event.end });
        const qint64 end = ms(event.end);
        stats.recorded += (end - start) / 1000.0;
        for (qint64 cursor = start; cursor < end;) {
            const qint64 sliceEnd = std::min(offsets.hourEnd(cursor), end);
            stats.minutesByHour[offsets.hour(cursor)] += (sliceEnd - cursor) / 60000.0;
            cursor = sliceEnd;
        }
    }

    QSet<QString> seen;
    for (const auto& event : day) {
        if (event.kind == Kind::commit)
            ++stats.commitsByHour[offsets.hour(ms(event.start))];
        if (event.kind != Kind::commit && event.kind != Kind::task)
            continue;
        if (!event.externalID) {
            ++(event.kind == Kind::commit ? stats.commitsWithoutId : stats.tasksWithoutId);
        } else if (!seen.contains(*event.externalID)) {
            seen.insert(*event.externalID);
            stats.ids.append({ event.kind, *event.externalID });
        }
    }

    QList<WorkBlock> blocks = Sessionizer::blocks(day);
    std::stable_sort(
        blocks.begin(), blocks.end(), [](const WorkBlock& a, const WorkBlock& b) { return a.start < b.start; });
    for (const WorkBlock& block : std::as_const(blocks)) {
        switch (block.flow.kind) {
        case WorkBlock::Flow::Case::agent:
            stats.agentMs += ms(block.end) - ms(block.start);
            break;
        case WorkBlock::Flow::Case::meeting:
            stats.focus.append({ FocusStep::Kind::meeting, {}, block.start, block.end });
            break;
        case WorkBlock::Flow::Case::project:
            stats.focus.append({ FocusStep::Kind::project, block.flow.name, block.start, block.end });
            break;
        case WorkBlock::Flow::Case::app: {
            QString name = block.flow.name;
            const auto first = std::find_if(block.events.begin(), block.events.end(),
                [&](const ActivityEvent& event) { return event.appBundleID == block.flow.name; });
            if (first != block.events.end() && first->appName)
                name = *first->appName;
            stats.focus.append({ FocusStep::Kind::app, name, block.start, block.end });
            break;
        }
        }
    }
    return stats;
}

bool DayStatsCache::invalidate(const QDateTime& from, const QDateTime& to)
{
    const qint64 lower = from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 upper = to.isValid() ? to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    bool dropped = false;
    for (auto it = m_days.begin(); it != m_days.end();) {
        if (it.key() <= upper && lower < it->end) {
            it = m_days.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}
