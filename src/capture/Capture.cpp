#include "Capture.h"

#include "capture/CaptureLog.h"
#include "capture/DaySplit.h"
#include "capture/LocalDay.h"
#include "core/AppTables.h"
#include "core/Notifying.h"
#include "core/Sessionizer.h"
#include "platform/LogindSessionEvents.h"
#include "platform/StandIns.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrentRun>

#include <ctime>

namespace {

constexpr qint64 kRetentionSeconds = 2592000; // thirty days
// How far the wall clock may run ahead of the time that passed before the purge stops believing it.
constexpr qint64 kClockDriftMs = 60 * 1000;

// Milliseconds since boot, time asleep included, so a night's sleep is not taken for a clock set ahead.
qint64 millisecondsSinceBoot()
{
    timespec now {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const QStringList kUsualCodeFolders { QStringLiteral("Projects"), QStringLiteral("Developer"), QStringLiteral("Code"),
    QStringLiteral("src"), QStringLiteral("dev"), QStringLiteral("workspace"), QStringLiteral("GitHub"),
    QStringLiteral("repos"), QStringLiteral("Sites") };

// Our error types carry their Korean sentence as what().
QString description(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

CaptureEnvironment CaptureEnvironment::neverStarted(QSettings* settings, const QString& dataFolder)
{
    CaptureEnvironment environment;
    environment.settings = settings;
    environment.front = std::make_shared<NoFrontWindow>();
    environment.idle = std::make_shared<NoIdleMonitor>();
    environment.session = std::make_shared<NoSessionEvents>();
    environment.hotKey = [] { return std::make_unique<UnclaimedHotKey>(); };
    environment.accounts = QList<CaptureAccountSource> {};
    environment.dataFolder = dataFolder;
    environment.watchFiles = false;
    environment.readsGit = false;
    environment.readsCalendar = false;
    return environment;
}

Capture::Capture(std::optional<EventStore> store, Environment environment, QObject* parent)
    : QObject(parent)
    , m_clock(environment.clock ? environment.clock : systemClock())
    , m_elapsed(environment.elapsed || environment.clock ? environment.elapsed : [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    })
    , m_sinceBoot(environment.elapsed || environment.clock ? environment.elapsed : millisecondsSinceBoot)
    , m_ownSettings(environment.settings ? nullptr : std::make_unique<QSettings>())
    , m_settings(environment.settings ? environment.settings : m_ownSettings.get())
    , m_front(environment.front)
    , m_idle(environment.idle)
    , m_session(environment.session)
    , m_hotKeyFactory(environment.hotKey)
    , m_watchFiles(environment.watchFiles)
    , m_meetingSource(m_settings, environment.readsCalendar)
    , m_agentInbox(environment.dataFolder.isEmpty() ? EventStore::directory() : environment.dataFolder)
    , m_commits(environment.readsGit)
    , m_fileChanges(m_clock, environment.fileWatchLimit)
    , m_accountTasks(environment.accounts.value_or(QList<CaptureAccountSource>()), m_clock)
{
    if (!m_front) {
        auto desktop = std::make_shared<X11FrontWindow>();
        // The idle time comes over the front window's connection.
        if (!m_idle)
            m_idle = std::shared_ptr<IdleMonitor>(desktop, desktop.get());
        m_front = std::move(desktop);
    }
    if (!m_idle)
        m_idle = std::make_shared<X11IdleMonitor>();
    if (!m_session)
        m_session = std::make_shared<LogindSessionEvents>();

    // What the desktop says before the first tick.
    m_hasTitlePermission = m_front->hasTitlePermission();

    // The day, the stored settings, then the store with today's events.
    setDay(LocalDay::start(m_clock()));
    loadSettings();
    // A journal prepared for another day is read again here.
    std::optional<PreparedJournal> prepared = std::move(environment.prepared);
    const QString file = prepared ? prepared->file : QString();
    if (store || (prepared && prepared->day != m_day))
        prepared.reset();
    if (store) {
        m_store = std::move(store);
    } else {
        try {
            m_store = file.isEmpty() ? EventStore::open() : EventStore::open(file);
        } catch (const std::exception& error) {
            m_lastError = QStringLiteral("저장소를 열지 못했습니다: ") + description(error);
            prepared.reset();
        }
    }
    // A store that takes no writes says so in the status from the start, not at the first
    // stretch that is lost.
    if (m_store && m_store->writeRefusal()) {
        m_storeFailure
            = m_store->madeByNewerVersion() ? CaptureStatus::Failure::newerVersion : CaptureStatus::Failure::unwritable;
        m_lastError = QStringLiteral("기록을 저장하지 못했습니다: ") + *m_store->writeRefusal();
    } else if (!m_store) {
        m_storeFailure = CaptureStatus::Failure::unwritable;
    }
    if (m_storeFailure)
        m_status = Status::failing(*m_storeFailure);
    const auto now = m_clock();
    m_trustedAt = now;
    m_trustedBoot = m_sinceBoot ? m_sinceBoot() : 0;
    if (m_store && prepared) {
        setTodayEvents(prepared->today);
    } else if (m_store) {
        // A failed purge is not a reason to show an empty day: it is retried at the next day change.
        purgeOldEvents(now);
        try {
            setTodayEvents(m_store->events(now));
        } catch (const std::exception& error) {
            m_lastError = QStringLiteral("오늘 기록을 읽지 못했습니다: ") + description(error);
        }
        m_store->db().releaseMemory();
    }

    connect(&m_accountTasks, &AccountTaskSource::fetched, this, &Capture::saveCommits);
    connect(&m_accountTasks, &AccountTaskSource::finished, this, &Capture::setAccountError);

    m_timer.setInterval(5000);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Capture::tick);
    m_gitTimer.setInterval(900 * 1000);
    m_gitTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_gitTimer, &QTimer::timeout, this, [this] {
        fetchAccounts();
        scanGit();
    });
}

Capture::~Capture() = default;

QFuture<std::optional<PreparedJournal>> Capture::prepareJournal(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> std::optional<PreparedJournal> {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = file.isEmpty() ? EventStore::open() : EventStore::open(file);
            purgeOldEvents(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now) };
        } catch (const std::exception& error) {
            qCWarning(
                captureLog, "preparing the journal failed, opening it again: %s", qUtf8Printable(description(error)));
            return std::nullopt;
        }
    });
}

