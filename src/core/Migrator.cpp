/*
 * Applies registered schema migrations in registration order and records each applied identifier
 * in a table of its own. appliedIdentifiers creates that table when needed and reads it through a
 * write. migrate reads the applied identifiers once, then runs each pending migration in its own
 * write call: first its statements, then the insert of its identifier. unknownIdentifiers reads
 * only, so it first checks that the table exists.
 */
#include "Migrator.h"

#include <algorithm>

namespace {
// The table name is put into the SQL with arg(), because SQL parameters cannot stand for a table
// name.
const QString kTable = QStringLiteral("tallyday_migrations");
}

void Migrator::registerMigration(QString identifier, QStringList statements)
{
    m_migrations.append({ std::move(identifier), std::move(statements) });
}

QStringList Migrator::appliedIdentifiers(DatabaseQueue& db)
{
    return db.write([](QSqlDatabase& connection) {
        // The table may need to be created, which is why this goes through write rather than read.
        DatabaseQueue::run(connection,
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identifier TEXT NOT NULL PRIMARY KEY)").arg(kTable));
        auto query = DatabaseQueue::run(connection, QStringLiteral("SELECT identifier FROM %1").arg(kTable));
        QStringList applied;
        while (query.next())
            applied.append(query.value(0).toString());
        return applied;
    });
}

QStringList Migrator::unknownIdentifiers(DatabaseQueue& db) const
{
    const QStringList applied = db.read([](QSqlDatabase& connection) {
        QStringList identifiers;
        auto table = DatabaseQueue::run(
            connection, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), { kTable });
        // A database that never ran a migration has no table, and it gives an empty list without
        // creating one.
        if (!table.next())
            return identifiers;
        auto query
            = DatabaseQueue::run(connection, QStringLiteral("SELECT identifier FROM %1 ORDER BY rowid").arg(kTable));
        while (query.next())
            identifiers.append(query.value(0).toString());
        return identifiers;
    });
    QStringList unknown;
    // Each applied identifier is compared with every registered one, so the cost is applied times
    // registered.
    for (const auto& identifier : applied) {
        const bool known = std::any_of(m_migrations.begin(), m_migrations.end(),
            [&](const Migration& migration) { return migration.identifier == identifier; });
        if (!known)
            unknown.append(identifier);
    }
    return unknown;
}

void Migrator::migrate(DatabaseQueue& db) const
{
    const auto applied = appliedIdentifiers(db);
    for (const auto& migration : m_migrations) {
        if (applied.contains(migration.identifier))
            continue;
        db.write([&](QSqlDatabase& connection) {
            // The identifier is inserted only after every statement has run, so a failing
            // statement leaves the migration unrecorded and it runs again on the next call.
            for (const auto& statement : migration.statements)
                DatabaseQueue::run(connection, statement);
            DatabaseQueue::run(connection, QStringLiteral("INSERT INTO %1 (identifier) VALUES (?)").arg(kTable),
                { migration.identifier });
        });
    }
}
