#pragma once

#include "capture/CaptureStatus.h"
#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class EventStore;
class QSettings;

// What a reading of the kept files found, on a worker: the events to take in (each once, the
// newest `waitingLimit` at most) and the files they came from (with the SHA-256 of their bytes),
// and files whose events an earlier start stored but could not remove: those are only removed.
struct KeptFiles {
    QList<ActivityEvent> events;
    QList<std::pair<QString, QByteArray>> taken;
    QList<std::pair<QString, QByteArray>> takenBefore;
};

// Closed events on their way into the journal. What the journal does not take (the disk full, the
// folder read-only, another program holding its lock, the journal not open at all) waits here,
// oldest first, with its true times, and goes in with the next write in one transaction, so
// nothing is stored twice or out of order. A quit while events wait keeps them in a small file
// beside the journal (on its disk, so a logout does not take it), or in the runtime folder when
// that cannot be written; the next start takes in what it finds at either place, once.
class JournalWriter {
public:
    // A lock held for less than this (our own purge, a backup tool's copy) is waited out in
    // silence; longer, the status says that recording fails.
    static constexpr qint64 busyGraceMs = 2000;
    // Events kept while the journal takes nothing, at most; the oldest go first past it.
    static constexpr qsizetype waitingLimit = 20000;
    // The largest kept file that is read. A stretch takes a few hundred bytes there, so a full
    // waiting list stays well below it.
    static constexpr qint64 keptFileLimit = qint64(waitingLimit) * 1600;
    // The longest stretch a kept file may hold: stretches are split at midnight, so none is
    // longer than a day (25 hours where the clocks go back).
    static constexpr qint64 longestKeptMs = 25 * 3600 * 1000;
    // How far the clock may have been set back between keeping a stretch and taking it in: the
    // program's own stretches ending up to this much after the clock's time are still taken in.
    static constexpr qint64 clockSetBackMs = 24 * 3600 * 1000;

    // The most events one write stores: a long backlog (what a quit kept, what waited for a lock
    // that lasted hours) goes in a piece at a time, so that no write holds the window's thread
    // for long; the rest waits its turn, in order.
    static constexpr qsizetype storedAtOnce = 2000;

    // Queues the events and stores what waits, the oldest `storedAtOnce` of it. Without a store (a
    // journal not open) they only wait. `now` dates a lock first met. Returns how many were stored.
    qsizetype write(EventStore* store, const QList<ActivityEvent>& events, const QDateTime& now);
    // Stores what waits, if anything.
    qsizetype retry(EventStore* store, const QDateTime& now) { return write(store, {}, now); }
    // Stores all that waits, piece after piece, until the store refuses one (at a quit, where no
    // window waits for it).
    void storeAll(EventStore* store, const QDateTime& now)
    {
        while (!m_waiting.isEmpty() && retry(store, now) > 0) { }
    }

    // What waits from now on may be stored already (a journal put back from a copy): each goes in
    // only where the journal lacks it, until nothing waits.
    void mayBeStored() { m_mayBeStored = true; }
    bool waitsToBeMerged() const { return m_mayBeStored && !m_waiting.isEmpty(); }

    // Merging what may be stored already on another connection (a worker's, so that lookups that
    // grow with the journal never hold the window): beginMerge() hands out all that waits now, to
    // go in through EventStore::appendMissing; endMerge() takes the outcome, the store's failure
    // when it refused (then it is merged again with the next write). What arrives meanwhile waits
    // behind it. Nothing is handed out when nothing may be stored already.
    QList<ActivityEvent> beginMerge();
    void endMerge(const std::exception* error, const EventStore* store, const QDateTime& now);
    bool merging() const { return m_merging > 0; }

    // Why the journal takes nothing, while it does not (and a lock has outlasted the grace).
    const std::optional<CaptureStatus::Failure>& failure() const { return m_failure; }
    // The Korean sentence saying why, for the status line's detail.
    const QString& reason() const { return m_reason; }
    const QList<ActivityEvent>& waiting() const { return m_waiting; }

    // What the status says of a journal that fails with `error`: the one mapping from a store's
    // failure to the status's, for writes refused and journals that cannot be opened alike.
    static CaptureStatus::Failure failureOf(const std::exception& error);
    // The error line's sentence for what the journal does not take, and why.
    static QString errorLine(const QString& reason);
    // What is said of a journal another program holds locked.
    static QString lockedReason();