void Capture::loadSettings()
{
    // Work folders, with the older plain list of folders as the fall-back.
    bool loaded = false;
    const auto stored = m_settings->value(QStringLiteral("workFolders"));
    if (stored.isValid()) {
        try {
            m_workFolders = WorkFolders::fromJson(stored.toByteArray());
            loaded = true;
        } catch (const std::exception& error) {
            qCWarning(captureLog, "stored work folders unreadable, using the older list: %s",
                qUtf8Printable(description(error)));
        }
    }
    if (!loaded) {
        m_workFolders = WorkFolders();
        m_workFolders.chosen = m_settings->value(QStringLiteral("gitFolders")).toStringList();
    }

    RecordingPolicy policy;
    const auto policyData = m_settings->value(QStringLiteral("recordingPolicy"));
    if (policyData.isValid()) {
        try {
            policy = RecordingPolicy::decode(policyData.toByteArray());
        } catch (const std::exception& error) {
            qCWarning(captureLog, "stored recording policy unreadable, using the default: %s",
                qUtf8Printable(description(error)));
            policy = RecordingPolicy();
        }
    }
    const auto paused = m_settings->value(QStringLiteral("pausedUntil"));
    policy.pausedUntil = std::nullopt;
    if (paused.metaType() == QMetaType::fromType<QDateTime>() && paused.toDateTime().isValid())
        policy.pausedUntil = paused.toDateTime().toUTC();
    m_recorder = ActivityRecorder();
    m_recorder.policy = policy;
}

void Capture::observe()
{
    m_observers.append(connect(m_front.get(), &FrontWindowSource::applicationActivated, this, [this] {
        // The next regular sample comes a full interval after this one: a user switching often
        // is followed by the switches alone.
        if (m_timer.isActive())
            m_timer.start();
        tick();
    }));
    m_observers.append(connect(m_session.get(), &SessionEvents::willSleep, this, [this] {
        m_asleep = true;
        tick();
    }));
    m_observers.append(connect(m_session.get(), &SessionEvents::didWake, this, [this] {
        m_asleep = false;
        tick();
        Q_EMIT didWake();
    }));
    m_observers.append(connect(m_session.get(), &SessionEvents::screenLocked, this, [this] {
        m_locked = true;
        tick();
    }));
    m_observers.append(connect(m_session.get(), &SessionEvents::screenUnlocked, this, [this] {
        m_locked = false;
        tick();
    }));
    m_observers.append(connect(&m_meetingSource.calendar(), &CalendarSource::changed, this, [this] {
        m_meetingSource.readAgain();
        tick();
    }));
}

