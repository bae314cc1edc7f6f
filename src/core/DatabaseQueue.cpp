#include "DatabaseQueue.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <sqlite3.h>

Q_LOGGING_CATEGORY(storeLog, TALLYDAY_APP_ID ".store")

namespace {

// Every connection of this process open on a file, with the thread it lives on: a connection
// closed for good ends the statements of the others on its file first (see close()).
struct OpenConnection {
    const DatabaseQueue* queue;
    QString path;
    QThread* thread;
    sqlite3* handle;
    // The store's own connection, which keeps the file's write-ahead log and folds it back when it
    // closes for good.
    bool keepsLog = false;
};

std::mutex openConnectionsMutex;

std::vector<OpenConnection>& openConnections()
{
    static std::vector<OpenConnection> connections;
    return connections;
}

void forget(const DatabaseQueue* queue)
{
    const std::lock_guard lock(openConnectionsMutex);
    std::erase_if(openConnections(), [queue](const OpenConnection& open) { return open.queue == queue; });
}

// How long a connection closed for good waits for the others on its file to close.
constexpr int kOutlastOthersMs = 2000;

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("tallyday-%1").arg(counter.fetchAndAddRelaxed(1));
}

StoreError::Cause causeOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return StoreError::Cause::diskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return StoreError::Cause::readOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::Cause::busy;
    default:
        return StoreError::Cause::other;
    }
}

// The sentence shown for a result code of SQLite's: its own words are English, and go to the log
// only (the error's detail).
QString sentence(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다");
    case SQLITE_CORRUPT:
        return QStringLiteral("기록 파일이 손상되었습니다");
    case SQLITE_NOTADB:
        return QStringLiteral("기록 파일 형식이 아닌 파일입니다");
    case SQLITE_CANTOPEN:
        return QStringLiteral("기록 파일을 열 수 없습니다");
    case SQLITE_FULL:
        return QStringLiteral("디스크가 가득 찼습니다");
    case SQLITE_READONLY:
        return QStringLiteral("기록 파일에 쓸 수 없습니다");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("기록 파일에 접근할 권한이 없습니다");
    case SQLITE_IOERR:
        return QStringLiteral("기록 파일을 읽거나 쓰다가 디스크 오류가 났습니다");
    case SQLITE_NOMEM:
        return QStringLiteral("메모리가 모자랍니다");
    default:
        return QStringLiteral("기록 파일에서 오류가 났습니다(SQLite 오류 코드 %1)").arg(code);
    }
}

// Whether the process's limit on the size of a file (ulimit -f) leaves the journal at `path`, its
// write-ahead log or its rollback journal no room for one more page: a write past the limit fails
// with EFBIG, which SQLite reports as an I/O error (and does not keep for sqlite3_system_errno).
bool atSizeLimit(const QString& path)
{
    rlimit limit {};
    if (path.isEmpty() || path == QStringLiteral(":memory:") || ::getrlimit(RLIMIT_FSIZE, &limit) != 0
        || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // The largest page SQLite writes, with a log frame's header.
    constexpr qint64 page = 65536 + 24;
    for (const char* suffix : { "", "-wal", "-journal" }) {
        struct stat info { };
        if (::stat(QFile::encodeName(path + QLatin1String(suffix)).constData(), &info) == 0
            && qint64(info.st_size) + page > qint64(limit.rlim_cur))
            return true;
    }
    return false;
}

// SQLite's code as the program takes it: a write refused for the file-size limit is a disk that
// takes no more, as a full one is, and is said and handled as one.
int asTaken(int code, const QString& path)
{
    return (code & 0xff) == SQLITE_IOERR && atSizeLimit(path) ? SQLITE_FULL : code;
}

StoreError describe(const QSqlError& error, const QString& path)
{
    auto text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!error.nativeErrorCode().isEmpty()) {
        const int code = error.nativeErrorCode().toInt();
        const int taken = asTaken(code, path);
        // A full disk that is the process's own file-size limit is named as that: freeing space
        // does not cure it.
        const auto limit = (taken & 0xff) == SQLITE_FULL ? DatabaseQueue::sizeLimitSentence(path) : std::nullopt;
        return StoreError(
            limit.value_or(sentence(taken)), causeOf(taken), QStringLiteral("SQLite %1: %2").arg(code).arg(text));
    }
    // A failed commit comes without SQLite's code; SQLite's own wording still tells the cause.
    for (const int code : { SQLITE_FULL, SQLITE_READONLY, SQLITE_CANTOPEN, SQLITE_BUSY, SQLITE_CORRUPT, SQLITE_NOTADB })
        if (text.contains(QString::fromUtf8(sqlite3_errstr(code)))) {
            const auto limit = code == SQLITE_FULL ? DatabaseQueue::sizeLimitSentence(path) : std::nullopt;
            return StoreError(limit.value_or(sentence(code)), causeOf(code), text);
        }
    return StoreError(QStringLiteral("기록 파일에서 오류가 났습니다"), StoreError::Cause::other, text);
}
} // namespace

