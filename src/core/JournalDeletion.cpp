#include "JournalDeletion.h"

#include "core/JournalError.h"

#include <QCoroFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrentRun>

namespace JournalDeletion {

namespace {

// Runs `work`, saying why it failed in the user's words (and in the log) instead of throwing.
template <typename Work> std::optional<QString> failureOf(Work&& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const JournalError& error) {
        qCWarning(storeLog, "deleting all records failed: %s", error.what());
        return error.description();
    } catch (const std::exception& error) {
        qCWarning(storeLog, "deleting all records failed: %s", error.what());
        return QString::fromUtf8(error.what());
    }
}

} // namespace

QCoro::Task<std::optional<QString>> everything(EventStore& store)
{
    const QString journal = store.db().path();
    if (journal.isEmpty() || journal == QStringLiteral(":memory:") || store.writeRefusal())
        co_return failureOf([&store] { store.deleteAll(); });
    QPointer<JournalChanges> changes(&store.changes());
    QFuture<std::optional<QString>> running = QtConcurrent::run([journal] {
        // A connection beside the store's, as every worker opens: its close leaves the other
        // connections' reads alone. It stays on this thread and closes before the answer goes.
        return failureOf([&journal] { EventStore::openBeside(journal).deleteAll(); });
    });
    const std::optional<QString> error = co_await running;
    if (!error && changes)
        Q_EMIT changes->eventsChanged(QDateTime(), QDateTime());
    co_return error;
}

} // namespace JournalDeletion
