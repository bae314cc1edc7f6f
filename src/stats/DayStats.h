#pragma once

#include "stats/UsageStats.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>

// What one calendar day contributes to a period's statistics, kept in a form that merges: sums in
// whole milliseconds (so the order of adding days never changes a figure), the first spellings and
// identifiers met, and the day's focus steps before their names are settled (a project's shown
// spelling depends on the whole period). A closed day's partial stays right until that day's
// events change, so a period re-reads only what changed.
struct DayStats {
    // One step of the day's work towards the longest focus: a project or application block, or a
    // meeting, which ends any run.
    struct FocusStep {
        enum class Kind { project, app, meeting };
        Kind kind = Kind::app;
        QString name; // the project as recorded, or the application's shown name
        QDateTime start;
        QDateTime end;
        bool operator==(const FocusStep&) const = default;
    };

    QHash<QString, qint64> appMs; // foreground milliseconds per application name
    QHash<QString, qint64> projectMs; // foreground milliseconds per lower-cased project
    QHash<QString, QString> spellingOfKey; // lower-cased name -> its first spelling of the day
    QHash<QString, QString> bundleOfApp; // application name -> the day's latest identifier
    QList<double> minutesByHour = QList<double>(24, 0.0);
    double recorded = 0; // seconds, by start order as the day's bar sums them
    QList<UsageStats::Segment> segments;
    QList<int> commitsByHour = QList<int>(24, 0);
    std::optional<QString> firstApp; // the first and last foreground application by start
    std::optional<QString> lastApp;
    int switches = 0; // within the day
    QList<std::pair<ActivityEvent::Kind, QString>> ids; // commit and task ids, each once, first met first
    int commitsWithoutId = 0;
    int tasksWithoutId = 0;
    qint64 agentMs = 0;
    QList<FocusStep> focus; // by start

    bool operator==(const DayStats&) const = default;

    // One day's events in any order; `zone` decides its hours.
    static DayStats make(const QList<ActivityEvent>& day, const QTimeZone& zone = QTimeZone::systemTimeZone());
};

// The partial results of closed days, kept by the day's start until a write to the day, a purge or
// a clearing drops them.
class DayStatsCache {
public:
    // The partial of the day [start, end), taken from `make()` when it is not held.
    template <typename Make>
    const DayStats& day(const QDateTime& start, const QDateTime& end, Make make, bool* computed = nullptr)
    {
        const qint64 key = start.toMSecsSinceEpoch();
        auto found = m_days.find(key);
        if (computed)
            *computed = found == m_days.end();
        if (found == m_days.end())
            found = m_days.insert(key, Entry { end.toMSecsSinceEpoch(), make() });
        return found->stats;
    }

    bool holds(const QDateTime& start) const { return m_days.contains(start.toMSecsSinceEpoch()); }

    // Drops every day holding a moment of [from, to]; an invalid bound leaves that side open.
    // True when a held day was dropped.
    bool invalidate(const QDateTime& from, const QDateTime& to);
    void clear() { m_days.clear(); }
    // Forgets the days starting before `start`.
    void dropBefore(const QDateTime& start)
    {
        m_days.removeIf([key = start.toMSecsSinceEpoch()](const auto& entry) { return entry.key() < key; });
    }

private:
    struct Entry {
        qint64 end = 0;
        DayStats stats;
    };
    QHash<qint64, Entry> m_days;
};
