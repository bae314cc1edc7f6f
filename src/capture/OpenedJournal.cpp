#include "capture/OpenedJournal.h"

#include "capture/CaptureLog.h"
#include "capture/JournalWriter.h"
#include "core/JournalError.h"
#include "core/LocalDay.h"
#include "core/RetentionPurge.h"

OpenedJournal OpenedJournal::open(
    std::optional<EventStore> given, std::optional<PreparedJournal> prepared, const QDateTime& now)
{
    OpenedJournal opened;
    opened.file = prepared ? prepared->file : QString();
    if (given) {
        opened.store = std::move(given);
        prepared.reset();
    } else if (prepared && prepared->closed) {
        opened.closed = prepared->closed;
        opened.error = prepared->closed->errorLine;
        return opened;
    } else if (prepared && prepared->day != LocalDay::start(now)) {
        // The purge and the read of the new day belong on a worker too.
        opened.stale = true;
        return opened;
    } else {
        try {
            // The window's thread never waits for a lock another program holds, from the first
            // statement on: a journal locked now is opened again later.
            constexpr int noWait = 0;
            opened.store = PreparedJournal::open(opened.file, noWait);
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the journal cannot be opened now; it is tried again later: %s", error.what());
            opened.closed = JournalClosed::of(error);
            opened.error = opened.closed->errorLine;
            return opened;
        }
    }
    auto& store = *opened.store;
    // A write the journal refuses for a lock waits in memory instead, and goes in once the lock
    // is gone.
    store.db().setBusyWait(0);
    // A store that takes no writes says so from the start, not at the first stretch that is lost.
    if (store.writeRefusal()) {
        opened.refused
            = store.madeByNewerVersion() ? CaptureStatus::Failure::newerVersion : CaptureStatus::Failure::unwritable;
        opened.error = JournalWriter::errorLine(*store.writeRefusal());
    }
    if (prepared) {
        opened.today = prepared->today;
    } else {
        // A failed purge is not a reason to show an empty day: it is retried at the next day change.
        RetentionPurge::purge(store, now);
        try {
            opened.today = store.events(now);
        } catch (const std::exception& error) {
            opened.error = QStringLiteral("오늘 기록을 읽지 못했습니다: ") + shownText(error);
        }
        store.db().releaseMemory();
    }
    return opened;
}