void Capture::start()
{
    m_ran = true;
    observe();
    m_meetingSource.calendar().watchForChanges();
    m_agentInbox.watchArrivals();

    QPointer<Capture> self(this);
    m_quickNote = std::make_unique<QuickNote>(
        [self](const QString& text) {
            if (self)
                self->addNote(text);
        },
        m_hotKeyFactory ? m_hotKeyFactory() : nullptr);
    m_quickNote->registerHotKey();

    if (m_watchFiles) {
        m_fileChanges.start(
            [self](const QStringList& paths) {
                if (self)
                    self->saveFileChanges(paths);
            },
            m_workFolders.watchedFolders());
    }

    m_timer.start();
    tick();
    m_gitTimer.start();
    fetchAccounts();
    scanGit();
}

void Capture::stop()
{
    m_timer.stop();
    m_gitTimer.stop();
    for (const auto& connection : std::as_const(m_observers))
        disconnect(connection);
    m_observers.clear();
    // A controller that never ran (a developer mode, a page shown on its own) has nothing open;
    // a closing tick would still take in the agents' inbox and read calendars into the journal.
    if (!m_ran)
        return;
    // Files changed moments ago whose folders are still being named are stored now, git
    // answering on this thread: the program is quitting and they would be lost otherwise.
    for (const WaitingFiles& batch : std::exchange(m_waitingFiles, {}))
        save(FileChangeSource::events(
            batch.paths, batch.at, [this](const QString& folder) { return m_commits.projectName(folder); }));
    m_locked = true;
    tick();
}

void Capture::tick()
{
    m_ran = true;
    // One instant for the whole tick, so every part of it agrees on the time and the day.
    const QDateTime now = m_clock();
    const QDateTime today = dayOf(now);
    const QDateTime trusted = trustedNow(now);
    // A wall clock set forward or back closes what was open rather than stretching it.
    bool clockStepped = false;
    if (m_elapsed) {
        auto check = m_recorder.followClock(now, m_elapsed());
        clockStepped = check.stepped;
        if (clockStepped) {
            Q_EMIT recorderChanged();
            save(check.closed);
        }
    }

    // A new day: start an empty day, purge old events and read the commits and account tasks of
    // the new day. (What ran over midnight is split into its days when it closes.)
    if (today != m_day) {
        setDay(today);
        if (!m_todayEvents.isEmpty()) {
            setTodayEvents({});
            Q_EMIT todayEventsChanged();
        }
        // A day change made by setting the clock is no reason to drop history.
        if (m_store && !clockStepped)
            purgeOldEvents(trusted);
        fetchAccounts();
        scanGit();
    }

    // What the store did not take before goes in first, once it takes writes again.
    storeUnsaved();

    // The other evidence that arrives by itself: the agents' inbox and the calendar.
    ingestAgentInbox();
    updateMeetings(now);

    // The front window, unless the screen is locked or the machine asleep, and the idle time.
    setHasTitlePermission(m_front->hasTitlePermission());
    std::optional<FrontApp> sample;
    if (!m_locked && !m_asleep)
        sample = currentFront();
    const double idleSeconds = this->idleSeconds();

    // The recorder closes what changed; closed events are stored at once.
    const auto before = m_recorder;
    // An empty front with the screen open is the window manager between two windows; the
    // recorder waits a moment for the window to come back, and a tick after that moment settles it.
    const bool mayReturn = !m_locked && !m_asleep;
    const auto closed = m_recorder.update(sample, idleSeconds, now, mayReturn);
    if (!(before == m_recorder))
        Q_EMIT recorderChanged();
    save(closed);
    if (m_recorder.frontGoneAt && !before.frontGoneAt && m_timer.isActive()) {
        QTimer::singleShot(ActivityRecorder::frontGraceMs + 50, this, [this] {
            if (m_recorder.frontGoneAt && m_timer.isActive())
                tick();
        });
    }

    setStatusFor(now, sample);
}

