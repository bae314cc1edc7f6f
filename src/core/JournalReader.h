#pragma once

#include "core/ActivityEvent.h"
#include "core/Clock.h"
#include "core/EventStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QSettings;

// Where the journal's read model takes what it does not read from the store itself. Left empty,
// a part knows nothing: the system clock, no current day, no events so far, no meetings.
struct JournalSources {
    Clock clock;
    // The first instant of the day being recorded; its events are served from memory.
    std::function<QDateTime()> today;
    // That day's events so far (stored, meetings, and the stretches still open).
    std::function<QList<ActivityEvent>()> todaySoFar;
    // The calendar's meetings starting in [from, to), read without holding up the caller's thread.
    std::function<QCoro::Task<QList<ActivityEvent>>(QDateTime from, QDateTime to)> meetings;
};

// What the pages read of the journal: the store, the settings and a day's events with its
// meetings. The day being recorded comes from memory at once; a past day's stored rows are read on
// a worker thread over a connection of their own, so that a heavy day never holds up the window.
// Lives on the main thread; the store and the settings must outlive it.
class JournalReader : public QObject {
    Q_OBJECT

public:
    JournalReader(
        std::optional<EventStore> store, QSettings& settings, JournalSources sources, QObject* parent = nullptr);
    ~JournalReader() override;

    // The store the pages read and write logs and reports in (none when it could not be opened).
    const std::optional<EventStore>& store() const { return m_store; }
    std::optional<EventStore>& store() { return m_store; }
    QSettings& settings() const { return m_settings; }
    QDateTime now() const;
    // Whether `at` lies in the day being recorded.
    bool isToday(const QDateTime& at) const;
    // The events of the day being recorded, so far.
    QList<ActivityEvent> todayEvents() const;

    // The events of the local day holding `at`: the stored ones by start, then the meetings. A day
    // that cannot be read reads as having no stored events.
    QCoro::Task<QList<ActivityEvent>> events(QDateTime at);
    // The same for several days, read in one trip to the worker; the lists in the order asked.
    QCoro::Task<QList<QList<ActivityEvent>>> events(QList<QDateTime> days);
    // Each day's events, as `events` gives them, handed to `use` with the day's place in `days`
    // where they were read: on worker threads, days side by side (today's events too), for a
    // journal in a file, so that what is made of a day is made beside the window as well; at once
    // otherwise. `use` must be safe to call from several threads at the same time. Finishes once
    // every day was used.
    QCoro::Task<> useEvents(QList<QDateTime> days, std::function<void(qsizetype, const QList<ActivityEvent>&)> use);
    // The calendar's meetings starting in [from, to).
    QCoro::Task<QList<ActivityEvent>> meetings(QDateTime from, QDateTime to);
    // Whether past days are read on worker threads (a journal in a file) rather than where asked
    // (an in-memory journal, small enough to read at once); what is made of the days can follow suit.
    bool readsAside() const;

private:
    QCoro::Task<QList<QList<ActivityEvent>>> storedEvents(QList<QDateTime> days);

    std::optional<EventStore> m_store;
    QSettings& m_settings;
    JournalSources m_sources;
};
