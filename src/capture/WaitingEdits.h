#pragma once

#include "capture/CaptureStatus.h"
#include "core/DailyLog.h"
#include "core/EventStore.h"

#include <QFuture>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A day's log the journal has not taken yet, as the user left it.
struct WaitingLog {
    DailyLog log;
    // The stored log the edit started from (none: the day had none), when that was known. Lines
    // typed while the journal could not be read started from nothing known: they go in after the
    // stored ones rather than in their place.
    std::optional<DailyLog> base;
    bool baseKnown = false;
    // When the user pressed 확정 for these lines: the log is confirmed at that time when it goes in.
    std::optional<QDateTime> confirmAt;
    // The user chose to have these lines replace a stored log that cannot be read. Without that
    // choice they wait until the stored log can be read, and then go in after its lines.
    bool overUnreadable = false;
    // The stored row that choice was made over, as the page read it (StoredLogRow::bytes): a row
    // written over since is not replaced. None: the choice holds for whatever row is there.
    std::optional<QByteArray> replaces = std::nullopt;

    bool operator==(const WaitingLog&) const = default;

    // What goes in when `stored` is what the journal holds now. When the stored log changed since
    // the edit started (another program wrote it, an older copy of the journal was put back), both
    // sides are kept, as for lines typed unseen: the stored log, with the lines of this edit it
    // lacks after it. `merged` says whether what goes in is more than this edit.
    DailyLog over(const std::optional<DailyLog>& stored, bool* merged = nullptr) const;
};

// A week's report the journal has not taken yet, by the same rule as a day's log.
struct WaitingReport {
    SavedReport saved;
    // The stored report the edit started from (none: the week had no row), when that was known.
    std::optional<WeeklyReport> base;
    bool baseKnown = false;

    bool operator==(const WaitingReport&) const = default;

    // What goes in over `stored`: this edit when the row is what it started from; else the stored
    // report with what this edit added to it (its new lines and sections) after its own.
    SavedReport over(const std::optional<SavedReport>& stored, bool* merged = nullptr) const;
};

// What the user wrote that the journal did not take (a day's log, a week's report), held below the
// pages, so that the daily page, the popover and the weekly page all show and edit the same copy
// and leaving a page or closing a window loses none of it. Every change is written at once to a
// small file beside the journal (in the runtime folder when that cannot be written), which a
// start after a quit or a crash takes in; whatever is held goes in as soon as the journal takes
// it, and the file goes with the last of it.
class WaitingEdits : public QObject {
    Q_OBJECT

public:
    // The largest file of waiting edits that is read.
    static constexpr qint64 fileLimit = 8 * 1024 * 1024;

    explicit WaitingEdits(QObject* parent = nullptr);

    // The file waiting edits of `journal` are written to: a name of the journal's own in `folder`.
    static QString file(const QString& folder, const QString& journal);
    // Writes what waits beside `journal` (in its `waiting` folder), else in the first of `spares`
    // that takes it, and takes in what an earlier run left at any of these places (with what a
    // write killed midway left beside it), read on a worker: what it holds is held once the read
    // is done, and said through logChanged and reportChanged. Until this is called (a journal in
    // memory), nothing outlives the program.
    void keepIn(const QString& journal, const QStringList& spares);
    void keepIn(const QString& journal, const QString& spare)
    {
        keepIn(journal, spare.isEmpty() ? QStringList() : QStringList { spare });
    }
    // Whether that read is under way.
    bool reading() const { return m_reading.isValid(); }

    std::optional<WaitingLog> log(const QString& day) const;
    std::optional<WaitingReport> report(const QString& weekID) const;
    bool isEmpty() const { return m_logs.isEmpty() && m_reports.isEmpty(); }

    // Holds the day's (or the week's) copy in place of the one held before, and writes it aside.
    // `reason`: why the journal did not take it, when the caller's own write found out.
    void hold(const WaitingLog& log, const QString& reason = {});
    void hold(const WaitingReport& report, const QString& reason = {});

    // Stores what waits, each log and report in its own write; what the store refuses stays, and
    // failure() says why. Returns whether anything went in.
    bool storeInto(EventStore& store);
    // Why the last write refused what waits; none once it went in.
    const std::optional<CaptureStatus::Failure>& failure() const { return m_failure; }
    const QString& reason() const { return m_reason; }
    // Whether the day's (the week's) copy waits because the row stored for it cannot be read.
    bool unreadable(const QString& key) const { return m_unreadable.contains(key); }
    // Where the stored log of `day` that the user's lines replaced was kept (empty: the journal
    // lives in memory); none when no such log was replaced since this was last asked.
    std::optional<QString> takeReplaced(const QString& day)
    {
        if (!m_replacedInto.contains(day))
            return std::nullopt;
        return m_replacedInto.take(day);
    }
    // Whether the user's choice to replace the stored log of `day` was not carried out because that
    // row was written over since the choice; the choice is then asked again.
    bool rewritten(const QString& day) const { return m_rewritten.contains(day); }
    // The folder beside `journal` that keeps the stored logs replaced by the user's lines.
    static QString replacedFolderBeside(const QString& journal);

    // Lets go of the day's copy without storing it: nothing the user typed is in it.
    void drop(const QString& day);

    // What waits could be written to no file: it lives in memory only, and a quit loses it.
    bool keptNowhere() const { return !isEmpty() && !m_files.isEmpty() && m_keptIn.isEmpty(); }
    // At a quit: says in the log what stays kept for the next start, or what was lost.
    void sayWhatStays();
    // Everything stored was deleted: what waits goes too.
    void discard();

Q_SIGNALS:
    // The day's held copy changed (another editor typed into it, or it went in).
    void logChanged(const QString& day);
    // The day's copy went in; `merged`: the stored log had changed elsewhere, and the copy's lines
    // went in after it.
    void logStored(const QString& day, bool merged);
    void reportChanged(const QString& weekID);
    // The week's copy went in; `merged` as for a day's log.
    void reportStored(const QString& weekID, bool merged);

private:
    // What the worker found in the files an earlier run left.
    struct Found {
        QList<WaitingLog> logs;
        QList<WaitingReport> reports;
        QStringList leftovers; // files a killed write left, taken in: they go once written elsewhere
    };
    static Found readFiles(const QStringList& files, const QString& journal);
    // Stores one copy over what its row holds now; false when it stays (its stored row cannot be
    // replaced now). Throws what the store throws.
    bool storeCopy(EventStore& store, WaitingLog& waiting, bool& merged);
    bool storeCopy(EventStore& store, WaitingReport& waiting, bool& merged);
    // The user's lines in place of a stored log this version cannot read, that log kept aside.
    bool replaceUnreadable(EventStore& store, WaitingLog& waiting);
    // Takes in what the read found (waiting for it when it is not done).
    void finishReading();
    void writeAside();
    QByteArray bytes() const;

    QMap<QString, WaitingLog> m_logs;
    QMap<QString, WaitingReport> m_reports;
    QString m_journal;
    QStringList m_files; // where what waits is written, in the order tried
    // Where it was last written whole; empty when it could be written nowhere.
    QString m_keptIn;
    QStringList m_failures;
    std::optional<CaptureStatus::Failure> m_failure;
    QString m_reason;
    QSet<QString> m_unreadable; // days and weeks whose stored row cannot be read, said once
    QSet<QString> m_rewritten; // days whose row was written over after the user chose to replace it
    QMap<QString, QString> m_replacedInto; // days whose stored log was replaced: where it is kept
    QFuture<Found> m_reading;
};