// The wall clock as far as deleting history may believe it. A clock set ahead, even by weeks,
// writes events under its own dates, and those would make any cut-off look plausible; so the
// time last believed is carried forward on the boot clock instead. A clock behind that time is
// believed again at once: it can only make a purge delete less.
QDateTime Capture::trustedNow(const QDateTime& now)
{
    if (!m_sinceBoot)
        return now;
    const qint64 boot = m_sinceBoot();
    const QDateTime carried = m_trustedAt.addMSecs(boot - m_trustedBoot);
    if (now > carried.addMSecs(kClockDriftMs))
        return carried;
    m_trustedAt = now;
    m_trustedBoot = boot;
    return now;
}

void Capture::purgeOldEvents(const QDateTime& trusted)
{
    purgeOldEvents(*m_store, trusted);
}

void Capture::purgeOldEvents(EventStore& store, const QDateTime& trusted)
{
    if (store.writeRefusal())
        return;
    try {
        store.purgeIfPlausible(trusted.addSecs(-kRetentionSeconds));
    } catch (const std::exception& error) {
        qCWarning(captureLog, "purging old events failed: %s", qUtf8Printable(description(error)));
    }
}

void Capture::setDay(const QDateTime& day)
{
    m_day = day;
    m_dayEnd = LocalDay::next(day);
    m_dayZone = QTimeZone::systemTimeZone();
    m_zoneAskedAt = QDateTime();
    m_zoneHeldAt = QDateTime();
}

QDateTime Capture::dayOf(const QDateTime& at)
{
    // In the same zone, a moment inside the current day belongs to it; only the rest asks the
    // zone for the start of its day (which costs more than the rest of a quiet tick).
    if (at >= m_day && at < m_dayEnd && dayZoneHolds(at))
        return m_day;
    return LocalDay::start(at);
}

// Qt's system zone is three file status calls and a zone built anew, more than the rest of a
// quiet tick; the C library's reading of the zone (TZ, else /etc/localtime) is one. Qt is asked
// when the C library's names or offset moved, and otherwise once a minute, which also catches a
// zone named in /etc/timezone alone. The C library is asked when TZ changed, which costs nothing
// to look at, and otherwise at most every few seconds: a user switching windows every second
// would have /etc/localtime looked at on every switch.
bool Capture::dayZoneHolds(const QDateTime& now)
{
    const char* tz = ::getenv("TZ");
    const bool sameTz = tz ? !m_zoneHeldTz.isNull() && m_zoneHeldTz == tz : m_zoneHeldTz.isNull();
    if (sameTz && m_zoneHeldAt.isValid() && m_zoneHeldAt <= now && m_zoneHeldAt.msecsTo(now) < zoneRecheckMs)
        return true;
    tzset();
    const CZone current { QByteArray(tzname[0]), QByteArray(tzname[1]), ::timezone, ::daylight };
    bool holds
        = current == m_cZone && m_zoneAskedAt.isValid() && m_zoneAskedAt <= now && m_zoneAskedAt.secsTo(now) < 60;
    if (!holds) {
        holds = QTimeZone::systemTimeZone() == m_dayZone;
        // Only a zone found unchanged is trusted for the minute after.
        if (holds) {
            m_cZone = current;
            m_zoneAskedAt = now;
        }
    }
    if (holds) {
        m_zoneHeldAt = now;
        m_zoneHeldTz = tz ? QByteArray(tz) : QByteArray();
    }
    return holds;
}

void Capture::updateMeetings(const QDateTime& now)
{
    if (!m_meetingSource.due(now))
        return;
    setHasCalendarAccess(m_meetingSource.hasAccess());
    readMeetings();
}

// Calendar files are read on a worker thread: a slow or hostile file never holds up the tick.
QCoro::Task<> Capture::readMeetings()
{
    if (m_readingMeetings) {
        m_meetingSource.readAgain(); // read again once this read is done
        co_return;
    }
    m_readingMeetings = true;
    QPointer<Capture> self(this);
    const QDateTime day = m_day;
    auto read = m_meetingSource.calendar().readMeetings(day, LocalDay::next(day));
    const QList<ActivityEvent> meetings = co_await read;
    if (!self)
        co_return;
    self->m_readingMeetings = false;
    if (self->m_day == day)
        self->setMeetings(meetings);
    else
        self->m_meetingSource.readAgain();
}

