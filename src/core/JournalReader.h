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
    // That day's events so far in parts (stored, meetings, and the stretches still open), each list
    // shared with its owner: joining a heavy day's tens of thousands of events is a deep copy, left
    // to where they are worked out.
    std::function<QList<QList<ActivityEvent>>()> todaySoFar;
    // The calendar's meetings starting in [from, to), read without holding up the caller's thread.
    std::function<QCoro::Task<QList<ActivityEvent>>(QDateTime from, QDateTime to)> meetings;
    // Why the journal cannot be read now (it could not be opened: locked, damaged), in a sentence
    // a page shows; none while it is open. Every day is unknown meanwhile, today's too: what is in
    // memory is only what was recorded since the start.
    std::function<std::optional<QString>()> closed;
};

// A day's events as a read found them. When the day's stored rows could not be read (a damaged or
// locked journal), `failure` says why in the journal's words and `events` holds only what came
// from elsewhere (the meetings): the day is unknown, not empty.
struct DayRead {
    QList<ActivityEvent> events;
    std::optional<QString> failure;

    bool operator==(const DayRead&) const = default;
};

// What the pages read of the journal: the store, the settings and a day's events with its
// meetings. The day being recorded comes from memory at once; a past day's stored rows are read on
// a worker thread over a connection of their own, so that a heavy day never holds up the window.
// Lives on the main thread; the store and the settings must outlive it.
class QThreadPool;

class JournalReader : public QObject {
    Q_OBJECT

public:
    JournalReader(
        std::optional<EventStore> store, QSettings& settings, JournalSources sources, QObject* parent = nullptr);
    ~JournalReader() override;

    // The store the pages read and write logs and reports in (none when it could not be opened).
    const std::optional<EventStore>& store() const { return m_store; }
    // For writes through the store in place; a new store goes through setStore, which tells the pages.
    std::optional<EventStore>& store() { return m_store; }
    // A journal opened late: it is read and written from now on, and storeChanged tells the pages.
    void setStore(std::optional<EventStore> store);
    // Why no day can be read now (the journal is not open); none while it is.
    std::optional<QString> closed() const;
    QSettings& settings() const { return m_settings; }
    QDateTime now() const;
    // Whether `at` lies in the day being recorded.
    bool isToday(const QDateTime& at) const;
    // The events of the day being recorded, so far, joined here.
    QList<ActivityEvent> todayEvents() const;

    // The events of the local day holding `at`: the stored ones by start, then the meetings; or why
    // the stored ones could not be read (for every day, today's too, while the journal is not open).
    QCoro::Task<DayRead> events(QDateTime at);
    // The same for several days, read in one trip to the worker; the reads in the order asked.
    QCoro::Task<QList<DayRead>> events(QList<QDateTime> days);
    // Each day's events, as `events` gives them, handed to `use` with the day's place in `days`
    // where they were read: on worker threads, days side by side (today's events too, joined
    // there from the parts taken here), for a
    // journal in a file, so that what is made of a day is made off the window's thread as well; at once
    // otherwise. `use` must be safe to call from several threads at the same time. A day whose
    // stored rows could not be read is not handed over. Finishes once every day was used or
    // failed, with why the first failed day could not be read (nothing when none failed).
    QCoro::Task<std::optional<QString>> useEvents(
        QList<QDateTime> days, std::function<void(qsizetype, const QList<ActivityEvent>&)> use);
    // Runs `read` over the journal's store: on a worker thread over a connection of its own for a
    // journal in a file, at once otherwise. `read` must touch nothing the window's thread uses
    // meanwhile. Finishes with why it failed, what it threw; without a store nothing runs, and it
    // fails with why the journal is not open (nothing when there is no journal at all).
    QCoro::Task<std::optional<QString>> readStore(std::function<void(const EventStore&)> read);
    // The calendar's meetings starting in [from, to).
    QCoro::Task<QList<ActivityEvent>> meetings(QDateTime from, QDateTime to);
    // Whether past days are read on worker threads (a journal in a file) rather than where asked
    // (an in-memory journal, small enough to read at once); what is made of the days can follow suit.
    bool readsInBackground() const;
    // The workers every reader reads a file journal on.
    static QThreadPool* workers();

    // How long a read on a worker waits for a lock another program holds on the journal before it
    // reports the lock.
    static constexpr int kLockWait = 2000;

Q_SIGNALS:
    // The journal was opened after the pages were made: what they could not read, they read again.
    void storeChanged();

private:
    QList<QList<ActivityEvent>> todayParts() const;
    QCoro::Task<QList<DayRead>> storedEvents(QList<QDateTime> days);

    std::optional<EventStore> m_store;
    QSettings& m_settings;
    JournalSources m_sources;
};
