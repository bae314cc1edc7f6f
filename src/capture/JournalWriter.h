#pragma once

#include "capture/CaptureStatus.h"
#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class EventStore;

// Closed events on their way into the journal. What the journal does not take (the disk full, the
// folder read-only, another program holding its lock) waits here, oldest first, with its true
// times, and goes in with the next write in one transaction, so nothing is stored twice or out of
// order. A quit while events wait keeps them in a small file outside the data folder, which the
// next start takes in once.
class JournalWriter {
public:
    // A lock held for less than this (our own purge, a backup tool's copy) is waited out in
    // silence; longer, the status says that recording fails.
    static constexpr qint64 busyGraceMs = 2000;
    // Events kept while the journal takes nothing, at most; the oldest go first past it.
    static constexpr qsizetype waitingLimit = 20000;

    // Queues the events and stores everything waiting. `now` dates a lock first met.
    void write(EventStore* store, const QList<ActivityEvent>& events, const QDateTime& now);
    // Stores what waits, if anything.
    void retry(EventStore* store, const QDateTime& now) { write(store, {}, now); }

    // Why the journal takes nothing, while it does not (and a lock has outlasted the grace).
    const std::optional<CaptureStatus::Failure>& failure() const { return m_failure; }
    // The Korean sentence saying why, for the status line's detail.
    const QString& reason() const { return m_reason; }
    const QList<ActivityEvent>& waiting() const { return m_waiting; }

    // The file a quit keeps the waiting events of `journal` in: a name of the journal's own in
    // `folder` (the runtime folder, which is not on the data folder's disk).
    static QString keptFile(const QString& folder, const QString& journal);
    // Where keepAside() and takeIn() keep the waiting events of `journal`; until this is called
    // (a journal in memory) nothing outlives a quit.
    void keepIn(const QString& folder, const QString& journal);
    // Writes the waiting events to the kept file (when any wait) and says in one log line how
    // many it kept, or how many of which period were lost when even that failed.
    void keepAside() const;
    // Takes in what a quit kept for this journal, ahead of anything waiting; the file goes once
    // the journal has taken them (a file naming another journal, or unreadable, is left alone).
    void takeIn();

private:
    void fail(CaptureStatus::Failure failure, const QString& reason);

    QList<ActivityEvent> m_waiting;
    std::optional<CaptureStatus::Failure> m_failure;
    QString m_reason;
    // When the journal was first found locked by another connection, while it still is.
    std::optional<QDateTime> m_busySince;
    QString m_journal; // the journal's absolute path, as the kept file names it
    QString m_keptFile;
    bool m_taken = false; // the kept file was taken in: removed once its events are stored
};