// What the status line says, in order of precedence: a store that takes nothing, a pause, the hours outside the
// recording times, idleness, an excluded application in front; else recording.
void Capture::setStatusFor(const QDateTime& now, const std::optional<FrontApp>& sample)
{
    const auto& policy = m_recorder.policy;
    Status status = Status::recording();
    if (m_storeFailure)
        status = Status::failing(*m_storeFailure);
    else if (policy.pausedUntil && now < *policy.pausedUntil)
        status = Status::paused(*policy.pausedUntil);
    else if (!policy.allows(now))
        status = Status::offHours();
    else if (m_recorder.idleSince)
        status = Status::idle();
    else if (sample && policy.excludedApps.contains(sample->bundleID))
        status = Status::excludedApp();
    setStatus(status);
}

// The idle time grows by no more than the time that passes, so a reading well under the threshold
// says for a while that the user cannot be idle yet, and the recorder needs no more than that while
// nobody is idle: asking the desktop costs a wake-up on every window switch. Once the time since
// could have reached the threshold it is read again; while the user is idle, that is at every tick.
double Capture::idleSeconds()
{
    const std::optional<qint64> boot = m_sinceBoot ? std::optional(m_sinceBoot()) : std::nullopt;
    if (boot && m_idleRead && *boot >= m_idleRead->at) {
        const double atMost = m_idleRead->seconds + double(*boot - m_idleRead->at) / 1000.0;
        if (atMost < ActivityRecorder::idleThreshold)
            return atMost;
    }
    const double seconds = m_idle->secondsSinceInput();
    if (boot)
        m_idleRead = IdleReading { seconds, *boot };
    return seconds;
}

std::optional<FrontApp> Capture::currentFront()
{
    const auto window = m_front->frontWindow();
    if (!window || window->bundleID.isEmpty())
        return std::nullopt;
    // Our own window in front continues whatever the user was doing before.
    if (window->ownProcess)
        return m_lastFront;
    FrontApp sample;
    sample.bundleID = window->bundleID;
    sample.name = window->name.isEmpty() ? window->bundleID : window->name;
    if (m_hasTitlePermission && window->title && !window->title->isEmpty())
        sample.title = window->title;
    // X11 windows carry no document, so neither a web address nor a folder is learned from one.
    m_lastFront = sample;
    return sample;
}

namespace {

// The event in progress as today counts it: from midnight at the earliest, and never ending
// before it began (until the next tick notices a clock set back).
std::optional<ActivityEvent> openSoFar(const ActivityRecorder& recorder, const QDateTime& day, const QDateTime& now)
{
    if (!recorder.open)
        return std::nullopt;
    auto open = *recorder.open;
    open.start = std::max(open.start, day);
    open.end = std::max(now, open.start);
    return open;
}

} // namespace

QList<ActivityEvent> Capture::eventsSoFar() const
{
    const auto now = m_clock();
    QList<ActivityEvent> events = m_todayEvents;
    events += m_meetings;
    // A window that went away ends its stretch where it went, should it not come back.
    if (const auto open = openSoFar(m_recorder, m_day, std::min(now, m_recorder.frontGoneAt.value_or(now))))
        events.append(*open);
    if (m_recorder.idleSince) {
        const QDateTime since = std::max(*m_recorder.idleSince, m_day);
        events.append({ since, std::max(now, since), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} });
    }
    return events;
}

