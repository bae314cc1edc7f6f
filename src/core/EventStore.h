#pragma once

#include "ActivityEvent.h"
#include "DailyLog.h"
#include "DatabaseQueue.h"
#include "Migrator.h"
#include "WeeklyReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

// One week's stored weekly report.
struct SavedReport {
    QString weekID;
    WeeklyReport report;
    std::optional<QDateTime> copiedAt;
    std::optional<WeeklyReport> draft;
    std::optional<StyleProfile> profile;

    bool operator==(const SavedReport&) const = default;

    QJsonObject toJson() const;
    static SavedReport fromJson(const QJsonObject& object); // throws DecodingError
};

// How far the agents' inbox file being taken in is stored: the file by its inode, size and
// modification time (nanoseconds), and the byte offset up to which its lines are stored.
// A day's log row as the journal holds it, whether or not this version can read it.
struct StoredLogRow {
    QString day;
    QString items;
    std::optional<QString> confirmedAt;

    bool operator==(const StoredLogRow&) const = default;

    // The row as one JSON document, its columns as they are: what a replacement keeps aside, and
    // what tells that the row was written over since it was read.
    QByteArray bytes() const;
    // What this version can read of it: the lines it can read (and the confirmation, when that can
    // be read), each other line's text, or "" for a line without one, in `unreadable`.
    DailyLog readable(QStringList* unreadable = nullptr) const;
};

struct AgentInboxPosition {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 offset = 0;

    bool operator==(const AgentInboxPosition&) const = default;
};

// The handle on the journal's database. Copies share one connection. Every operation is one
// access of the connection; each write is one transaction. Failures are thrown unchanged as
// StoreError or DecodingError.
class EventStore {
public:
    // Takes the connection and brings its schema up to date.
    explicit EventStore(std::shared_ptr<DatabaseQueue> db); // throws

    // The application's data folder's place under the XDG data folder, computed once. The user may
    // have put a link there to the folder moved elsewhere.
    static QString standardDirectory();
    // The folder the journal, its lock and what is kept beside it live in: the one the launch
    // settled on (settleDirectory), else the standard place. The capture makes it, the user's
    // alone, before it opens the journal there (PreparedJournal::open).
    static QString directory();
    // From now on directory() answers `folder`: where a link of the user's own at the standard
    // place leads, followed once at the start so that every later check and lock meets the folder
    // itself. Empty goes back to the standard place.
    static void settleDirectory(const QString& folder);
    static QString databasePath();
    // The store's own opening, one per journal file: it brings the schema up to date, switches
    // the file to the write-ahead log and, at its close, ends the other connections' statements
    // on the file to fold the log back (unless it was told to leave them alone:
    // DatabaseQueue::leaveOthersAtClose, as the journal made ready on a worker is). A worker opens
    // beside the store instead (openBeside to write, openForReading to read); while a store holds
    // the file on another thread, this opening too is a connection beside it, so that its end
    // leaves the other connections alone.
    // Opens (creating when needed) tallyday.sqlite in the data folder, which must exist. With
    // `busyWaitMs`, the connection waits that long for a lock another connection holds, from its
    // first statement on (DatabaseQueue::setBusyWait); else the driver's default.
    static EventStore open(std::optional<int> busyWaitMs = std::nullopt); // throws
    static EventStore open(const QString& databaseFile, std::optional<int> busyWaitMs = std::nullopt); // throws
    static EventStore inMemory(); // throws
    // A connection of its own on a journal file that a store already opened, for reads on another
    // thread (a connection stays on the thread that opened it). It neither migrates nor switches
    // the journal mode, and every write throws. With `busyWait` (milliseconds) a lock another
    // connection holds is waited for that long, from the opening on, rather than the driver's
    // five seconds.
    static EventStore openForReading(const QString& databaseFile, std::optional<int> busyWait = {}); // throws
    // The same for writes on another thread: a connection of its own beside the store's, which
    // neither migrates nor switches the journal mode, at its opening or its close, so that its end
    // leaves the store's connection alone (it writes through the log the store keeps).
    static EventStore openBeside(const QString& databaseFile, std::optional<int> busyWait = {}); // throws

    static Migrator migrator();

