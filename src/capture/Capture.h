#pragma once

#include "capture/ActivityRecorder.h"
#include "capture/AgentInboxSource.h"
#include "capture/CaptureDay.h"
#include "capture/CaptureEnvironment.h"
#include "capture/CommitSource.h"
#include "capture/FileChangeSource.h"
#include "capture/IdleReading.h"
#include "capture/JournalFile.h"
#include "capture/JournalOpening.h"
#include "capture/JournalWriter.h"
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
    using AccountSource = CaptureAccountSource;
    using Environment = CaptureEnvironment;
    using AppTime = TodayTotals::AppTime;

    // How often the stretches still open are stored as they stand.
    static constexpr int keepOpenMs = 60'000;

    // A given store is kept (the showcase and the self-test pass one in memory); without one the
    // controller opens the store in the data folder. A journal that cannot be opened (another
    // program holds its lock, it is damaged) is tried again at later ticks on a worker; what is
    // recorded meanwhile waits in memory as it does for a write the journal refuses.
    explicit Capture(
        std::optional<EventStore> store = std::nullopt, Environment environment = {}, QObject* parent = nullptr);
    ~Capture() override;

    // What the constructor would read of the journal, on a worker
    // (PreparedJournal::prepareInBackground); a launch shows its tray icon meanwhile.
    static QFuture<PreparedJournal> prepareJournal(const QDateTime& now, const QString& file = {});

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
    // The watched work folders whose subfolders are only partly watched (the inotify watch limit).
    QStringList foldersOverWatchLimit() const { return m_fileChanges.foldersOverWatchLimit(); }
    const QList<ActivityEvent>& meetings() const { return m_meetings; }
    bool hasCalendarAccess() const { return m_hasCalendarAccess; }
    const ActivityRecorder& recorder() const { return m_recorder; }

    std::optional<EventStore>& store() { return m_store; }
    // Why the journal is not open, while it is not (the pages say it in place of a day's records).
    std::optional<QString> journalClosed() const;
    CalendarSource& calendarSource() { return m_meetingSource.calendar(); }
    QuickNote* quickNote() const { return m_quickNote.get(); }
    QSettings& settings() const { return *m_settings; }
    QDateTime now() const { return m_clock(); }
    const QDateTime& day() const { return m_day.start(); } // the first instant of the current day

    // Today's events so far: stored ones, meetings, the open event and idle stretch until now.
    QList<ActivityEvent> eventsSoFar() const;
    // Seconds in front today of applications and windows, the event in progress included.
    double recordedTime() const { return m_today.recordedTime(m_recorder.openSince(day(), now())); }
    double agentTime() const;
    // Today's time in front per application, the event in progress included (TodayTotals).
    QList<AppTime> appTimesSoFar() const { return m_today.appTimes(m_recorder.openSince(day(), now())); }
    void save(const QList<ActivityEvent>& events);
    // Stores the stretches still open as they stand now (EventStore::keepOpen), so that a program
    // that dies without a quit loses at most the time since; every keepOpenMs while it records.
    // A journal file removed or replaced meanwhile is made anew first.
    void keepOpenStretches();

    std::optional<FrontApp> currentFront();

    // Evidence sources.
    void addNote(const QString& text);
    void saveFileChanges(const QStringList& paths);
    void ingestAgentInbox();
    void fetchAccounts();
    void scanGit() { refreshCommits(); }
    QCoro::Task<> refreshCommits();
    void saveCommits(const QList<ActivityEvent>& events);
    void learnWorkFolder(const QString& path);
    static QStringList commonRoots();

    // Commands and stored settings.
    void pause(std::optional<double> seconds = std::nullopt);
    void setPause(const std::optional<QDateTime>& until);
    void updatePolicy(const std::function<void(RecordingPolicy&)>& mutation);
    // What deleting everything came to: why nothing was deleted, or the kept files that could
    // not be removed (they are never taken in).
    struct Deletion {
        std::optional<QString> error;
        QStringList notRemoved;
    };
    // Deletes every stored record on a worker (the window's thread never waits for it), and
    // with them what waits for the journal and what a quit kept aside, so nothing deleted comes
    // back; what is recorded meanwhile waits and stays. A journal that is not open cannot be
    // emptied.
    QCoro::Task<Deletion> deleteAllData();
    // The user looks at what the journal holds (the popover or a page came up): a journal that
    // could not be opened, or that refused a write, is tried again now rather than when its
    // back-off ends.
    void lookAgain();
    // Adds folders the user picked to the chosen work folders (and takes them out of the removed).
    void chooseGitFolders(const QStringList& picked);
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
    void workFoldersChanged();
    void meetingsChanged();
    void hasCalendarAccessChanged();
    void recorderChanged();
    // The machine woke from sleep (reminders recompute their times then).
    void didWake();
    // The journal, not open before, was opened: store() holds it from now on.
    void journalOpened();

private:
    void setStatus(const Status& status);
    void setLastError(const std::optional<QString>& value);
    void clearToday();
    void appendToday(const QList<ActivityEvent>& events);
    void setStatusFor(const QDateTime& now, const std::optional<FrontApp>& sample);
    void observe();
    void storeWaiting(const QList<ActivityEvent>& events = {});
    // Stretches cut at the local midnights they cross, as they are stored.
    QList<ActivityEvent> splitIntoDays(const QList<ActivityEvent>& events);
    // A journal file removed or replaced while the program runs: a new journal at its path takes
    // today's events and what waits, and the pages read it from then on.
    void replaceJournalIfGone();
    // Why what is recorded is not stored: a journal that refuses writes, one not open, or the
    // writer's last failure.
    std::optional<CaptureStatus::Failure> journalFailure() const;
    // Puts `events` among today's, in the order of their starts.
    void mergeToday(const QList<ActivityEvent>& events);
    QCoro::Task<> openJournalAgain();
    void adoptJournal(PreparedJournal prepared);
    // Takes in what quits kept aside, read on a worker, once the reading is done (at once, waiting
    // for it, with adoptKept()).
    QCoro::Task<> takeInKept();
    void adoptKept();
    // After a deletion that began at `began`: forgets what began by then.
    Deletion forgetBefore(const QDateTime& began);

    Environment m_env; // with the desktop's own parts where none were given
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
    std::optional<EventStore> m_store;
    JournalWriter m_writer;
    std::optional<CaptureStatus::Failure> m_refused; // a store refusing every write from the start
    JournalOpening m_opening;
    QString m_journalFile; // the journal opened again: empty for the data folder's
    JournalFile m_openFile; // the file the store has open
    RetentionPurge m_purge;
    MeetingSource m_meetingSource;
    AgentInboxSource m_agentInbox;
    CommitSource m_commits;
    FileChangeSource m_fileChanges;
    NamingQueue m_naming; // file changes and inbox rounds waiting for their folders' names
    bool m_inboxWaits = false; // an inbox round waits in m_naming
    AccountTaskSource m_accountTasks;
    std::unique_ptr<QuickNote> m_quickNote;
    QTimer m_timer;
    QTimer m_gitTimer;
    QTimer m_keepOpenTimer;
    CaptureDay m_day;
    std::optional<FrontApp> m_lastFront;
    bool m_locked = false;
    bool m_ran = false; // started or ticked: only then can stop() have a stretch to store
    bool m_stopped = false;
    bool m_asleep = false;
    bool m_deleting = false; // a deletion of everything runs: nothing is written meanwhile
    bool m_storingRest = false; // the next piece of a long backlog is due
    QList<QMetaObject::Connection> m_observers;
};