namespace {

bool isForegroundKind(const ActivityEvent& event)
{
    return event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window;
}

double secondsOf(const ActivityEvent& event)
{
    return (event.end.toMSecsSinceEpoch() - event.start.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

double Capture::recordedTime() const
{
    double seconds = m_recordedToday;
    if (const auto open = openSoFar(m_recorder, m_day, m_clock()); open && isForegroundKind(*open))
        seconds += secondsOf(*open);
    return seconds;
}

QList<Capture::AppTime> Capture::appTimesSoFar() const
{
    QList<AppTime> times = m_appTimes;
    if (const auto open = openSoFar(m_recorder, m_day, m_clock());
        open && isForegroundKind(*open) && !AppTables::systemApps().contains(open->appBundleID.value_or(QString()))) {
        const QString name = open->shownAppName();
        const auto found = m_appTimeIndex.constFind(name);
        AppTime& time
            = found != m_appTimeIndex.constEnd() ? times[*found] : times.emplace_back(AppTime { name, {}, 0 });
        time.seconds += secondsOf(*open);
        if (open->appBundleID)
            time.bundleID = *open->appBundleID;
    }
    times.removeIf([](const AppTime& time) { return time.seconds <= 0; });
    std::sort(times.begin(), times.end(), [](const AppTime& a, const AppTime& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.name < b.name;
    });
    return times;
}

void Capture::countToday(const ActivityEvent& event)
{
    if (!isForegroundKind(event))
        return;
    const double seconds = secondsOf(event);
    m_recordedToday += seconds;
    if (AppTables::systemApps().contains(event.appBundleID.value_or(QString())))
        return;
    const QString name = event.shownAppName();
    auto found = m_appTimeIndex.constFind(name);
    if (found == m_appTimeIndex.constEnd()) {
        found = m_appTimeIndex.insert(name, m_appTimes.size());
        m_appTimes.append(AppTime { name, {}, 0 });
    }
    AppTime& time = m_appTimes[*found];
    time.seconds += seconds;
    if (event.appBundleID)
        time.bundleID = *event.appBundleID;
}

void Capture::setTodayEvents(const QList<ActivityEvent>& events)
{
    m_todayEvents = events;
    m_recordedToday = 0;
    m_appTimes.clear();
    m_appTimeIndex.clear();
    for (const auto& event : events)
        countToday(event);
}

double Capture::agentTime() const
{
    double seconds = 0;
    for (const auto& block : Sessionizer::blocks(eventsSoFar()))
        if (block.flow.kind == WorkBlock::Flow::Case::agent)
            seconds += block.start.msecsTo(block.end) / 1000.0;
    return seconds;
}

void Capture::appendToday(const QList<ActivityEvent>& events)
{
    if (events.isEmpty())
        return;
    m_todayEvents += events;
    for (const auto& event : events)
        countToday(event);
    Q_EMIT todayEventsChanged();
}

void Capture::save(const QList<ActivityEvent>& closed)
{
    if (closed.isEmpty())
        return;
    // The day's zone while it holds (a tick has just asked), else Qt's reading of the zone now.
    const auto events = DaySplit::split(closed, dayZoneHolds(m_clock()) ? m_dayZone : QTimeZone::systemTimeZone());
    QList<ActivityEvent> today;
    for (const auto& event : events)
        if (event.start >= m_day)
            today.append(event);
    appendToday(today);
    if (!m_store)
        return;
    m_unsaved += events;
    storeUnsaved();
}

// Stores what the store did not take before, with what just closed, in one transaction.
void Capture::storeUnsaved()
{
    if (m_unsaved.isEmpty() || !m_store)
        return;
    try {
        m_store->append(m_unsaved);
    } catch (const std::exception& error) {
        const auto* storeError = dynamic_cast<const StoreError*>(&error);
        const auto cause = storeError ? storeError->cause() : StoreError::Cause::other;
        if (m_store->madeByNewerVersion())
            setStoreFailure(CaptureStatus::Failure::newerVersion, *m_store->writeRefusal());
        else if (cause == StoreError::Cause::diskFull)
            setStoreFailure(CaptureStatus::Failure::diskFull,
                QStringLiteral("디스크가 가득 찼습니다. 공간이 생기면 그동안의 기록을 저장합니다."));
        else if (cause == StoreError::Cause::readOnly)
            setStoreFailure(CaptureStatus::Failure::unwritable, QStringLiteral("데이터 폴더에 쓸 수 없습니다."));
        else
            setStoreFailure(CaptureStatus::Failure::other, description(error));
        if (m_unsaved.size() > kUnsavedLimit) {
            qCWarning(captureLog, "the store takes nothing: dropping the %lld oldest unsaved events",
                static_cast<long long>(m_unsaved.size() - kUnsavedLimit));
            m_unsaved.remove(0, m_unsaved.size() - kUnsavedLimit);
        }
        return;
    }
    m_unsaved.clear();
    if (m_storeFailure) {
        m_storeFailure.reset();
        setLastError(std::nullopt);
        setStatusFor(m_clock(), m_lastFront);
    }
}

void Capture::setStoreFailure(CaptureStatus::Failure failure, const QString& detail)
{
    const bool changed = m_storeFailure != failure;
    m_storeFailure = failure;
    setLastError(QStringLiteral("기록을 저장하지 못했습니다: ") + detail);
    if (changed)
        setStatus(Status::failing(failure));
}

// Evidence sources -------------------------------------------------------------------------------

void Capture::addNote(const QString& text)
{
    const auto now = m_clock();
    save({ { now, now, ActivityEvent::Kind::note, {}, {}, text, {}, {} } });
}

void Capture::saveFileChanges(const QStringList& paths)
{
    const auto now = m_clock();
    if (!m_recorder.policy.allows(now))
        return;
    // A folder not named yet is named by git off this thread; the batch waits for it, and so does
    // every later batch, so the file events are stored in the order they came.
    m_waitingFiles.append({ paths, now });
    const QStringList unnamed = m_commits.unnamed(FileChangeSource::folders(paths));
    if (unnamed.isEmpty())
        saveNamedFileChanges();
    else
        nameFileFolders(unnamed);
}

QCoro::Task<> Capture::nameFileFolders(QStringList folders)
{
    QPointer<Capture> self(this);
    auto naming = m_commits.name(std::move(folders));
    co_await naming;
    if (self)
        self->saveNamedFileChanges();
}

// Stores the waiting batches, oldest first, up to the first with a folder still being named.
void Capture::saveNamedFileChanges()
{
    while (!m_waitingFiles.isEmpty()) {
        const WaitingFiles batch = m_waitingFiles.first();
        if (!m_commits.unnamed(FileChangeSource::folders(batch.paths)).isEmpty())
            return;
        m_waitingFiles.removeFirst();
        save(FileChangeSource::events(
            batch.paths, batch.at, [this](const QString& folder) { return m_commits.projectName(folder); }));
    }
}

void Capture::ingestAgentInbox()
{
    // A round whose lines wait for their folders' names goes on when they are named.
    if (m_inboxWaits)
        return;
    const auto round = m_agentInbox.ingest(
        m_store ? &*m_store : nullptr,
        [this](const QString& folder) -> std::optional<QString> {
            learnWorkFolder(folder);
            return m_commits.projectName(folder);
        },
        [this](const QString& folder) { return m_commits.unnamed({ folder }).isEmpty(); });
    if (!round.unnamed.isEmpty()) {
        nameInboxFolders(round.unnamed);
        return;
    }
    if (round.error) {
        // The lines stay in the inbox; a store that takes nothing is told about by its status already.
        if (!m_storeFailure)
            setLastError(round.error);
        return;
    }
    // Lines of an earlier day are stored only.
    QList<ActivityEvent> today;
    for (const auto& event : round.stored)
        if (LocalDay::start(event.start) == m_day)
            today.append(event);
    appendToday(today);
}

void Capture::fetchAccounts()
{
    if (!m_recorder.policy.allows(m_clock()))
        return;
    m_accountTasks.fetch();
}

void Capture::saveCommits(const QList<ActivityEvent>& events)
{
    save(CommitSource::unseen(events, m_todayEvents, m_day));
}

void Capture::scanGit()
{
    refreshCommits();
}

QCoro::Task<> Capture::refreshCommits()
{
    if (!m_commits.readsGit())
        co_return;
    const QStringList folders = m_workFolders.gitFolders(commonRoots());
    if (folders.isEmpty())
        co_return;
    QPointer<Capture> self(this);
    auto scan = m_commits.scan(folders, m_day);
    const QList<ActivityEvent> commits = co_await scan;
    if (self)
        self->saveCommits(commits);
}

QCoro::Task<> Capture::nameInboxFolders(QStringList folders)
{
    m_inboxWaits = true;
    QPointer<Capture> self(this);
    auto naming = m_commits.name(std::move(folders));
    co_await naming;
    if (!self)
        co_return;
    self->m_inboxWaits = false;
    self->ingestAgentInbox();
}

void Capture::learnWorkFolder(const QString& path)
{
    const QString home = QDir::homePath();
    if (!WorkFolders::isAutomatic(path, home) || path.size() <= 1)
        return;
    QString current = path;
    while (current.size() > 1) {
        if (current.size() > home.size() && QFileInfo::exists(current + QStringLiteral("/.git"))) {
            auto copy = m_workFolders;
            if (copy.learn(current, home))
                setWorkFolders(copy);
            return;
        }
        current = FolderPath::parent(current);
    }
}

QStringList Capture::commonRoots()
{
    QStringList roots;
    const QString home = QDir::homePath();
    for (const auto& name : kUsualCodeFolders) {
        const QString path = home + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir())
            roots.append(path);
    }
    return roots;
}

// Commands ---------------------------------------------------------------------------------------

void Capture::pause(std::optional<double> seconds)
{
    const auto now = m_clock();
    setPause(seconds ? now.addMSecs(qint64(*seconds * 1000)) : LocalDay::next(now));
}

void Capture::setPause(const std::optional<QDateTime>& until)
{
    m_recorder.policy.pausedUntil = until;
    Q_EMIT recorderChanged();
    if (until)
        m_settings->setValue(QStringLiteral("pausedUntil"), *until);
    else
        m_settings->remove(QStringLiteral("pausedUntil"));
    tick();
}

void Capture::updatePolicy(const std::function<void(RecordingPolicy&)>& mutation)
{
    mutation(m_recorder.policy);
    Q_EMIT recorderChanged();
    m_settings->setValue(QStringLiteral("recordingPolicy"), m_recorder.policy.encode());
    tick();
}

void Capture::deleteAllData()
{
    if (m_store)
        m_store->deleteAll();
    if (!m_todayEvents.isEmpty()) {
        setTodayEvents({});
        Q_EMIT todayEventsChanged();
    }
    // The open event and a pending idle stretch began before the deletion: drop them.
    m_recorder.discardOpen(m_clock());
    Q_EMIT recorderChanged();
}

void Capture::chooseGitFolders(const QStringList& picked)
{
    auto copy = m_workFolders;
    for (const auto& path : picked) {
        if (copy.chosen.contains(path))
            continue;
        copy.chosen.append(path);
        copy.removed.removeAll(path);
    }
    setWorkFolders(copy);
}

void Capture::setWorkFolders(const WorkFolders& folders)
{
    if (folders == m_workFolders)
        return;
    m_workFolders = folders;
    m_settings->setValue(QStringLiteral("workFolders"), m_workFolders.toJson());
    m_fileChanges.watch(m_workFolders.watchedFolders());
    // Told once the new folders are watched, so the list can say which ones are only partly watched.
    Q_EMIT workFoldersChanged();
    fetchAccounts();
    scanGit();
}

void Capture::setMeetingCalendar(const QString& calendarID, bool on)
{
    m_meetingSource.calendar().setOverride(calendarID, on);
    m_meetingSource.readAgain();
    tick();
}

bool Capture::requestTitlePermission()
{
    // Nothing to ask on X11: titles are readable exactly when the desktop can be read.
    setHasTitlePermission(m_front->hasTitlePermission());
    return m_hasTitlePermission;
}

QCoro::Task<> Capture::requestCalendarAccess()
{
    QPointer<Capture> self(this);
    auto request = m_meetingSource.calendar().requestAccess();
    co_await request;
    if (!self)
        co_return;
    self->m_meetingSource.readAgain();
    self->tick();
}

// Setters that notify only on change ------------------------------------------------------------

void Capture::setStatus(const Status& value)
{
    setNotifying(this, m_status, value, &Capture::statusChanged);
}

void Capture::setHasTitlePermission(bool value)
{
    setNotifying(this, m_hasTitlePermission, value, &Capture::hasTitlePermissionChanged);
}

void Capture::setLastError(const std::optional<QString>& value)
{
    setNotifying(this, m_lastError, value, &Capture::lastErrorChanged);
}

void Capture::setAccountError(const std::optional<QString>& value)
{
    setNotifying(this, m_accountError, value, &Capture::accountErrorChanged);
}

void Capture::setMeetings(const QList<ActivityEvent>& value)
{
    setNotifying(this, m_meetings, value, &Capture::meetingsChanged);
}

void Capture::setHasCalendarAccess(bool value)
{
    setNotifying(this, m_hasCalendarAccess, value, &Capture::hasCalendarAccessChanged);
}
