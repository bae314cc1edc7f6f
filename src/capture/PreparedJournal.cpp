#include "capture/PreparedJournal.h"

#include "capture/CaptureLog.h"
#include "core/EventStore.h"
#include "core/JournalError.h"
#include "core/LocalDay.h"
#include "core/RetentionPurge.h"
#include "platform/OwnFile.h"

#include <QtConcurrentRun>

EventStore PreparedJournal::open(const QString& file, std::optional<int> busyWaitMs)
{
    if (!file.isEmpty())
        return EventStore::open(file, busyWaitMs);
    if (const QString why = OwnFile::privateFolder(EventStore::directory()); !why.isEmpty())
        throw StoreError(QStringLiteral("데이터 폴더를 쓸 수 없습니다: %1 (%2)")
                             .arg(EventStore::directory(), OwnFile::shownWhy(why)),
            StoreError::Cause::other, why);
    return EventStore::open(busyWaitMs);
}

QFuture<PreparedJournal> PreparedJournal::prepareInBackground(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> PreparedJournal {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = open(file, busyWaitMs);
            RetentionPurge::purge(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now), std::nullopt };
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the journal cannot be opened now; it is tried again later: %s", error.what());
            return PreparedJournal { file, LocalDay::start(now), {}, JournalClosed::of(error) };
        }
    });
}
