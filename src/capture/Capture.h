#pragma once

#include "capture/ActivityRecorder.h"
#include "capture/AgentInboxSource.h"
#include "capture/CaptureDay.h"
#include "capture/CaptureEnvironment.h"
#include "capture/CommitSource.h"
#include "capture/FileChangeSource.h"
#include "capture/IdleReading.h"
#include "capture/JournalKeeper.h"
#include "capture/MeetingSource.h"
#include "capture/NamingQueue.h"
#include "capture/QuickNote.h"
#include "capture/WorkFolders.h"
#include "core/RetentionPurge.h"
#include "core/TodayTotals.h"

#include <QObject>
#include <QSettings>
#include <QTimer>

// The capture controller: every five seconds it samples the front window, lets the recorder turn
// the samples into events and stores them, and gathers the day's other evidence. Lives on the main
// thread; each observable field notifies only when it changes. It wires the pieces below and
// keeps the tick's order; what each piece does lives in a class of its own.
class Capture : public QObject {
    Q_OBJECT

public:
    using Status = CaptureStatus;
    using AppTime = TodayTotals::AppTime;
    using Deletion = JournalKeeper::Deletion;

    // A given store is kept (the showcase and the self-test pass one in memory); without one the
    // controller opens the journal in the data folder, or tries it again later (JournalKeeper).
    explicit Capture(
        std::optional<EventStore> store = std::nullopt, CaptureEnvironment environment = {}, QObject* parent = nullptr);

    void start();
    void stop();
    void tick();

    // Observable state.
    const Status& status() const { return m_status; }
    bool hasTitlePermission() const { return m_hasTitlePermission; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QString>& accountError() const { return m_accountError; }
    const QList<ActivityEvent>& todayEvents() const { return m_today.events(); }
    const WorkFolders& workFolders() const { return m_workFolders; }
    // What the settings pages note of the work folders: partly watched, refused or unread by git.
    const FileChangeSource& fileChanges() const { return m_fileChanges; }
    const CommitSource& commits() const { return m_commits; }
    const QList<ActivityEvent>& meetings() const { return m_meetings; }
    bool hasCalendarAccess() const { return m_hasCalendarAccess; }
    const ActivityRecorder& recorder() const { return m_recorder; }

    std::optional<EventStore>& store() { return m_journal.store(); }
    // The one owner of what the user writes for the journal, which the shell hands the pages.
    JournalEdits& edits() { return m_journal.edits(); }
    // Why the journal is not open, while it is not (the pages say it in place of a day's records).
    std::optional<QString> journalClosed() const { return m_journal.closedReason(); }
    CalendarSource& calendarSource() { return m_meetingSource.calendar(); }
    QuickNote* quickNote() const { return m_quickNote.get(); }
    QSettings& settings() const { return *m_settings; }
    QDateTime now() const { return m_clock(); }
    const QDateTime& day() const { return m_day.start(); } // the first instant of the current day

    // Today's events so far: stored ones, meetings, the open event and idle stretch until now.
    QList<ActivityEvent> eventsSoFar() const;
    // Seconds in front today of applications and windows, the event in progress included.
    double recordedTime() const { return m_today.recordedTime(m_recorder.openSince(day(), now())); }
    // Today's time in front per application, the event in progress included (TodayTotals).
    QList<AppTime> appTimesSoFar() const { return m_today.appTimes(m_recorder.openSince(day(), now())); }
    void save(const QList<ActivityEvent>& events);
    // Stores the stretches still open as they stand (every JournalKeeper::keepOpenMs while it
    // records), so that a death without a quit loses little; a journal file gone is made anew first.
    void keepOpenStretches();

    // Evidence sources.
    void addNote(const QString& text);
    void saveFileChanges(const QStringList& paths);
    void fetchAccounts();
    QCoro::Task<> refreshCommits();
    void saveCommits(const QList<ActivityEvent>& events);

    // Commands and stored settings.
    void pause(std::optional<double> seconds = std::nullopt);
    void setPause(const std::optional<QDateTime>& until);
    void updatePolicy(const std::function<void(RecordingPolicy&)>& mutation);
    // Deletes every stored record on a worker, and what waits or was kept aside with them, so
    // nothing deleted comes back; what is recorded meanwhile stays. A closed journal is not emptied.
    QCoro::Task<Deletion> deleteAllData();
    void lookAgain() { m_journal.lookAgain(); } // the popover or a page came up (JournalKeeper)
    void setWorkFolders(const WorkFolders& folders);
    void setMeetingCalendar(const QString& calendarID, bool on);
    bool requestTitlePermission();
    QCoro::Task<> requestCalendarAccess();

Q_SIGNALS:
    void statusChanged();
    void hasTitlePermissionChanged();
    void lastErrorChanged();
    void accountErrorChanged();
    void todayEventsChanged();
    void workFoldersChanged(); // also when git refuses other repositories than before
    void meetingsChanged();
    void hasCalendarAccessChanged();
    void recorderChanged();
    void didWake(); // the machine woke from sleep (reminders recompute their times then)
    void journalOpened(); // the journal, not open before, was opened: store() holds it from now on

private:
    void setStatus(const Status& status);
    void setLastError(const std::optional<QString>& value);
    void appendToday(const QList<ActivityEvent>& events);
    void setStatusFor(const QDateTime& now, const std::optional<FrontApp>& sample);
    void observe();
    void ingestAgentInbox();
    void learnWorkFolder(const QString& path);
    // The stretches still open, as they stand now and as they are kept (split at midnights).
    QList<ActivityEvent> openStretches();
    // Puts `events` among today's, in the order of their starts.
    void mergeToday(const QList<ActivityEvent>& events);
    // After a deletion that began at `began`: forgets what of today began by then.
    void forgetBefore(const QDateTime& began);

    CaptureEnvironment m_env; // with the desktop's own parts where none were given
    const Clock& m_clock = m_env.clock;
    std::unique_ptr<QSettings> m_ownSettings;
    QSettings* m_settings = nullptr;
    IdleReading m_idle;
    Status m_status = Status::recording();
    bool m_hasTitlePermission = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_accountError;
    TodayTotals m_today;
    WorkFolders m_workFolders;
    QList<ActivityEvent> m_meetings;
    bool m_hasCalendarAccess = false;
    ActivityRecorder m_recorder;
    RetentionPurge m_purge;
    MeetingSource m_meetingSource;
    AgentInboxSource m_agentInbox;
    CommitSource m_commits;
    FileChangeSource m_fileChanges;
    NamingQueue m_naming; // file changes and inbox rounds waiting for their folders' names
    AccountTaskSource m_accountTasks;
    JournalKeeper m_journal;
    std::unique_ptr<QuickNote> m_quickNote;
    QTimer m_timer; // the tick
    QTimer m_gitTimer; // git and the accounts
    QTimer m_keepOpenTimer; // the stretches still open, stored as they stand
    CaptureDay m_day;
    std::optional<FrontApp> m_lastFront;
    bool m_locked = false;
    bool m_ran = false; // started or ticked: only then can stop() have a stretch to store
    bool m_asleep = false;
    QList<QMetaObject::Connection> m_observers;
};
