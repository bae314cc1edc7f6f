#include "DatabaseQueue.h"

#include <QAtomicInt>
#include <QSqlError>

namespace {
QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("tallyday-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString describe(const QSqlError& error)
{
    auto text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!error.nativeErrorCode().isEmpty())
        return QStringLiteral("SQLite 오류 %1: %2").arg(error.nativeErrorCode(), text);
    return text;
}
} // namespace

DatabaseQueue::DatabaseQueue(QString connectionName, QString path)
    : m_connectionName(std::move(connectionName)), m_path(std::move(path))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
}

DatabaseQueue::~DatabaseQueue()
{
    m_statements.clear();
    // At rest the file goes back to the plain rollback journal: it then stands alone, without a
    // log or shared-memory file beside it, for copies, other tools and a read-only open (which
    // could not remove those files). Another connection still open keeps the log; nothing is lost.
    if (m_writeAheadLog) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::shared_ptr<DatabaseQueue> DatabaseQueue::open(const QString& path)
{
    std::shared_ptr<DatabaseQueue> queue(new DatabaseQueue(nextConnectionName(), path));
    if (!queue->m_db.open())
        throw StoreError(describe(queue->m_db.lastError()));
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
        throw StoreError(describe(query.lastError()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec())
        throw StoreError(describe(query.lastError()));
    return query;
}

void DatabaseQueue::reopenReadOnly()
{
    if (m_path == QStringLiteral(":memory:"))
        return;
    m_statements.clear();
    m_db.close();
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!m_db.open())
        throw StoreError(describe(m_db.lastError()));
}

void DatabaseQueue::begin()
{
    if (!m_db.transaction())
        throw StoreError(describe(m_db.lastError()));
}

void DatabaseQueue::commit()
{
    if (!m_db.commit())
        throw StoreError(describe(m_db.lastError()));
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
            throw StoreError(describe(query.lastError()));
        found = m_statements.emplace(sql, std::move(query)).first;
    }
    QSqlQuery& query = found->second;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        const QString error = describe(query.lastError());
        query.finish();
        throw StoreError(error);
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
    run(m_db, QStringLiteral("PRAGMA synchronous=NORMAL"));
}
