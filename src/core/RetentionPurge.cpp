/*
 * Purges events older than the thirty-day retention, measured from a time that trusted() decides
 * to believe. trusted() keeps an anchor pair, the last believed wall time and the boot clock at
 * that moment, and carries it forward to check each new reading. purge() works on the caller's
 * store. purgeInBackground() hands stores that have a file to a worker that opens its own store.
 * After a deletion it announces the change on the original store's change notifier.
 */
#include "RetentionPurge.h"

#include "core/EventStore.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrentRun>

Q_LOGGING_CATEGORY(purgeLog, TALLYDAY_APP_ID ".purge")

RetentionPurge::RetentionPurge(std::function<qint64()> sinceBoot, const QDateTime& now)
    : m_sinceBoot(std::move(sinceBoot))
    , m_trustedAt(now)
    , m_trustedBoot(m_sinceBoot ? m_sinceBoot() : 0)
{ }

QDateTime RetentionPurge::trusted(const QDateTime& now)
{
    if (!m_sinceBoot)
        return now;
    const qint64 boot = m_sinceBoot();
    // Example: 10:00 was believed at boot 5,000,000 ms, and the boot clock now reads 8,600,000,
    // which gives 11:00. A `now` of 11:00:30 is within the drift and becomes the new anchor. A
    // `now` of 13:00 gets 11:00 back.
    const QDateTime carried = m_trustedAt.addMSecs(boot - m_trustedBoot);
    if (now > carried.addMSecs(clockDriftMs))
        return carried;
    m_trustedAt = now;
    m_trustedBoot = boot;
    return now;
}

void RetentionPurge::purge(EventStore& store, const QDateTime& trusted)
{
    if (store.writeRefusal())
        return;
    try {
        store.purgeIfPlausible(trusted.addSecs(-retentionSeconds));
    } catch (const std::exception& error) {
        qCWarning(purgeLog, "purging old events failed: %s", error.what());
    }
}

QFuture<bool> RetentionPurge::purgeFileInBackground(const QString& journal, const QDateTime& trusted)
{
    return QtConcurrent::run([journal, trusted] {
        try {
            // The store and its connection stay on this thread; the lock it takes for the
            // deletion is waited for here, never by the window.
            EventStore store = EventStore::openBeside(journal);
            if (store.writeRefusal())
                return false;
            return store.purgeIfPlausible(trusted.addSecs(-retentionSeconds));
        } catch (const std::exception& error) {
            qCWarning(purgeLog, "purging old events failed: %s", error.what());
            return false;
        }
    });
}

void RetentionPurge::purgeInBackground(EventStore& store, const QDateTime& trusted)
{
    const QString file = store.db().path();
    // A journal kept in memory has no file another connection could open.
    if (file == QStringLiteral(":memory:") || store.writeRefusal()) {
        purge(store, trusted);
        return;
    }
    // The notifier may be destroyed before the worker finishes; the QPointer turns that case into
    // no announcement.
    QPointer<JournalChanges> changes(&store.changes());
    const QDateTime cutOff = trusted.addSecs(-retentionSeconds);
    // Passing the notifier as context runs the continuation on that object's thread instead of the
    // worker's.
    purgeFileInBackground(file, trusted).then(changes.data(), [changes, cutOff](bool purged) {
        if (changes && purged)
            Q_EMIT changes->eventsChanged(QDateTime(), cutOff.addMSecs(-1));
    });
}
