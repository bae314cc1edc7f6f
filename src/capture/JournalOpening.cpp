#include "JournalOpening.h"

#include "capture/CaptureLog.h"
#include "capture/JournalWriter.h"
#include "core/JournalError.h"
#include "core/LocalDay.h"
#include "core/RetentionPurge.h"

#include <QtConcurrentRun>

#include <algorithm>

namespace {

// The Korean sentence of our error types; the database's own words go to the log.
QString description(const std::exception& error)
{
    return shownText(error);
}

EventStore openJournal(const QString& file, int busyWaitMs)
{
    return file.isEmpty() ? EventStore::open(busyWaitMs) : EventStore::open(file, busyWaitMs);
}

} // namespace

JournalClosed JournalClosed::of(const std::exception& error)
{
    const QString prefix = QStringLiteral("저장소를 열지 못했습니다: ");
    const CaptureStatus::Failure failure = JournalWriter::failureOf(error);
    if (failure == CaptureStatus::Failure::busy)
        return { failure, prefix + JournalWriter::lockedReason(),
            QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다") };
    return { failure, prefix + description(error) + QStringLiteral(" (열릴 때까지 기록은 메모리에 둡니다)"),
        description(error) };
}

QFuture<PreparedJournal> PreparedJournal::prepare(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> PreparedJournal {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = openJournal(file, busyWaitMs);
            RetentionPurge::purge(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now), std::nullopt };
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the journal cannot be opened now; it is tried again later: %s", error.what());
            return PreparedJournal { file, LocalDay::start(now), {}, JournalClosed::of(error) };
        }
    });
}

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
            opened.store = openJournal(opened.file, 0);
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
            opened.error = QStringLiteral("오늘 기록을 읽지 못했습니다: ") + description(error);
        }
        store.db().releaseMemory();
    }
    return opened;
}

void JournalOpening::failed(const JournalClosed& closed, const QDateTime& now)
{
    m_again = false;
    // The first failure waits the shortest; each one after it twice as long as the last.
    if (m_closed)
        m_delayMs = std::min(m_delayMs * 2, longestRetryMs);
    m_closed = closed;
    m_next = now.addMSecs(m_delayMs);
    m_attempting = false;
}

void JournalOpening::opened()
{
    m_closed.reset();
    m_delayMs = firstRetryMs;
    m_attempting = false;
    m_again = false;
}

void JournalOpening::again(const QDateTime& now)
{
    m_again = true;
    m_attempting = false;
    m_next = now;
}

void JournalOpening::hurry(const QDateTime& now)
{
    if (m_closed && !m_attempting)
        m_next = now;
}

bool JournalOpening::due(const QDateTime& now) const
{
    return (m_closed || m_again) && !m_attempting && (now >= m_next || now.msecsTo(m_next) > m_delayMs);
}

QFuture<PreparedJournal> JournalOpening::attempt(const QDateTime& now, const QString& file)
{
    m_attempting = true;
    return PreparedJournal::prepare(now, file);
}
