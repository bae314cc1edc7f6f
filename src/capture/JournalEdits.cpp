/*
 * Stores the pages' log and report copies, falling back to WaitingEdits when the store is closed,
 * refuses a save, or already holds a copy for that day or week. Signals from WaitingEdits are
 * passed on and also start the single-shot retry timer at once. Retry restarts the timer every
 * retryMs while anything waits. Merged stores are remembered per day or week until a page takes
 * them.
 */
#include "JournalEdits.h"

#include "core/SentenceError.h"

JournalEdits::JournalEdits(std::optional<EventStore>& store, std::function<bool()> paused, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_paused(std::move(paused))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &JournalEdits::retry);
    // A copy that starts to wait is tried once the page's own turn is over.
    connect(&m_waiting, &WaitingEdits::logChanged, this, [this] { m_retry.start(0); });
    // A waiting report likewise starts the retry at zero delay, so it is tried once the event loop
    // returns.
    connect(&m_waiting, &WaitingEdits::reportChanged, this, [this] { m_retry.start(0); });
    connect(&m_waiting, &WaitingEdits::logChanged, this, &JournalEdits::logChanged);
    // Kept here until takeLogMerge or takeReportMerge removes them.
    connect(&m_waiting, &WaitingEdits::logStored, this, [this](const QString& day, bool merged) {
        if (merged)
            m_mergedLogs.insert(day);
    });
    connect(&m_waiting, &WaitingEdits::reportStored, this, [this](const QString& weekID, bool merged) {
        if (merged)
            m_mergedReports.insert(weekID);
    });
    connect(&m_waiting, &WaitingEdits::logStored, this, &JournalEdits::logStored);
    connect(&m_waiting, &WaitingEdits::reportChanged, this, &JournalEdits::reportChanged);
    connect(&m_waiting, &WaitingEdits::reportStored, this, &JournalEdits::reportStored);
}

void JournalEdits::hold(const WaitingLog& log, const QString& reason)
{
    m_waiting.hold(log, reason);
}

void JournalEdits::hold(const WaitingReport& report, const QString& reason)
{
    m_waiting.hold(report, reason);
}

template <typename Copy, typename Row> void JournalEdits::storeOne(bool waits, const Copy& copy, const Row& row)
{
    if (!m_store) {
        m_waiting.hold(copy);
        return;
    }
    // The waiting copy for this day or week is replaced by this one and everything waiting is
    // tried, so the row never goes in ahead of it.
    if (waits) {
        m_waiting.hold(copy);
        m_waiting.storeInto(*m_store);
        return;
    }
    try {
        m_store->save(row);
    } catch (const std::exception& error) {
        m_waiting.hold(copy, shownText(error));
    }
}

bool JournalEdits::store(const WaitingLog& log)
{
    const QString& day = log.log.day;
    storeOne(m_waiting.log(day).has_value(), log, log.log);
    // Success means nothing for that day is left waiting afterwards.
    return !m_waiting.log(day);
}

bool JournalEdits::store(const WaitingReport& report)
{
    const QString& week = report.saved.weekID;
    storeOne(m_waiting.report(week).has_value(), report, report.saved);
    return !m_waiting.report(week);
}

void JournalEdits::retry()
{
    if (!m_store || m_paused() || m_waiting.isEmpty())
        return;
    // Remembered so that a retry which clears a failure still emits failureChanged.
    const bool wasFailing = m_waiting.failure().has_value();
    m_waiting.storeInto(*m_store);
    if (!m_waiting.isEmpty())
        m_retry.start(retryMs);
    if (m_waiting.failure() || wasFailing)
        Q_EMIT failureChanged();
}

void JournalEdits::storeAll()
{
    if (m_store)
        m_waiting.storeInto(*m_store);
}
