#pragma once

#include "capture/JournalEdits.h"
#include "capture/JournalFile.h"
#include "capture/JournalOpening.h"
#include "capture/JournalWriter.h"
#include "capture/OpenedJournal.h"
#include "core/Clock.h"
#include "core/EventStore.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

class QSettings;

// The capture controller's hold on the journal: the store while it is open, the writer with what
// waits for it, the opening that tries a closed journal again on a worker, and the file the store
// has open. The controller hands it what closed and what is still open; it tells back what belongs
// among today's events, the error line and when the status is to be decided again.
class JournalKeeper : public QObject {
    Q_OBJECT

public:
    // What deleting everything came to: why nothing was deleted, or the kept files that could
    // not be removed (they are never taken in).
    struct Deletion {
        std::optional<QString> error;
        QStringList notRemoved;
    };

    // How often the controller stores the stretches still open as they stand.
    static constexpr int keepOpenMs = 60'000;

    // `keptFolders`: where what the journal does not take is kept when the folder beside it
    // cannot be written, in the order tried; a start looks in every one.
    JournalKeeper(const Clock& clock, QStringList keptFolders, QSettings* settings, QObject* parent = nullptr);

    // Takes the journal as the controller's start opened it.
    void take(OpenedJournal opened);

    std::optional<EventStore>& store() { return m_store; }
    const std::optional<EventStore>& store() const { return m_store; }
    const QList<ActivityEvent>& waiting() const { return m_writer.waiting(); }
    // What the user writes for the journal: what it did not take is stored with every write.
    JournalEdits& edits() { return m_edits; }
    // Why what is recorded is not stored: a journal that refuses writes, one not open, or the
    // writer's last failure.
    std::optional<CaptureStatus::Failure> failure() const;
    // Why the journal is not open, while it is not.
    std::optional<QString> closedReason() const;
    // Everything stored is being deleted: nothing is written meanwhile.
    bool deleting() const { return m_deleting; }

    // Stores what did not go in before, with `events`, in one transaction (a long backlog a piece
    // at a time, the event loop turning in between); a journal not open or being emptied lets
    // them wait.
    void write(const QList<ActivityEvent>& events = {});
    // A journal that could not be opened is tried again on a worker once its time has come.
    void openIfDue(const QDateTime& now);
    // The user looks at what the journal holds: a closed journal, or one refusing writes, is
    // tried again now rather than when its back-off ends.
    void lookAgain();

    // Reads what quits kept aside on a worker; it is taken in once read (finishTakeIn waits for it).
    void startTakeIn();
    void finishTakeIn();

    // A journal file removed or replaced while the program runs: a new journal at its path takes
    // `today` and what waits, and the pages read it from then on.
    void replaceIfGone(const QList<ActivityEvent>& today);
    // Stores the stretches still open as they stand (EventStore::keepOpen); a journal that takes
    // nothing, or still has a backlog, keeps them aside with what waits instead.
    void keepOpen(const QList<ActivityEvent>& open);
    // Where the stretches still open are asked for, as they stand, when the journal takes again
    // what waited while the minute's keeping held them aside: they are stored before that file
    // goes, so that a crash right after loses no more than at any other time.
    void openStretchesFrom(std::function<QList<ActivityEvent>()> open) { m_open = std::move(open); }

    // The quit: nothing more is tried on a worker or stored a piece at a time; storeAll() stores
    // all that waits if the journal takes it, and keepAside() keeps what it does not take.
    void stop() { m_stopped = true; }
    void storeAll();
    void keepAside()
    {
        m_writer.keepAside();
        m_edits.waiting().sayWhatStays();
    }

    // Deletes every stored record on a worker. Says why nothing was deleted: a journal not open, a
    // deletion already under way, or the store's failure.
    QCoro::Task<std::optional<QString>> emptyAll();
    // After a deletion: forgets what waits that began by `began` and the kept files; returns the
    // files that could not be removed.
    QStringList discard(const QDateTime& began);

Q_SIGNALS:
    // Events that belong among today's when they are of today: what the journal held of the day
    // when it opened late, what a quit kept aside.
    void arrived(const QList<ActivityEvent>& events);
    void errorLineChanged(const std::optional<QString>& line);
    // What failure() says may have changed.
    void failureChanged();
    // The journal, not open before (or made anew), is open: store() holds it from now on.
    void opened();

private:
    QCoro::Task<> openAgain();
    QCoro::Task<> takeInKept();
    void adopt(PreparedJournal prepared);
    // Says the edits' failure, or that it ended, unless the events' own failure says more.
    void sayEditsFailure();
    // Says the writer's failure, or that it ended, after a write.
    void sayWriteFailure(bool wasFailing);
    // After a write or a merge: once nothing waits, the stretches that only the minute's kept file
    // holds are stored, and the file goes.
    void keepOpenOnceAllIsStored();
    // Merges what may be stored already on a worker (JournalWriter::beginMerge); the outcome is
    // taken in endMerge(), or at once by waitForMerge() where nothing may be left behind.
    QCoro::Task<> merge();
    void endMerge();
    void waitForMerge();
    // Holds the store `journal` opened (none when it could not be), with why it refuses writes.
    void hold(OpenedJournal& journal);
    // The logs and reports written to the open file, which was replaced or removed under it:
    // they wait to go into the journal at its path.
    void carryWritten();

    const Clock& m_clock;
    QStringList m_keptFolders;
    QSettings* m_settings = nullptr;
    std::optional<EventStore> m_store;
    JournalWriter m_writer;
    JournalEdits m_edits { m_store, [this] { return m_deleting || m_stopped; } };
    std::optional<CaptureStatus::Failure> m_refused; // a store refusing every write from the start
    JournalOpening m_opening;
    QString m_journalFile; // the journal opened again: empty for the data folder's
    JournalFile m_openFile; // the file the store has open
    std::function<QList<ActivityEvent>()> m_open; // the stretches still open, as they stand
    QFuture<std::exception_ptr> m_merged; // a merge under way on a worker
    QList<ActivityEvent> m_mergeEvents; // what it merges
    bool m_deleting = false;
    bool m_storingRest = false; // the next piece of a long backlog is due
    bool m_stopped = false;
    // The days and weeks whose log or report was written to the open file.
    QSet<QString> m_writtenDays;
    QSet<QString> m_writtenWeeks;
};
