#pragma once

#include "stats/DayStats.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class Capture;
class JournalChanges;
class JournalReader;

// The days' partial results the statistics pages keep between their loads. A page is built anew at
// every arrival on it and a closed window is deleted whole, so what was worked out lives here, with
// the capture controller, for every page over the same journal: the next page (in the same window
// or a new one) works out only what changed since. A closed day is kept until a write to it, a
// purge or a change of meetings drops it; today's partial holds until today's events change or a
// minute has passed (the stretch in progress grows meanwhile), and is kept after that to be shown
// while today is worked out again.
class StatsKeep : public QObject {
    Q_OBJECT
public:
    // The keep of the pages over `capture` reading the journal whose writes `changes` tells (none for
    // a journal without a store), made on first use as a child of the controller.
    static StatsKeep& of(Capture& capture, JournalChanges* changes);

    DayStatsCache& closedDays() { return m_closedDays; }
    const DayStatsCache& closedDays() const { return m_closedDays; }

    // Whether today's partial is of the day starting at `start` and still holds at `now`.
    bool holdsToday(const QDateTime& start, const QDateTime& now) const;
    // Today's partial when it is of the day starting at `start`, however old (also after today's
    // events changed).
    const DayStats* today(const QDateTime& start) const;
    // Keeps today's partial; one that today's events changed under while it was worked out is kept
    // only to be shown (`current` false), as holdsToday says it is not to be trusted.
    void keepToday(const DayStats& stats, const QDateTime& start, const QDateTime& now, bool current = true);

    // Reads `days` on the journal's readers and works each out where it is read: `made` holds the
    // days' partial results, in their order, once `reading` ends without a failure.
    struct Working {
        std::shared_ptr<std::vector<DayStats>> made;
        QCoro::Task<std::optional<QString>> reading;
    };
    static Working workOut(JournalReader& journal, const QList<QDateTime>& days);

    // Works out and keeps, on the journal's readers, the closed days among `days` that are not kept
    // yet, as a page's first showing would: a window does it once it is up, so that its statistics
    // page finds them. A day that a write, a purge or new meetings reach while it is read is not
    // kept; nothing is kept when a day could not be read. Today is left to the page.
    QCoro::Task<> workOutAhead(JournalReader& journal, QList<QDateTime> days);
    // Whether days are being worked out ahead; aheadDone() follows when they are.
    bool workingAhead() const { return !m_ahead.isEmpty(); }

Q_SIGNALS:
    void aheadDone();

private:
    StatsKeep(Capture& capture, JournalChanges* changes);
    void drop(const QDateTime& from, const QDateTime& to);

    QPointer<JournalChanges> m_changes;
    DayStatsCache m_closedDays;
    std::optional<DayStats> m_today;
    QDateTime m_todayStart; // the day m_today is of
    QDateTime m_todayAt; // the clock when m_today was worked out
    bool m_todayChanged = false; // today's events changed since
    // The days being worked out ahead, and those of them a change reached meanwhile.
    QList<QDateTime> m_ahead;
    QList<QDateTime> m_touchedAhead;
};
