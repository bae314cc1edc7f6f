#pragma once

#include "DatabaseQueue.h"

#include <QList>
#include <QString>
#include <QStringList>

// Runs schema migrations once per database, in order, each in its own transaction, and records
// the identifiers of the applied ones in a table of its own.
class Migrator {
public:
    struct Migration {
        QString identifier;
        QStringList statements;
    };

    void registerMigration(QString identifier, QStringList statements);
    // Runs the registered migrations not yet applied; a failed one is rolled back and thrown,
    // the ones before it stay applied.
    void migrate(DatabaseQueue& db) const;
    static QStringList appliedIdentifiers(DatabaseQueue& db);
    // Applied migrations this program does not know, in the order recorded: the database was made
    // or changed by a newer version. Only reads.
    QStringList unknownIdentifiers(DatabaseQueue& db) const;
    const QList<Migration>& migrations() const { return m_migrations; }

private:
    QList<Migration> m_migrations;
};
