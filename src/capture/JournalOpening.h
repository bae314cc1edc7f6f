#pragma once

#include "capture/JournalClosed.h"
#include "capture/PreparedJournal.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <optional>

// When a journal that could not be opened is tried again: on a worker, never on the window's
// thread, first a few seconds after the failure and then at doubling intervals up to half a
// minute, one attempt at a time: a lock that goes is followed by recording again within it, as the
// status promises.
class JournalOpening {
public:
    static constexpr qint64 firstRetryMs = 5000;
    static constexpr qint64 longestRetryMs = 30000;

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