    // Events whose start lies in the calendar day of `at` in the given zone, by start. A row whose
    // times cannot be read is left out and logged, so that one damaged row does not hide its day.
    QList<ActivityEvent> events(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // Events of one kind whose start lies in [from, to), by start; unreadable rows are left out and
    // logged as above.
    QList<ActivityEvent> events(ActivityEvent::Kind kind, const QDateTime& from, const QDateTime& to) const;
    // Inserts in order; an event whose external id is already stored is skipped. A stretch kept
    // open (keepOpen) that one of them closes is replaced by it in the same transaction.
    void append(const QList<ActivityEvent>& events);
    // The same for events the journal may hold already (what a run that died kept aside, today's
    // events carried into a journal put back from a copy): a stretch, note or file change stored
    // as it is, or longer, is skipped, and one stored shorter is replaced.
    void appendMissing(const QList<ActivityEvent>& events);
    // Stores the stretches still open as they stand now, in place of the ones stored so before, so
    // that a program that dies (killed, its X server gone, the power cut) keeps them up to this
    // moment. Their rows are ordinary ones; the write that stores a stretch closed replaces its
    // row (same kind and start). No page is told: the day being recorded is read from memory.
    void keepOpen(const QList<ActivityEvent>& open);
    // Inserts the events and records how far the inbox file is taken in, in one transaction: a
    // quit or crash never leaves lines stored without their position, or the other way round.
    void append(const QList<ActivityEvent>& events, const AgentInboxPosition& takenUpTo);
    std::optional<AgentInboxPosition> agentInboxPosition() const;
    void purge(const QDateTime& endedBefore);
    // Purges only when the cut-off is believable: not later than a day after the newest stored
    // event, as it would be with the clock set far ahead. Says so in the log when it refuses;
    // true when it purged.
    bool purgeIfPlausible(const QDateTime& endedBefore);
    int count(ActivityEvent::Kind kind, const QDateTime& from, const QDateTime& to) const;

    std::optional<DailyLog> log(const QString& day) const;
    QList<DailyLog> logs(const QString& from, const QString& through) const;
    void save(const DailyLog& log);
    // The day's row as stored, read or not; none when the day has no row.
    std::optional<StoredLogRow> logRow(const QString& day) const;
    // Saves `log` in place of the day's row, in one write, only while that row is still `row`;
    // false (nothing written) when it was written over since.
    bool replaceLog(const DailyLog& log, const StoredLogRow& row);

    std::optional<SavedReport> report(const QString& weekID) const;
    void save(const SavedReport& report);

    void deleteAll();
    QByteArray exportJSON() const;
    // The same document, byte for byte, handed to `write` in pieces of about `pieceBytes` while the
    // journal is read a page of `pageRows` rows at a time: memory holds a page, never the journal.
    // Rows stored after the export began are left out. `progress` hears after each page how many
    // of the rows there were at the start have been written. Whatever `write` throws ends the
    // export and is thrown on; read failures throw StoreError or DecodingError.
    void exportJSON(const std::function<void(const QByteArray& piece)>& write,
        const std::function<void(qint64 done, qint64 total)>& progress = {}, int pageRows = 2000,
        qsizetype pieceBytes = 256 * 1024) const;

    // The beta-feedback summary (BetaStats::text) of every daily log, every saved report and the
    // earliest stored event, read in one access of the database.
    QString betaStats(const QDateTime& today, const QSet<int>& workDays, const QString& version) const;

    DatabaseQueue& db() const { return *m_db; }
    // Signals every write of a day's log, through this handle or any other on the same database.
    JournalChanges& changes() const { return m_db->changes(); }

    // Why this store is not written to: the file was made by a newer version (its record of
    // migrations names ones this program does not know), or the file or its folder cannot be
    // written (then writes throw with the readOnly cause). Reads still work; every write throws
    // StoreError with this text and the file is left untouched.
    const std::optional<QString>& writeRefusal() const { return m_writeRefusal; }
    bool madeByNewerVersion() const { return m_writeRefusal && m_refusalCause == StoreError::Cause::other; }

    // The statements that look for one stretch's rows, run for every event the minute's keeping
    // and a take-in store: each must find them through the start index, whatever the journal's
    // size (a check of their plans reads them here).
    static QStringList stretchLookups();

    // "yyyy-MM-dd HH:mm:ss.SSS" in UTC, the stored form of a point in time.
    static QString storedDate(const QDateTime& at);
    static QDateTime parseStoredDate(const QString& text); // throws DecodingError

private:
    struct ReadingOnly { };
    EventStore(std::shared_ptr<DatabaseQueue> db, ReadingOnly);
    void checkWritable() const; // throws StoreError
    // Throws StoreError when the journal's name is a symbolic link or another user's file.
    static void refuseWhatIsNotOurs(const QString& databaseFile);
    void append(const QList<ActivityEvent>& events, bool onlyMissing);
    void insertEvents(const QList<ActivityEvent>& events, bool onlyMissing = false); // inside write()
    // The values that tell `event`'s rows, bar their end; and the deletion of its rows that end
    // before it does (inside write()).
    static QVariantList sameStretch(const ActivityEvent& event);
    void dropShorter(const ActivityEvent& event);
    // Tells the pages which days a write touched, once the write is committed.
    void announce(const QList<ActivityEvent>& events);
    void refuseWritesToReadOnlyFile();

    // A stretch stored by keepOpen: its row, and what tells the stretch that closes it.
    struct OpenRow {
        qint64 row = 0;
        ActivityEvent::Kind kind = ActivityEvent::Kind::app;
        QDateTime start;
    };
    // Deletes the rows of kept-open stretches that `closed` stores (all of them when `all`), inside
    // write(); returns the ones left.
    QList<OpenRow> dropOpenRows(const QList<ActivityEvent>& closed, bool all);

    std::shared_ptr<DatabaseQueue> m_db;
    // Shared by the copies of this handle, as the connection is.
    std::shared_ptr<QList<OpenRow>> m_openRows = std::make_shared<QList<OpenRow>>();
    std::optional<QString> m_writeRefusal;
    StoreError::Cause m_refusalCause = StoreError::Cause::other;
};