    // The file a quit keeps the waiting events of `journal` in: a name of the journal's own in
    // `folder`.
    static QString keptFile(const QString& folder, const QString& journal);
    // The folder beside `journal` (on its disk, readable by the user alone) that a quit keeps
    // its waiting events in.
    static QString keptFolderBeside(const QString& journal);
    // Where keepAside() and takeIn() keep the waiting events of `journal`: the folder beside it,
    // else the first of `spares` that takes the file (the runtime folder, for a disk too full to
    // take it); a start reads every one of them. Until this is called (a journal in memory)
    // nothing outlives a quit. `memory` (the settings) remembers the kept files that were taken
    // in or deleted but could not be removed, so that they are not taken in again; without it
    // such a file is taken in at every start.
    void keepIn(const QString& journal, const QStringList& spares, QSettings* memory = nullptr);
    // Writes the waiting events to the kept file (when any wait) and says in one log line how
    // many it kept, or how many of which period were lost when even that failed. Only what
    // exists nowhere else is kept: commits and tasks come back from their sources. A file counts
    // as kept only once it is on the disk and reads back whole; otherwise it is removed and the
    // next place tried. A reading of the kept files still under way is finished first.
    void keepAside();
    // While the journal takes nothing: writes what waits, with the stretches still `open` as they
    // stand, to the same file, so that a crash loses at most the time since (called every
    // minute). It stays in the place it went to while that place takes it. The file goes only
    // once all that waited is stored and the open stretches too (keptNowhereElse): the journal
    // taking what waited does not make it take them.
    void keepAsideNow(const QList<ActivityEvent>& open);
    // Whether the file keepAsideNow wrote is there, holding stretches the journal may lack.
    bool keepsNow() const { return !m_keptNow.isEmpty(); }
    // The journal took the open stretches and nothing waits: the file keepAsideNow wrote goes.
    void keptNowhereElse();
    // Starts reading what quits kept for this journal, on a worker: only a regular file of the
    // user's, of bounded size, in a folder of the user's that is no link, is read, and of it
    // only events this writer keeps aside that could have been recorded (start not after end,
    // at most a day long, ended by `now` or by a clock set back to it, and within the retention),
    // the newest `waitingLimit`
    // at most. What is refused is logged and its file set aside under another name.
    void beginTakeIn(const QDateTime& now);
    // The reading under way; invalid when none is.
    const QFuture<KeptFiles>& reading() const { return m_reading; }
    // Takes in what the reading found, ahead of anything waiting, and returns it (waiting for the
    // worker when it has not finished); a file goes once the journal has taken its events.
    QList<ActivityEvent> finishTakeIn();
    // Both at once.
    QList<ActivityEvent> takeIn(const QDateTime& now)
    {
        beginTakeIn(now);
        return finishTakeIn();
    }
    // Forgets what waits (what began by `before`, when given) and removes the kept files:
    // everything stored was deleted. Returns the kept files that could not be removed; they are
    // remembered and never taken in.
    QStringList discard(const QDateTime& before = {});

    // Reads the kept files (the worker's half of beginTakeIn()): `remembered` the files taken in
    // before (by their SHA-256).
    static KeptFiles readKept(
        const QStringList& files, const QString& journal, const QDateTime& now, const QStringList& remembered);

private:
    void keepAside(const QList<ActivityEvent>& open, bool quitting);
    // What a write that went in, or that the store refused, does to what waits and the failure.
    void stored(qsizetype count);
    void refused(const std::exception& error, const EventStore* store, const QDateTime& now);
    void fail(CaptureStatus::Failure failure, const QString& reason);
    void bound();
    void removeTaken(const QString& except = {});
    // Removes a kept file; one that stays is remembered by its bytes' hash. False when it stays.
    bool removeKept(const QString& file, const QByteArray& hash);
    void remember(const QByteArray& hash);
    void forget(const QByteArray& hash);

    QList<ActivityEvent> m_waiting;
    std::optional<CaptureStatus::Failure> m_failure;
    QString m_reason;
    // When the journal was first found locked by another connection, while it still is.
    std::optional<QDateTime> m_busySince;
    QString m_journal; // the journal's absolute path, as the kept file names it
    QStringList m_keptFiles; // where a quit keeps what waits, in the order tried
    QSettings* m_memory = nullptr;
    QFuture<KeptFiles> m_reading;
    QString m_keptNow; // the file keepAsideNow last wrote, while the program runs
    QString m_keptNowFailed; // why it could be written nowhere, said once
    bool m_mayBeStored = false; // what waits goes in through EventStore::appendMissing
    qsizetype m_merging = 0; // the oldest waiting events being merged on another connection
    // Kept files taken in, with their bytes' hash: removed once their events are stored.
    QList<std::pair<QString, QByteArray>> m_taken;
};
