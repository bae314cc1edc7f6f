#pragma once

#include "capture/AccountTaskSource.h"
#include "capture/ActivityRecorder.h"
#include "capture/AgentInboxSource.h"
#include "capture/CaptureStatus.h"
#include "capture/CommitSource.h"
#include "capture/FileChangeSource.h"
#include "capture/FrontApp.h"
#include "capture/MeetingSource.h"
#include "capture/QuickNote.h"
#include "capture/WorkFolders.h"
#include "core/Clock.h"
#include "core/EventStore.h"
#include "platform/FrontWindow.h"
#include "platform/GlobalHotKey.h"
#include "platform/IdleMonitor.h"
#include "platform/SessionEvents.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// What a launch reads of the journal in the data folder before it records, read on a worker thread
// (Capture::prepareJournal): the file brought up to date, the events older than the retention
// purged, and the day's events.
struct PreparedJournal {
    QString file; // the journal's file; empty for the one in the data folder
    QDateTime day; // the first instant of the day it read
    QList<ActivityEvent> today;
};

// What the controller works with. Left empty, each desktop part is the real one of this desktop;
// the accounts are whatever the shell hands in (none when left empty).
struct CaptureEnvironment {
    Clock clock;
    // Milliseconds on a monotonic clock, to notice the wall clock being set. Left empty with a
    // clock given, clock steps are not looked for. Given, it also stands in for the clock that
    // counts time asleep, which decides what time the purge of old events believes.
    std::function<qint64()> elapsed;
    QSettings* settings = nullptr;
    std::shared_ptr<FrontWindowSource> front;
    std::shared_ptr<IdleMonitor> idle;
    std::shared_ptr<SessionEvents> session;
    std::function<std::unique_ptr<GlobalHotKey>()> hotKey;
    std::optional<QList<CaptureAccountSource>> accounts;
    QString dataFolder; // where the agent inbox lives
    bool watchFiles = true;
    // Folders watched for file changes at most; 0: as many as the kernel allows. Tests reach the
    // inotify watch limit with it.
    int fileWatchLimit = 0;
    // The showcase, the self-test and most tests run without reading git or the user's calendars.
    bool readsGit = true;
    bool readsCalendar = true;
    // The journal as a worker prepared it, for a controller given no store: it opens that file and
    // neither purges nor reads the day again (unless the day changed since).
    std::optional<PreparedJournal> prepared;

    // The surroundings of a controller that is never started (the showcase and the self-test): no
    // desktop to sample, no hot key, no accounts, no file watching, git or calendars; the agent
    // inbox looked for in `dataFolder`.
    static CaptureEnvironment neverStarted(QSettings* settings, const QString& dataFolder);
};

