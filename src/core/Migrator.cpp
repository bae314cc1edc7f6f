#include "Migrator.h"

namespace {
const QString kTable = QStringLiteral("tallyday_migrations");
}

void Migrator::registerMigration(QString identifier, QStringList statements)
{
    m_migrations.append({std::move(identifier), std::move(statements)});
}

QStringList Migrator::appliedIdentifiers(DatabaseQueue& db)
{
    return db.write([](QSqlDatabase& connection) {
        DatabaseQueue::run(connection, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identifier TEXT NOT NULL PRIMARY KEY)").arg(kTable));
        auto query = DatabaseQueue::run(connection, QStringLiteral("SELECT identifier FROM %1").arg(kTable));
        QStringList applied;
        while (query.next())
            applied.append(query.value(0).toString());
        return applied;
    });
}

void Migrator::migrate(DatabaseQueue& db) const
{
    const auto applied = appliedIdentifiers(db);
    for (const auto& migration : m_migrations) {
        if (applied.contains(migration.identifier))
            continue;
        db.write([&](QSqlDatabase& connection) {
            for (const auto& statement : migration.statements)
                DatabaseQueue::run(connection, statement);
            DatabaseQueue::run(connection, QStringLiteral("INSERT INTO %1 (identifier) VALUES (?)").arg(kTable),
                               {migration.identifier});
        });
    }
}
