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
    // The launch has followed a link of the user's own at the data folder's place already; one
    // that did not (a developer mode) opens the journal through it under the same rule.
    QString leadsTo;
    if (const QString why = OwnFile::privateFolderBehindLinks(EventStore::directory(), OwnFile::Folder::make, leadsTo);
        !why.isEmpty())
        throw StoreError(
            QStringLiteral("데이터 폴더를 쓸 수 없습니다: %1 (%2)")
                .arg(leadsTo.isEmpty() ? EventStore::directory()
                                       : EventStore::directory() + QStringLiteral(", 링크가 가리키는 곳: ") + leadsTo,
                    OwnFile::shownWhy(why)),
            StoreError::Cause::other, why);
    return EventStore::open(busyWaitMs);
}

QFuture<PreparedJournal> PreparedJournal::prepareInBackground(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> PreparedJournal {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = open(file, busyWaitMs);
            // The pages may be reading beside it (a retry while the program runs): its end must
            // not fail their reads.
            store.db().leaveOthersAtClose();
            RetentionPurge::purge(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now), std::nullopt };
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the journal cannot be opened now; it is tried again later: %s", error.what());
            return PreparedJournal { file, LocalDay::start(now), {}, JournalClosed::of(error) };
        }
    });
}