std::optional<QString> DatabaseQueue::sizeLimitSentence(const QString& path)
{
    rlimit limit {};
    if (!atSizeLimit(path) || ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return QStringLiteral("이 프로그램에 걸린 파일 크기 제한(ulimit -f, %1)에 닿아 기록 파일이 더 커질 수 없습니다. "
                          "디스크를 비워도 풀리지 않으니 제한 없이 다시 시작해 주세요")
        .arg(QLocale(QLocale::Korean).formattedDataSize(qint64(limit.rlim_cur), 0));
}

DatabaseQueue::DatabaseQueue(QString connectionName, QString path)
    : m_connectionName(std::move(connectionName))
    , m_path(std::move(path))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
}

DatabaseQueue::~DatabaseQueue()
{
    close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void DatabaseQueue::close()
{
    if (!m_db.isOpen())
        return;
    forget(this);
    dropStatements();
    // At rest the file goes back to the plain rollback journal: it then stands alone, without a
    // log or shared-memory file beside it, for copies, other tools and a read-only open (which
    // could not remove those files). Every other connection on the file keeps the log while it is
    // open, even between its statements: the workers' are ended first. A connection of this
    // thread, or one still open when the wait is over, keeps the log; nothing is lost.
    // A store that leaves the others alone folds the log back only when it is the last on the
    // file; the others keep the log, and the store that holds the file folds it back at its close.
    if (m_writeAheadLog && !(m_leavesOthers && othersOnFile())) {
        if (!m_leavesOthers)
            outlastOthers();
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    m_db.close();
}

bool DatabaseQueue::othersOnFile() const
{
    const std::lock_guard lock(openConnectionsMutex);
    return std::ranges::any_of(
        openConnections(), [this](const OpenConnection& open) { return open.queue != this && open.path == m_path; });
}

void DatabaseQueue::outlastOthers() const
{
    const QDeadlineTimer deadline(kOutlastOthersMs);
    for (;;) {
        {
            const std::lock_guard lock(openConnectionsMutex);
            bool others = false;
            for (const OpenConnection& open : openConnections()) {
                if (open.path != m_path || open.thread == QThread::currentThread())
                    continue;
                // A worker's statement ends with an error at once; the worker then lets its
                // connection go. Asked again each round: a statement begun after an interrupt
                // runs on.
                sqlite3_interrupt(open.handle);
                others = true;
            }
            if (!others)
                return;
        }
        if (deadline.hasExpired()) {
            qCWarning(storeLog, "a connection on %s on another thread stayed open; the journal keeps its log",
                qUtf8Printable(m_path));
            return;
        }
        QThread::msleep(5);
    }
}

bool DatabaseQueue::logKeptElsewhere(const QString& path)
{
    const std::lock_guard lock(openConnectionsMutex);
    return std::ranges::any_of(openConnections(), [&path](const OpenConnection& open) {
        return open.keepsLog && open.path == path && open.thread != QThread::currentThread();
    });
}

void DatabaseQueue::remember()
{
    if (m_path == QStringLiteral(":memory:") || m_path.isEmpty())
        return;
    sqlite3* native = handle();
    if (!native)
        return;
    const std::lock_guard lock(openConnectionsMutex);
    openConnections().push_back({ this, m_path, QThread::currentThread(), native, m_writeAheadLog });
}

std::shared_ptr<DatabaseQueue> DatabaseQueue::open(const QString& path, std::optional<int> busyWaitMs)
{
    std::shared_ptr<DatabaseQueue> queue(new DatabaseQueue(nextConnectionName(), path));
    // Set before the connection opens, so that its very first statement already waits no longer.
    if (busyWaitMs) {
        queue->m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(*busyWaitMs));
        queue->m_busyWait = *busyWaitMs;
    }
    if (!queue->m_db.open())
        throw describe(queue->m_db.lastError(), queue->m_path);
    queue->remember();
    // A read that goes through a broken or foreign file fails here rather than later.
    run(queue->m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    return queue;
}

std::shared_ptr<DatabaseQueue> DatabaseQueue::inMemory()
{
    return open(QStringLiteral(":memory:"));
}

QSqlQuery DatabaseQueue::run(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw describe(query.lastError(), db.databaseName());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        throw describe(query.lastError(), db.databaseName());
    return query;
}

void DatabaseQueue::setBusyWait(int milliseconds)
{
    m_busyWait = milliseconds;
    if (sqlite3* db = handle())
        sqlite3_busy_timeout(db, milliseconds);
}

void DatabaseQueue::reopenReadOnly()
{
    if (m_path == QStringLiteral(":memory:"))
        return;
    forget(this);
    dropStatements();
    m_db.close();
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!m_db.open())
        throw describe(m_db.lastError(), m_path);
    remember();
    if (m_busyWait)
        setBusyWait(*m_busyWait);
}

// A transaction's bounds are kept prepared like the statements between them: the driver's own
// transaction calls compile and wrap a statement anew each time, which cost more than a tick's
// insert itself.
void DatabaseQueue::begin()
{
    step(QStringLiteral("BEGIN"));
}

void DatabaseQueue::commit()
{
    step(QStringLiteral("COMMIT"));
}

void DatabaseQueue::step(const QString& sql)
{
    sqlite3_stmt* statement = nativeStatement(sql);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_DONE || code == SQLITE_ROW) {
        sqlite3_reset(statement);
        return;
    }
    const StoreError error = nativeError(code);
    sqlite3_reset(statement);
    throw error;
}

