#include "capture/PreparedJournal.h"

#include "capture/CaptureLog.h"
#include "core/EventStore.h"
#include "core/LocalDay.h"
#include "core/RetentionPurge.h"

#include <QtConcurrentRun>

QFuture<PreparedJournal> PreparedJournal::prepareInBackground(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> PreparedJournal {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = file.isEmpty() ? EventStore::open(busyWaitMs) : EventStore::open(file, busyWaitMs);
            RetentionPurge::purge(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now), std::nullopt };
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the journal cannot be opened now; it is tried again later: %s", error.what());
            return PreparedJournal { file, LocalDay::start(now), {}, JournalClosed::of(error) };
        }
    });
}
