/*
 * Back-off state for reopening a closed journal: failed() schedules the next try with a doubling
 * delay, opened() resets it, and again() makes a try due at once. due() lets one attempt start at
 * a time, since attempt() marks one under way until failed(), opened() or again() clears it.
 */
#include "capture/JournalOpening.h"

#include <algorithm>

void JournalOpening::failed(const JournalClosed& closed, const QDateTime& now)
{
    m_again = false;
    // The first failure waits the shortest; each one after it twice as long as the last.
    if (m_closed)
        m_delayMs = std::min(m_delayMs * 2, longestRetryMs);
    m_closed = closed;
    // Successive failures wait 5000, 10000, 20000, then 30000 ms each time after.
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
    // A next time further off than the delay means the clock went back; for example, with a 5000
    // ms delay and m_next 60000 ms ahead, the attempt is due now.
    return (m_closed || m_again) && !m_attempting && (now >= m_next || now.msecsTo(m_next) > m_delayMs);
}

QFuture<PreparedJournal> JournalOpening::attempt(const QDateTime& now, const QString& file)
{
    m_attempting = true;
    return PreparedJournal::prepareInBackground(now, file);
}