// The capture controller: every five seconds it samples the front application and its window
// title, lets the recorder turn the samples into events and stores them, and gathers the other
// evidence of the day (notes, file changes, agent hooks, commits, account tasks, meetings).
// Lives on the main thread; every observable field notifies only when it changes.
class Capture : public QObject {
    Q_OBJECT
    Q_PROPERTY(CaptureStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasTitlePermission READ hasTitlePermission NOTIFY hasTitlePermissionChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(std::optional<QString> accountError READ accountError NOTIFY accountErrorChanged)
    Q_PROPERTY(QList<ActivityEvent> todayEvents READ todayEvents NOTIFY todayEventsChanged)
    Q_PROPERTY(WorkFolders workFolders READ workFolders NOTIFY workFoldersChanged)
    Q_PROPERTY(QList<ActivityEvent> meetings READ meetings NOTIFY meetingsChanged)
    Q_PROPERTY(bool hasCalendarAccess READ hasCalendarAccess NOTIFY hasCalendarAccessChanged)
    Q_PROPERTY(ActivityRecorder recorder READ recorder NOTIFY recorderChanged)

public:
    using Status = CaptureStatus;

    using AccountSource = CaptureAccountSource;
    using Environment = CaptureEnvironment;

    // A given store is kept (the showcase and the self-test pass one in memory); without one the
    // controller opens the store in the data folder.
    explicit Capture(
        std::optional<EventStore> store = std::nullopt, Environment environment = {}, QObject* parent = nullptr);
    ~Capture() override;

    // Opens the journal (`file`, else the one in the data folder) on a worker thread, over a
    // connection of its own that is closed again, and does there what the constructor would do on
    // the calling thread: brings the file up to date, purges what is older than the retention as
    // of `now`, and reads the day of `now`. A launch shows its tray icon meanwhile. None when any
    // of it failed: the constructor then does it all again and says what went wrong.
    static QFuture<std::optional<PreparedJournal>> prepareJournal(const QDateTime& now, const QString& file = {});

    void start();
    void stop();
    void tick();

    // Observable state.
    const Status& status() const { return m_status; }
    bool hasTitlePermission() const { return m_hasTitlePermission; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QString>& accountError() const { return m_accountError; }
    const QList<ActivityEvent>& todayEvents() const { return m_todayEvents; }
    const WorkFolders& workFolders() const { return m_workFolders; }
    // The watched work folders whose subfolders are only partly watched (the inotify watch limit).
    QStringList foldersOverWatchLimit() const { return m_fileChanges.foldersOverWatchLimit(); }
    const QList<ActivityEvent>& meetings() const { return m_meetings; }
    bool hasCalendarAccess() const { return m_hasCalendarAccess; }
    const ActivityRecorder& recorder() const { return m_recorder; }

    std::optional<EventStore>& store() { return m_store; }
    CalendarSource& calendarSource() { return m_meetingSource.calendar(); }
    QuickNote* quickNote() const { return m_quickNote.get(); }
    QSettings& settings() const { return *m_settings; }
    QDateTime now() const { return m_clock(); }
    // The first instant of the capture's current day.
    const QDateTime& day() const { return m_day; }

    // Today's events so far: the stored ones, the meetings, the open event and the idle stretch
    // in progress, both ending now.
    QList<ActivityEvent> eventsSoFar() const;
    // Seconds in front today of applications and windows, the event in progress included.
    double recordedTime() const;
    double agentTime() const;

    // One application's time in front today.
    struct AppTime {
        QString name;
        QString bundleID; // the latest identifier met under this name; empty when none
        double seconds = 0;
        bool operator==(const AppTime&) const = default;
    };
    // Today's time in front per application name (system applications left out), the event in
    // progress included: most first, equal times by name, none without time. The totals are kept
    // as events close, so asking costs as little late in a heavy day as early in it.
    QList<AppTime> appTimesSoFar() const;
    void save(const QList<ActivityEvent>& events);

    std::optional<FrontApp> currentFront();

    // Evidence sources.
    void addNote(const QString& text);
    void saveFileChanges(const QStringList& paths);
    void ingestAgentInbox();
    void fetchAccounts();
    void scanGit();
    QCoro::Task<> refreshCommits();
    void saveCommits(const QList<ActivityEvent>& events);
    void learnWorkFolder(const QString& path);
    static QStringList commonRoots();

    // Commands and stored settings.
    void pause(std::optional<double> seconds = std::nullopt);
    void setPause(const std::optional<QDateTime>& until);
    void updatePolicy(const std::function<void(RecordingPolicy&)>& mutation);
    void deleteAllData(); // throws JournalError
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

private:
    void setStatus(const Status& status);
    void setHasTitlePermission(bool value);
    void setLastError(const std::optional<QString>& value);
    void setAccountError(const std::optional<QString>& value);
    void setMeetings(const QList<ActivityEvent>& value);
    void setHasCalendarAccess(bool value);
    void setDay(const QDateTime& day);
    QDateTime dayOf(const QDateTime& at);
    bool dayZoneHolds(const QDateTime& now);
    void appendToday(const QList<ActivityEvent>& events);
    void setTodayEvents(const QList<ActivityEvent>& events);
    void countToday(const ActivityEvent& event);
    void updateMeetings(const QDateTime& now);
    QCoro::Task<> readMeetings();
    void setStatusFor(const QDateTime& now, const std::optional<FrontApp>& sample);
    double idleSeconds();
    void loadSettings();
    void observe();
    QDateTime trustedNow(const QDateTime& now);
    void purgeOldEvents(const QDateTime& trusted);
    static void purgeOldEvents(EventStore& store, const QDateTime& trusted);
    void storeUnsaved();
    void setStoreFailure(CaptureStatus::Failure failure, const QString& detail);
    QCoro::Task<> nameFileFolders(QStringList folders);
    void saveNamedFileChanges();
    QCoro::Task<> nameInboxFolders(QStringList folders);

    Clock m_clock;
    std::function<qint64()> m_elapsed;
    // Milliseconds on a clock that also counts time asleep; empty when the wall clock is taken
    // as it stands (tests with a clock and no monotonic reading).
    std::function<qint64()> m_sinceBoot;
    // The last wall-clock reading believed, with its reading on m_sinceBoot: a wall clock ahead
    // of this reading carried forward is not believed by the purge of old events.
    QDateTime m_trustedAt;
    qint64 m_trustedBoot = 0;
    std::unique_ptr<QSettings> m_ownSettings;
    QSettings* m_settings = nullptr;
    std::shared_ptr<FrontWindowSource> m_front;
    std::shared_ptr<IdleMonitor> m_idle;
    // The last idle time read, with its reading on m_sinceBoot.
    struct IdleReading {
        double seconds = 0;
        qint64 at = 0;
    };
    std::optional<IdleReading> m_idleRead;
    std::shared_ptr<SessionEvents> m_session;
    std::function<std::unique_ptr<GlobalHotKey>()> m_hotKeyFactory;
    bool m_watchFiles = true;

    Status m_status = Status::recording();
    bool m_hasTitlePermission = false;
    std::optional<QString> m_lastError;
    std::optional<QString> m_accountError;
    QList<ActivityEvent> m_todayEvents;
    // Running totals over m_todayEvents: app and window seconds, and foreground seconds per
    // application in the order the names were first met.
    double m_recordedToday = 0;
    QList<AppTime> m_appTimes;
    QHash<QString, qsizetype> m_appTimeIndex;
    WorkFolders m_workFolders;
    QList<ActivityEvent> m_meetings;
    bool m_hasCalendarAccess = false;
    ActivityRecorder m_recorder;

    std::optional<EventStore> m_store;
    // Closed events the store did not take (the disk full, say), oldest first: stored with the
    // next ones once it takes them again. Kept in memory only, up to a bound.
    QList<ActivityEvent> m_unsaved;
    static constexpr qsizetype kUnsavedLimit = 20000;
    // Why the store takes nothing, while it does not.
    std::optional<CaptureStatus::Failure> m_storeFailure;
    // The evidence sources beside the front window.
    MeetingSource m_meetingSource;
    AgentInboxSource m_agentInbox;
    CommitSource m_commits;
    FileChangeSource m_fileChanges;
    // Changed files waiting for the names of their folders, oldest first, with the time they came.
    struct WaitingFiles {
        QStringList paths;
        QDateTime at;
    };
    QList<WaitingFiles> m_waitingFiles;
    bool m_inboxWaits = false; // an inbox round waits for its working folders' names
    AccountTaskSource m_accountTasks;
    std::unique_ptr<QuickNote> m_quickNote;
    QTimer m_timer;
    QTimer m_gitTimer;
    QDateTime m_day;
    QDateTime m_dayEnd; // the start of the next day
    QTimeZone m_dayZone; // the zone the day was taken in
    // The C library's reading of the zone when m_dayZone was last found to hold, and when.
    struct CZone {
        QByteArray standardName;
        QByteArray daylightName;
        long offset = 0;
        int daylight = 0;
        bool operator==(const CZone&) const = default;
    };
    CZone m_cZone;
    QDateTime m_zoneAskedAt;
    // When the zone was last found to hold, and TZ then (null when unset): with TZ as it was, the
    // zone is taken to hold for a few seconds after.
    QDateTime m_zoneHeldAt;
    QByteArray m_zoneHeldTz;
    static constexpr qint64 zoneRecheckMs = 10000;
    std::optional<FrontApp> m_lastFront;
    bool m_locked = false;
    bool m_ran = false; // started or ticked: only then can stop() have a stretch to store
    bool m_asleep = false;
    bool m_observing = false;
    QList<QMetaObject::Connection> m_observers;
    bool m_readingMeetings = false;
};
