#pragma once

#include "stats/UsageStats.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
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
    // The commit and task ids, each once, first met first: their texts one after another in one
    // string, each with its kind and where it ends, so that a day's hundreds of ids take two blocks.
    struct Ids {
        QString texts;
        QList<std::pair<ActivityEvent::Kind, qsizetype>> ends;

        void append(ActivityEvent::Kind kind, QStringView id)
        {
            texts.append(id);
            ends.append({ kind, texts.size() });
        }
        // Calls `use(kind, id)` for each id in order.
        template <typename Use> void forEach(Use use) const
        {
            qsizetype from = 0;
            for (const auto& [kind, end] : ends) {
                use(kind, QStringView(texts).sliced(from, end - from));
                from = end;
            }
        }
        bool operator==(const Ids&) const = default;
    };
    Ids ids;
    int commitsWithoutId = 0;
    int tasksWithoutId = 0;
    qint64 agentMs = 0;
    QList<FocusStep> focus; // by start

    // The longest run of a day: the step it starts with (a project's shown name is the period's
    // spelling of it) and where it ends.
    struct Run {
        FocusStep first;
        QDateTime end;
        bool operator==(const Run&) const = default;
    };
    // How a period spells the projects of one lower-cased name: not at all (each step keeps its
    // own spelling), as one of the day's application names, or otherwise.
    struct Spelling {
        enum class Kind { none, application, other };
        Kind kind = Kind::other;
        QString application;
        bool operator==(const Spelling&) const = default;
    };
    // A project name whose spelling in the period can change which steps join one run: one no
    // foreground event of the day spelled, or one an application step of the day is also named
    // (in any case), with those application names.
    struct OpenName {
        QString key;
        QStringList applications;
        bool operator==(const OpenName&) const = default;
    };
    // The day's longest run for one spelling of each open name, in the order of `openNames`.
    struct FocusCase {
        QList<Spelling> spellings;
        std::optional<Run> longest;
        bool operator==(const FocusCase&) const = default;
    };
    // Set by keepFiguresOnly: the focus steps have given way to these cases.
    bool focusInCases = false;
    QList<OpenName> openNames;
    QList<FocusCase> focusCases;

    bool operator==(const DayStats&) const = default;

    // One day's events in any order; `zone` decides its hours.
    static DayStats make(const QList<ActivityEvent>& day, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The day's longest run (at least a millisecond long; the first of equally long ones) when the
    // period's first spelling of each lower-cased name is `nameOfKey`'s.
    std::optional<Run> longestRun(const QHash<QString, QString>& nameOfKey) const;

    // Keeps what a period's figures need of a closed day in a size that does not grow with its
    // events: the stints go (only a period of today alone draws them) and the focus steps give way
    // to the longest run of each way the period can spell the day's projects (the steps stay
    // where those ways are too many). Every text is copied, so that nothing of the events it was
    // made from stays held. A period merged from it has the same figures but the stints.
    void keepFiguresOnly();
};

// The partial results of closed days, kept by the day's start until a write to the day, a purge or
// a clearing drops them; each holds only its figures (DayStats::keepFiguresOnly).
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
        if (found == m_days.end()) {
            found = m_days.insert(key, Entry { end.toMSecsSinceEpoch(), make() });
            found->stats.keepFiguresOnly();
        }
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
