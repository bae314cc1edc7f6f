#pragma once

#include "JournalChanges.h"
#include "JournalError.h"

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The journal's log: opening, writing, purging and deleting.
Q_DECLARE_LOGGING_CATEGORY(storeLog)

// A serial connection to the journal's SQLite file, used on the thread that opened it. Every access
// runs to its end before the next one starts; a write is one transaction that is rolled back
// entirely when it throws.
struct sqlite3;
struct sqlite3_stmt;

class DatabaseQueue {
public:
    ~DatabaseQueue();
    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    // `busyWaitMs` given, every statement waits that long for another connection's lock, the
    // opening's own first read included (see setBusyWait); else the driver's default.
    static std::shared_ptr<DatabaseQueue> open(
        const QString& path, std::optional<int> busyWaitMs = std::nullopt); // throws StoreError
    static std::shared_ptr<DatabaseQueue> inMemory(); // throws StoreError

    template <typename F> auto read(F&& body) -> decltype(body(std::declval<QSqlDatabase&>())) { return body(m_db); }

    template <typename F> auto write(F&& body) -> decltype(body(std::declval<QSqlDatabase&>()))
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(body(m_db))>) {
                body(m_db);
                commit();
            } else {
                auto result = body(m_db);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // What stops the journal at `path` from growing when that is the process's own limit on the
    // size of a file (ulimit -f) rather than a full disk: the sentence that says so; none otherwise.
    static std::optional<QString> sizeLimitSentence(const QString& path);

    // A prepared statement with its values bound in order; throws StoreError when it fails.
    static QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {});

    // Runs a statement this connection keeps prepared (it is compiled on first use only), with its
    // values bound in order, and hands the executed query to `body`; the statement is reset
    // afterwards, so no read stays open. Throws StoreError when it fails. For the statements run
    // on every tick and every day's read; call it inside read() or write().
    template <typename F> auto kept(const QString& sql, const QVariantList& values, F&& body)
    {
        QSqlQuery& query = keptStatement(sql, values);
        struct Reset {
            QSqlQuery& query;
            ~Reset() { query.finish(); }
        } reset { query };
        return body(query);
    }

    // The SQLite statement of this text, prepared on first use and kept, reset and without
    // bindings. For reads of many rows, where the generic query layer's conversion of every value
    // to UTF-16 and back would cost more than the read itself. Throws StoreError.
    sqlite3_stmt* nativeStatement(const QString& sql);
    // Gives back the memory the connection's page cache holds for pages not in use (a launch's
    // reads fill it, and a program at rest need not keep it).
    void releaseMemory();
    // The error SQLite reports for the result code of a native call, as a StoreError.
    StoreError nativeError(int code) const;

    // Writes go to a write-ahead log that is synced at checkpoints rather than at every commit:
    // a committed write survives a crash of the program, and only a power loss may take back the
    // last moments. No effect on an in-memory database. The file is switched back to the
    // rollback journal when the connection closes.
    void useWriteAheadLog(); // throws StoreError

    // How long a statement waits for a lock another connection holds before it fails with a
    // StoreError of cause busy. The driver's default is five seconds: right for a worker thread,
    // far too long for the window's thread, whose connection sets 0 and waits for
    // no lock at all.
    void setBusyWait(int milliseconds);

    // Closes the connection for good, every handle sharing it included, the file folded back to
    // stand alone (see useWriteAheadLog); every later access throws StoreError. For a quit, where
    // pages that outlive the capture may still hold the store. The workers' connections on the
    // same file have their statements interrupted (their reads fail) and are waited for.
    void close();
    // From now on close() ends no other connection's statements: it folds the log back only when
    // no other connection of this process is on the file, and else leaves it to them. For a store
    // opened the store's way for a while only (the journal made ready on a worker before the
    // window's thread opens it), whose end must not fail the reads of the pages beside it.
    void leaveOthersAtClose() { m_leavesOthers = true; }

    // Whether a connection of this process on another thread keeps `path`'s write-ahead log: the
    // store's own, beside which a second one opens as a worker's (see EventStore::open).
    static bool logKeptElsewhere(const QString& path);

    const QString& path() const { return m_path; }
    // Announces the writes made through this connection, whichever store handle made them.
    JournalChanges& changes() const { return *m_changes; }
    // Opens the file again so that SQLite itself refuses every change (an in-memory database
    // stays as it is).
    void reopenReadOnly(); // throws StoreError

private:
    DatabaseQueue(QString connectionName, QString path);
    void begin();
    void commit();
    void rollback();
    // Runs a kept native statement that returns no rows; throws StoreError when it fails.
    void step(const QString& sql);
    QSqlQuery& keptStatement(const QString& sql, const QVariantList& values);
    sqlite3* handle() const;
    void dropStatements();
    // Lists this open connection among the process's connections on its file, or takes it off.
    void remember();
    // Interrupts, until they have closed (for a little while at most), the statements of every
    // connection on this file that lives on another thread: only the last connection to close
    // can fold the file back.
    void outlastOthers() const;
    // Whether a connection of this process other than this one is open on the file.
    bool othersOnFile() const;

    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    // Prepared statements by their text; dropped before the connection closes.
    std::map<QString, QSqlQuery> m_statements;
    std::map<QString, sqlite3_stmt*> m_nativeStatements;
    bool m_writeAheadLog = false;
    bool m_leavesOthers = false;
    std::optional<int> m_busyWait;
    std::unique_ptr<JournalChanges> m_changes = std::make_unique<JournalChanges>();
};
