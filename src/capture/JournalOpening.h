#pragma once

#include "capture/CaptureStatus.h"
#include "core/ActivityEvent.h"
#include "core/EventStore.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// Why the journal could not be opened: what the status says, and the sentence for the error line.
struct JournalClosed {
    CaptureStatus::Failure failure = CaptureStatus::Failure::other;
    QString errorLine;
    // The cause alone, as a page says it after "…읽지 못했습니다: ".
    QString reason;

    static JournalClosed of(const std::exception& error);
};

// What a launch reads of the journal before it records, read on a worker thread
// (Capture::prepareJournal): the file brought up to date, the events older than the retention
// purged, and the day's events.
struct PreparedJournal {
    QString file; // the journal's file; empty for the one in the data folder
    QDateTime day; // the first instant of the day it read
    QList<ActivityEvent> today;
    // Set when the journal could not be opened (locked by another program, damaged): then
    // nothing else was read.
    std::optional<JournalClosed> closed;

    // How long the worker waits for a lock another program holds before it gives up for now.
    static constexpr int busyWaitMs = 1000;

    // Opens the journal (`file`, else the one in the data folder) on a worker thread, over a
    // connection of its own that is closed again: brings the file up to date, purges what is
    // older than the retention as of `now`, and reads the day of `now`.
    static QFuture<PreparedJournal> prepare(const QDateTime& now, const QString& file);
};

// The journal as the controller takes it, opened on the window's thread over a connection that
// never waits for a lock.
struct OpenedJournal {
    QString file; // the journal's file; empty for the one in the data folder
    std::optional<EventStore> store;
    // Why it takes no writes from the start (a newer version's file, a read-only one).
    std::optional<CaptureStatus::Failure> refused;
    // Why there is no store at all; it is opened again later.
    std::optional<JournalClosed> closed;
    std::optional<QString> error; // the sentence for the error line
    QList<ActivityEvent> today;
    // The journal was prepared for another day (an attempt that began before midnight): nothing
    // was opened, and it is prepared again on a worker, so that the purge and the day's read
    // never run on the window's thread.
    bool stale = false;

    // A given store is kept; else the prepared journal's file is opened with the day of `now`
    // that was prepared for it (stale when it was prepared for another day), or without anything
    // prepared the data folder's journal is opened, purged and its day read here. A journal that
    // was prepared as closed is not tried here again.
    static OpenedJournal open(
        std::optional<EventStore> given, std::optional<PreparedJournal> prepared, const QDateTime& now);
};

// When a journal that could not be opened is tried again: on a worker, never on the window's
// thread, first a few seconds after the failure and then at doubling intervals up to a few
// minutes, one attempt at a time.
class JournalOpening {
public:
    static constexpr qint64 firstRetryMs = 5000;
    static constexpr qint64 longestRetryMs = 300000;

    // The journal could not be opened at `now` (or an attempt failed): the next one comes later.
    void failed(const JournalClosed& closed, const QDateTime& now);
    // The journal is open: nothing more to try.
    void opened();
    // An attempt brought a day that has passed: the next one is due at once.
    void again(const QDateTime& now);
    // The user looks at what the journal holds: a closed journal is tried at once, not when its
    // back-off ends (an attempt under way is waited for).
    void hurry(const QDateTime& now);
    // Whether the journal is expected (closed, or being opened again).
    bool expected() const { return m_closed.has_value() || m_again; }
    // Why the journal is closed, while it is.
    const std::optional<JournalClosed>& closed() const { return m_closed; }
    // Whether an attempt should start at `now`: the journal is closed (or due again), no attempt
    // is under way, and its time has come (or the clock was set back past it).
    bool due(const QDateTime& now) const;
    // Prepares `file` (empty: the data folder's journal) on a worker; the answer goes to
    // OpenedJournal::open and then to failed() or opened().
    QFuture<PreparedJournal> attempt(const QDateTime& now, const QString& file);

private:
    std::optional<JournalClosed> m_closed;
    QDateTime m_next;
    qint64 m_delayMs = firstRetryMs;
    bool m_attempting = false;
    bool m_again = false;
};
