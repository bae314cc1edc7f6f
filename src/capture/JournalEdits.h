#pragma once

#include "capture/WaitingEdits.h"
#include "core/EventStore.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

// What the user writes for the journal (a day's log, a week's report), stored by this one owner:
// the pages hand it their copy and hear back what went in. A copy the journal refuses, or writes
// while it is not open, waits in `WaitingEdits` and goes in as soon as the journal takes writes
// again, each day's log and week's report in a write of its own.
class JournalEdits : public QObject {
    Q_OBJECT

public:
    // How often what waits is tried again while the journal refuses it.
    static constexpr int retryMs = 5000;

    // `store`: the journal's store while it is open; `paused`: whether nothing may be written now
    // (everything is being deleted, or the program is quitting). Both outlive this owner.
    JournalEdits(std::optional<EventStore>& store, std::function<bool()> paused, QObject* parent = nullptr);

    // The copies that wait, with why and where they are kept.
    const WaitingEdits& waiting() const { return m_waiting; }
    WaitingEdits& waiting() { return m_waiting; }
    std::optional<WaitingLog> log(const QString& day) const { return m_waiting.log(day); }
    std::optional<WaitingReport> report(const QString& weekID) const { return m_waiting.report(weekID); }

    // Keeps the copy waiting, in place of the one that waited for its day or week; `reason`: why
    // the journal does not take it, when the caller knows (a journal not open).
    void hold(const WaitingLog& log, const QString& reason = {});
    void hold(const WaitingReport& report, const QString& reason = {});

    // Stores the copy now, or keeps it waiting with why the journal refused it. A day or week that
    // has a copy waiting goes in only behind it, through the same copy: the copy replaces it and
    // everything that waits is tried. Returns whether the copy went in. The journal must be open.
    bool store(const WaitingLog& log);
    bool store(const WaitingReport& report);

    // Whether the day's log (the week's report) went in after a stored one that had changed
    // meanwhile and no page has said so yet; true once, as the page that opens it says so. What
    // waited at the last quit goes in at the start, before any page is open to say it then.
    bool takeLogMerge(const QString& day) { return m_mergedLogs.remove(day); }
    bool takeReportMerge(const QString& weekID) { return m_mergedReports.remove(weekID); }

    // Tries what waits now, unless writes are paused; what is refused is tried again later.
    void retry();
    // The quit: stores what waits if the journal takes it, paused or not.
    void storeAll();

Q_SIGNALS:
    // Passed on from WaitingEdits: a copy changed or went in (`merged`: after a stored row that
    // had changed meanwhile).
    void logChanged(const QString& day);
    void logStored(const QString& day, bool merged);
    void reportChanged(const QString& weekID);
    void reportStored(const QString& weekID, bool merged);
    // A retry was refused, or ended a refusal: waiting().failure() says which.
    void failureChanged();

private:
    // Saves `row` at once when nothing `waits` for its day or week, else holds `copy` and tries
    // what waits; a refused save holds `copy` with why.
    template <typename Copy, typename Row> void storeOne(bool waits, const Copy& copy, const Row& row);

    std::optional<EventStore>& m_store;
    std::function<bool()> m_paused;
    WaitingEdits m_waiting;
    QTimer m_retry;
    QSet<QString> m_mergedLogs, m_mergedReports;
};