void DatabaseQueue::rollback()
{
    m_db.rollback();
}

QSqlQuery& DatabaseQueue::keptStatement(const QString& sql, const QVariantList& values)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw describe(query.lastError(), m_path);
        found = m_statements.emplace(sql, std::move(query)).first;
    }
    QSqlQuery& query = found->second;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        StoreError error = describe(query.lastError(), m_path);
        query.finish();
        throw error;
    }
    return query;
}

void DatabaseQueue::useWriteAheadLog()
{
    if (m_path == QStringLiteral(":memory:"))
        return;
    auto mode = run(m_db, QStringLiteral("PRAGMA journal_mode=WAL"));
    m_writeAheadLog = mode.next() && mode.value(0).toString() == QLatin1String("wal");
    mode.finish();
    if (m_writeAheadLog) {
        const std::lock_guard lock(openConnectionsMutex);
        for (OpenConnection& open : openConnections())
            if (open.queue == this)
                open.keepsLog = true;
    }
    run(m_db, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

void DatabaseQueue::dropStatements()
{
    m_statements.clear();
    for (const auto& [sql, statement] : m_nativeStatements)
        sqlite3_finalize(statement);
    m_nativeStatements.clear();
}

sqlite3* DatabaseQueue::handle() const
{
    // The Qt driver and this program link the same system SQLite, so its connection handle serves
    // both.
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

StoreError DatabaseQueue::nativeError(int code) const
{
    sqlite3* db = handle();
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int taken = asTaken(code, m_path);
    const auto limit = (taken & 0xff) == SQLITE_FULL ? sizeLimitSentence(m_path) : std::nullopt;
    return StoreError(
        limit.value_or(sentence(taken)), causeOf(taken), QStringLiteral("SQLite %1: %2").arg(code).arg(text));
}

sqlite3_stmt* DatabaseQueue::nativeStatement(const QString& sql)
{
    auto found = m_nativeStatements.find(sql);
    if (found != m_nativeStatements.end())
        return found->second;
    sqlite3* db = handle();
    if (!db)
        throw StoreError(QStringLiteral("데이터베이스가 열려 있지 않습니다"));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int code
        = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw nativeError(code);
    }
    m_nativeStatements.emplace(sql, statement);
    return statement;
}

void DatabaseQueue::releaseMemory()
{
    if (sqlite3* db = handle())
        sqlite3_db_release_memory(db);
}
