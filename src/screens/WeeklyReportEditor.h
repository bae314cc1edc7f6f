#pragma once

#include "core/Clock.h"
#include "core/EventStore.h"
#include "core/WeeklyReport.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class Capture;
class JournalEdits;
class JournalReader;
class Clipboard;
class QSettings;
struct RecordingPolicy;

// The model behind the weekly page: one week's report, loaded from its saved row or built from the
// week's confirmed daily logs in a style profile. It moves between weeks, rebuilds on request,
// switches the style profile, stores the week after each change and copies the report as plain
// text, Markdown or HTML with RTF. Lives on the main thread; a build waits for the week's meetings
// and its stored rows (read off the main thread, `loading` meanwhile), everything else is
// synchronous. A week whose rows could not be read says why in `readFailure`; other failures are
// reported through `message`.
class WeeklyReportEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime weekStart READ weekStart NOTIFY weekStartChanged)
    Q_PROPERTY(WeeklyReport report READ report WRITE setReport NOTIFY reportChanged)
    Q_PROPERTY(StyleProfile profile READ profile NOTIFY profileChanged)
    Q_PROPERTY(std::optional<QString> message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(QList<QDate> unconfirmedDays READ unconfirmedDays NOTIFY unconfirmedDaysChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> readFailure READ readFailure NOTIFY readFailureChanged)

public:
    // A report that waited went in after a row changed meanwhile.
    static const QString mergedMessage;

    // Opens the week holding `date`, reading logs and reports in the journal's store (none: nothing
    // is read or stored) and the style profiles in its settings, and handing the week's report to
    // `edits`, which stores it or keeps it waiting; `policy` tells the work days as they stand.
    // Without a clock the journal's clock is read. Nothing is written by opening.
    WeeklyReportEditor(Capture& capture, JournalReader& journal, JournalEdits& edits, const QDateTime& date,
        Clipboard& board, std::function<RecordingPolicy()> policy, Clock clock = {}, QObject* parent = nullptr);

    // The ISO week id ("2025-W01") of the week holding a moment, in the local zone.
    static QString weekID(const QDateTime& date);

    // Local midnight of the Monday that starts the week.
    const QDateTime& weekStart() const { return m_weekStart; }
    QDate weekStartDay() const { return m_monday; }
    const WeeklyReport& report() const { return m_report; }
    const StyleProfile& profile() const { return m_profile; }
    const std::optional<QString>& message() const { return m_message; }
    // The week's work days up to today without a confirmed daily log, in date order.
    const QList<QDate>& unconfirmedDays() const { return m_unconfirmedDays; }
    // The settings that hold the style profiles this editor reads and chooses.
    QSettings* profileSettings() const { return m_settings; }
    // The report as the system last built it for this week.
    const std::optional<WeeklyReport>& draft() const { return m_draft; }
    // A build waits for the week's meetings; meanwhile the report is empty and nothing is stored.
    bool loading() const { return m_loading; }
    // Why the week's stored rows could not be read when it was opened (a damaged or locked
    // journal): the report is then empty, not built, and nothing is stored over the week's row.
    const std::optional<QString>& readFailure() const { return m_readFailure; }
    // Opens the edited week again: after a failed read, the page's retry.
    void reread();
    // The page's 다시 읽기: a journal that could not be opened is tried again at once, and the
    // week opened again.
    void readAgain();

    void setReport(const WeeklyReport& report);
    void setTitle(const QString& title);
    void setSectionItems(int section, const QStringList& items);
    void setMessage(const std::optional<QString>& message);

    // The report differs from what was last built (always so without a build).
    bool isEdited() const;
    // Whether a later week can be opened: the edited week starts before the current one.
    bool canGoForward() const;

    // Opens the week `weeks` away, unless it lies in the future.
    void go(int weeks);
    // Rebuilds the report from the confirmed logs in the current profile.
    void rewrite();
    // Switches to a profile, keeps it as the current profile of new weeks, and rebuilds; the
    // message says so once the report is rebuilt (`registered`: the profile was just registered).
    void choose(const StyleProfile& profile, bool registered = false);
    // Stores the week; with `copied` the copy time becomes now.
    void save(bool copied);

    void copyMarkdown();
    void copyText();
    void copyRich();

Q_SIGNALS:
    void weekStartChanged();
    void reportChanged();
    void profileChanged();
    void messageChanged();
    void unconfirmedDaysChanged();
    void loadingChanged();
    void readFailureChanged();

private:
    struct Week {
        WeeklyReport report;
        std::optional<WeeklyReport> draft;
        std::optional<WeeklyReport> stored;
        StyleProfile profile;
        QList<QDate> unconfirmed;
    };

    // What a week's opening or build reads of the store, on the journal's worker.
    struct Rows {
        std::optional<SavedReport> saved;
        QList<QDate> unconfirmed;
        QList<DailyLog> logs;
        int commits = 0;
        // Why the saved report cannot be read, when it does not decode.
        std::optional<QString> unreadable;
        // The days whose log does not decode: left out of the build.
        QList<QDate> unreadableDays;
    };

    QTimeZone zone() const;
    QDateTime start(const QDate& day) const;
    // Reads the week's rows off the main thread: with `opening`, its saved row and, when it has
    // none, what builds it; else only what builds it. Always its unconfirmed days.
    QCoro::Task<std::optional<QString>> readRows(QDate monday, bool opening, std::shared_ptr<Rows> rows);
    // The week's saved row, profile and unconfirmed days as `rows` hold them.
    Week weekOf(const Rows& rows) const;
    // Opens a week, building its report when it has no row.
    QCoro::Task<> openWeek(QDate monday);
    // Builds the report anew in the current profile and says `done`.
    QCoro::Task<> rebuild(QString done);
    QCoro::Task<int> meetingCount(QDate monday);
    WeeklyReport build(const QDate& monday, const StyleProfile& profile, const Rows& rows, int meetings) const;
    void setLoading(bool value);
    void setReadFailure(const std::optional<QString>& value);
    // Writes the week when there is something to write; false only when the write failed.
    bool store(bool copied);
    // `keptNowhere`: no file could keep the report either, so a quit loses it.
    static QString waitingMessage(const QString& reason, bool keptNowhere);
    // The week's report that waited for the journal went in: the message saying it waits goes.
    void followWaiting(const QString& weekID);
    // It went in after a row changed meanwhile: the week is read again, saying so.
    void takeMerged(const QString& weekID, bool merged);
    // Says which days' logs could not be read and were left out of the build.
    void sayLeftOut(const QList<QDate>& days);
    // Puts a whole week in place and then tells the observers what changed.
    void apply(const QDate& monday, const Week& week);
    void setUnconfirmedDays(const QList<QDate>& days);
    void setProfile(const StyleProfile& profile);
    void finishCopy(const QString& success);

    Capture& m_capture;
    std::function<RecordingPolicy()> m_policy;
    JournalEdits& m_edits;
    // The message says that the week's report waits for the journal.
    bool m_sayingWaiting = false;
    JournalReader& m_journal;
    Clipboard& m_board;
    Clock m_clock;
    QSettings* m_settings;

    QDate m_monday;
    QDateTime m_weekStart;
    WeeklyReport m_report;
    StyleProfile m_profile;
    std::optional<QString> m_message;
    QList<QDate> m_unconfirmedDays;
    WeeklyReport m_pristine;
    std::optional<WeeklyReport> m_draft;
    // The report the week's row holds as far as this editor knows: the row's report when the week
    // was opened, then whatever this editor last wrote. Absent while the week has no row.
    std::optional<WeeklyReport> m_stored;
    bool m_loading = false;
    std::optional<QString> m_readFailure;
    // Counts the builds started, so that a build for a week already left is dropped.
    quint64 m_building = 0;
};
