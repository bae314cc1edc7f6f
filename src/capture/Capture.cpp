#include "Capture.h"

#include "accounts/AccountServices.h"
#include "capture/CaptureLog.h"
#include "capture/DaySplit.h"
#include "capture/GitLog.h"
#include "core/Sessionizer.h"
#include "platform/LogindSessionEvents.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QTreeView>

namespace {

constexpr qint64 kRetentionSeconds = 2592000; // thirty days
constexpr qint64 kMeetingsReadInterval = 60;

const QStringList kUsualCodeFolders{QStringLiteral("Projects"), QStringLiteral("Developer"), QStringLiteral("Code"),
                                    QStringLiteral("src"),      QStringLiteral("dev"),       QStringLiteral("workspace"),
                                    QStringLiteral("GitHub"),   QStringLiteral("repos"),     QStringLiteral("Sites")};

QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QString description(const std::exception& error)
{
    if (auto journal = dynamic_cast<const JournalError*>(&error))
        return journal->description();
    if (auto account = dynamic_cast<const AccountError*>(&error))
        return account->description();
    return QString::fromUtf8(error.what());
}

// A path without trailing slashes (the root stays "/").
QString withoutTrailingSlash(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// The folder part of a path, as a file URL without its last component reads.
QString parentFolder(const QString& path)
{
    const QString trimmed = withoutTrailingSlash(path);
    const auto slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

// The first instant of the local day after the one holding `at`, in UTC (a calendar day later, so
// 23- and 25-hour days are whole days).
QDateTime nextDayStart(const QDateTime& at)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return at.toTimeZone(zone).date().addDays(1).startOfDay(zone).toUTC();
}

QString lastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlash(path);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

Capture::Capture(std::optional<EventStore> store, std::optional<bool> readsGit, Environment environment, QObject* parent)
    : QObject(parent)
    , m_clock(environment.clock ? environment.clock : Clock(&QDateTime::currentDateTimeUtc))
    , m_elapsed(environment.elapsed || environment.clock ? environment.elapsed : [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    })
    , m_settings(environment.settings)
    , m_front(environment.front)
    , m_idle(environment.idle)
    , m_session(environment.session)
    , m_hotKeyFactory(environment.hotKey)
    , m_dataFolder(environment.dataFolder.isEmpty() ? EventStore::directory() : environment.dataFolder)
    , m_watchFiles(environment.watchFiles)
{
    if (!m_settings) {
        m_ownSettings = std::make_unique<QSettings>();
        m_settings = m_ownSettings.get();
    }
    if (!m_front)
        m_front = std::make_shared<X11FrontWindow>();
    if (!m_idle)
        m_idle = std::make_shared<X11IdleMonitor>();
    if (!m_session)
        m_session = std::make_shared<LogindSessionEvents>();
    if (environment.accounts) {
        m_accounts = *environment.accounts;
    } else {
        m_accounts = {
            {QStringLiteral("Jira·Confluence"), [](QDateTime now) { return AtlassianAccount::todayTasks(now); }},
            {QStringLiteral("Google Drive"), [](QDateTime now) { return GoogleDrive::todayTasks(now); }},
            {QStringLiteral("Slack"), [](QDateTime now) { return Slack::todayTasks(now); }},
        };
    }

    // 1-2
    m_hasTitlePermission = m_front->hasTitlePermission();
    if (auto connection = AtlassianAccount::connection())
        m_atlassianSite = connection->siteName;

    // 3-6
    m_calendarSource = std::make_unique<CalendarSource>(m_settings);
    m_meetingsReadAt = distantPast();
    m_day = startOfDay(m_clock());
    m_readsGit = readsGit.value_or(!store.has_value());
    m_inbox = std::make_unique<AgentInbox>(m_dataFolder);
    loadSettings();

    // 7-8
    const bool given = store.has_value();
    if (given) {
        m_store = std::move(store);
    } else {
        try {
            m_store = EventStore::open();
        } catch (const std::exception& error) {
            m_lastError = QStringLiteral("저장소를 열지 못했습니다: ") + description(error);
        }
    }
    if (m_store && m_store->writeRefusal())
        m_lastError = QStringLiteral("기록을 저장하지 못했습니다: ") + *m_store->writeRefusal();
    if (m_store) {
        const auto now = m_clock();
        // A failed purge is not a reason to show an empty day: it is retried at the next day change.
        try {
            m_store->purgeIfPlausible(now.addSecs(-kRetentionSeconds));
        } catch (const std::exception& error) {
            qCWarning(captureLog, "purging old events failed: %s", qUtf8Printable(description(error)));
        }
        try {
            m_todayEvents = m_store->events(now);
        } catch (const std::exception& error) {
            m_lastError = QStringLiteral("오늘 기록을 읽지 못했습니다: ") + description(error);
        }
    }

    // 9
    if (given)
        m_calendarSource->fixed = QList<ActivityEvent>();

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

QDateTime Capture::startOfDay(const QDateTime& at) const
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return at.toTimeZone(zone).date().startOfDay(zone).toUTC();
}

void Capture::observe()
{
    m_observers.append(connect(m_front.get(), &FrontWindowSource::applicationActivated, this, &Capture::tick));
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
    m_observers.append(connect(m_calendarSource.get(), &CalendarSource::changed, this, [this] {
        m_meetingsReadAt = distantPast();
        tick();
    }));
}

void Capture::start()
{
    observe();
    m_calendarSource->watchForChanges();

    QPointer<Capture> self(this);
    m_quickNote = std::make_unique<QuickNote>(
        [self](const QString& text) {
            if (self)
                self->addNote(text);
        },
        m_hotKeyFactory ? m_hotKeyFactory() : nullptr);
    m_quickNote->registerHotKey();

    if (m_watchFiles) {
        m_fileWatcher = std::make_unique<FileWatcher>([self](const QStringList& paths) {
            if (self)
                self->saveFileChanges(paths);
        });
        m_fileWatcher->watch(m_workFolders.watchedFolders());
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
    m_locked = true;
    tick();
}

void Capture::tick()
{
    // 1
    const QDateTime now = m_clock();
    const QDateTime today = startOfDay(now);
    bool clockStepped = false;
    if (m_elapsed) {
        auto check = m_recorder.followClock(now, m_elapsed());
        clockStepped = check.stepped;
        if (clockStepped) {
            Q_EMIT recorderChanged();
            save(check.closed);
        }
    }

    // 2
    if (today != m_day) {
        m_day = today;
        if (!m_todayEvents.isEmpty()) {
            m_todayEvents.clear();
            Q_EMIT todayEventsChanged();
        }
        // A day change made by setting the clock is no reason to drop history.
        if (m_store && !clockStepped) {
            try {
                m_store->purgeIfPlausible(now.addSecs(-kRetentionSeconds));
            } catch (const std::exception& error) {
                qCWarning(captureLog, "purging old events failed: %s", qUtf8Printable(description(error)));
            }
        }
        fetchAccounts();
        scanGit();
    }

    // 3
    ingestAgentInbox();

    // 4
    if (m_meetingsReadAt.secsTo(now) > kMeetingsReadInterval) {
        m_meetingsReadAt = now;
        setHasCalendarAccess(m_calendarSource->fixed.has_value() || m_calendarSource->hasFullAccess());
        readMeetings();
    }

    // 5
    setHasTitlePermission(m_front->hasTitlePermission());

    // 6-7
    std::optional<FrontApp> sample;
    if (!m_locked && !m_asleep)
        sample = currentFront();
    const double idleSeconds = m_idle->secondsSinceInput();

    // 8
    const auto before = m_recorder;
    const auto closed = m_recorder.update(sample, idleSeconds, now);
    if (!(before == m_recorder))
        Q_EMIT recorderChanged();
    save(closed);

    // 9
    const auto& policy = m_recorder.policy;
    Status status = Status::recording();
    if (policy.pausedUntil && now < *policy.pausedUntil)
        status = Status::paused(*policy.pausedUntil);
    else if (!policy.allows(now))
        status = Status::offHours();
    else if (m_recorder.idleSince)
        status = Status::idle();
    else if (sample && policy.excludedApps.contains(sample->bundleID))
        status = Status::excludedApp();
    setStatus(status);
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

std::pair<std::optional<QString>, std::optional<QString>> Capture::focusedWindow(FrontWindowSource& source, qint64 pid)
{
    const auto window = source.frontWindow();
    if (!window || window->pid != pid || !window->title || window->title->isEmpty())
        return {std::nullopt, std::nullopt};
    return {window->title, std::nullopt};
}

QList<ActivityEvent> Capture::eventsSoFar() const
{
    const auto now = m_clock();
    QList<ActivityEvent> events = m_todayEvents;
    events += m_meetings;
    // A stretch still open from the day before counts from midnight here.
    if (m_recorder.open) {
        auto open = *m_recorder.open;
        open.start = std::max(open.start, m_day);
        // Until the next tick notices a clock set back, the stretch in progress ends no earlier than it began.
        open.end = std::max(now, open.start);
        events.append(open);
    }
    if (m_recorder.idleSince) {
        const QDateTime since = std::max(*m_recorder.idleSince, m_day);
        events.append({ since, std::max(now, since), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} });
    }
    return events;
}

QList<ActivityEvent> Capture::events(const QDateTime& at) const
{
    const auto dayStart = startOfDay(at);
    if (dayStart == m_day)
        return eventsSoFar();
    QList<ActivityEvent> events;
    if (m_store) {
        try {
            events = m_store->events(dayStart);
        } catch (const std::exception& error) {
            qCWarning(captureLog, "reading a past day's events failed: %s", qUtf8Printable(description(error)));
        }
    }
    events += m_calendarSource->meetings(dayStart, nextDayStart(dayStart));
    return events;
}

double Capture::recordedTime() const
{
    double seconds = 0;
    for (const auto& event : eventsSoFar())
        if (event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window)
            seconds += event.start.msecsTo(event.end) / 1000.0;
    return seconds;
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
    Q_EMIT todayEventsChanged();
}

void Capture::save(const QList<ActivityEvent>& closed)
{
    if (closed.isEmpty())
        return;
    const auto events = DaySplit::split(closed, QTimeZone::systemTimeZone());
    QList<ActivityEvent> today;
    for (const auto& event : events)
        if (event.start >= m_day)
            today.append(event);
    appendToday(today);
    if (!m_store)
        return;
    try {
        m_store->append(events);
    } catch (const std::exception& error) {
        setLastError(QStringLiteral("기록을 저장하지 못했습니다: ") + description(error));
    }
}

// Calendar files are read on a worker thread: a slow or hostile file never holds up the tick.
QCoro::Task<> Capture::readMeetings()
{
    if (m_readingMeetings) {
        m_meetingsReadAt = distantPast(); // read again once this read is done
        co_return;
    }
    m_readingMeetings = true;
    QPointer<Capture> self(this);
    const QDateTime day = m_day;
    auto read = m_calendarSource->readMeetings(day, nextDayStart(day));
    const QList<ActivityEvent> meetings = co_await read;
    if (!self)
        co_return;
    self->m_readingMeetings = false;
    if (self->m_day == day)
        self->setMeetings(meetings);
    else
        self->m_meetingsReadAt = distantPast();
}

// Evidence sources -------------------------------------------------------------------------------

void Capture::addNote(const QString& text)
{
    const auto now = m_clock();
    save({{now, now, ActivityEvent::Kind::note, {}, {}, text, {}, {}}});
}

void Capture::saveFileChanges(const QStringList& paths)
{
    const auto now = m_clock();
    if (!m_recorder.policy.allows(now))
        return;
    QList<ActivityEvent> events;
    for (const auto& path : paths)
        events.append({now, now, ActivityEvent::Kind::file, {}, {}, lastComponent(path), projectName(parentFolder(path)), {}});
    save(events);
}

void Capture::ingestAgentInbox()
{
    if (!m_inbox->take())
        return;
    if (!m_store)
        return;
    const auto text = m_inbox->readTaken();
    if (!text)
        return;
    const auto events = AgentHook::events(*text, [this](const QString& folder) -> std::optional<QString> {
        learnWorkFolder(folder);
        return projectName(folder);
    });
    if (!events.isEmpty()) {
        try {
            m_store->append(events);
        } catch (const std::exception& error) {
            setLastError(QStringLiteral("에이전트 기록을 저장하지 못했습니다: ") + description(error));
            return;
        }
    }
    m_inbox->finishTaken();
    QList<ActivityEvent> today;
    for (const auto& event : events)
        if (startOfDay(event.start) == m_day)
            today.append(event);
    appendToday(today);
}

void Capture::fetchAccounts()
{
    if (!m_recorder.policy.allows(m_clock()))
        return;
    walkAccounts();
}

QCoro::Task<> Capture::walkAccounts()
{
    QPointer<Capture> self(this);
    const QList<AccountSource> sources = m_accounts;
    QStringList failures;
    for (const auto& source : sources) {
        if (!self)
            co_return;
        const QDateTime now = self->m_clock();
        try {
            auto fetch = source.fetch(now);
            const QList<ActivityEvent> events = co_await fetch;
            if (self)
                self->saveCommits(events);
        } catch (const std::exception& error) {
            failures.append(source.name + QStringLiteral(": ") + description(error));
            qCWarning(captureLog, "account refresh failed: %s", qUtf8Printable(failures.last()));
        }
    }
    if (!self)
        co_return;
    if (failures.isEmpty())
        self->setAccountError(std::nullopt);
    else
        self->setAccountError(QStringLiteral("읽지 못한 계정 · ") + failures.join(QStringLiteral(" / ")));
}

void Capture::saveCommits(const QList<ActivityEvent>& events)
{
    QSet<QString> known;
    for (const auto& event : std::as_const(m_todayEvents))
        if (event.externalID)
            known.insert(*event.externalID);
    QList<ActivityEvent> kept;
    for (const auto& event : events) {
        if (known.contains(event.externalID.value_or(QString())))
            continue;
        if (startOfDay(event.start) != m_day)
            continue;
        kept.append(event);
    }
    save(kept);
}

void Capture::scanGit()
{
    refreshCommits();
}

QCoro::Task<> Capture::refreshCommits()
{
    if (!m_readsGit)
        co_return;
    const QStringList folders = m_workFolders.gitFolders(commonRoots());
    const QDateTime since = m_day;
    if (folders.isEmpty())
        co_return;
    QPointer<Capture> self(this);
    auto scan = GitLog::scanInBackground(folders, since);
    const QList<ActivityEvent> commits = co_await scan;
    if (self)
        self->saveCommits(commits);
}

QString Capture::projectName(const QString& folder)
{
    auto cached = m_repoNames.constFind(folder);
    if (cached != m_repoNames.constEnd())
        return *cached;
    const QString name = GitLog::repositoryName(folder).value_or(lastComponent(folder));
    m_repoNames.insert(folder, name);
    return name;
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
        current = parentFolder(current);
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

void Capture::connectAtlassian()
{
    setConnectingAtlassian(true);
    setConnectError(std::nullopt);
    runAtlassianSignIn();
}

QCoro::Task<> Capture::runAtlassianSignIn()
{
    QPointer<Capture> self(this);
    try {
        auto signIn = AtlassianAccount::connect();
        const QString site = co_await signIn;
        if (self) {
            self->setAtlassianSite(site);
            self->fetchAccounts();
        }
    } catch (const AccountCancelled&) {
        qCInfo(atlassianLog, "취소됨");
    } catch (const std::exception& error) {
        const auto text = description(error);
        qCWarning(atlassianLog, "실패: %s", qUtf8Printable(text));
        if (self)
            self->setConnectError(QStringLiteral("연결하지 못했습니다: ") + text);
    }
    if (self)
        self->setConnectingAtlassian(false);
}

// Commands ---------------------------------------------------------------------------------------

void Capture::pause(std::optional<double> seconds)
{
    const auto now = m_clock();
    setPause(seconds ? now.addMSecs(qint64(*seconds * 1000)) : nextDayStart(now));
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
        m_todayEvents.clear();
        Q_EMIT todayEventsChanged();
    }
    // The open event and a pending idle stretch began before the deletion: drop them.
    m_recorder.update(std::nullopt, 0, m_clock());
    Q_EMIT recorderChanged();
}

void Capture::chooseGitFolders(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    dialog.setWindowTitle(QStringLiteral("커밋을 읽을 git 저장소나, 저장소들이 들어 있는 상위 폴더를 고르세요."));
    // The Qt dialog picks one folder unless its views allow several.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (QApplication::activeWindow() == nullptr && parent == nullptr)
        dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto copy = m_workFolders;
    for (const auto& path : dialog.selectedFiles()) {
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
    Q_EMIT workFoldersChanged();
    m_settings->setValue(QStringLiteral("workFolders"), m_workFolders.toJson());
    if (m_fileWatcher)
        m_fileWatcher->watch(m_workFolders.watchedFolders());
    fetchAccounts();
    scanGit();
}

void Capture::setMeetingCalendar(const QString& calendarID, bool on)
{
    m_calendarSource->setOverride(calendarID, on);
    m_meetingsReadAt = distantPast();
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
    auto request = m_calendarSource->requestAccess();
    co_await request;
    if (!self)
        co_return;
    self->m_meetingsReadAt = distantPast();
    self->tick();
}

// Setters that notify only on change ------------------------------------------------------------

#define TALLYDAY_SETTER(Name, Type, member, signal)                                                                    \
    void Capture::Name(const Type& value)                                                                             \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    }

TALLYDAY_SETTER(setStatus, Status, m_status, statusChanged)
TALLYDAY_SETTER(setLastError, std::optional<QString>, m_lastError, lastErrorChanged)
TALLYDAY_SETTER(setAccountError, std::optional<QString>, m_accountError, accountErrorChanged)
TALLYDAY_SETTER(setAtlassianSite, std::optional<QString>, m_atlassianSite, atlassianSiteChanged)
TALLYDAY_SETTER(setConnectError, std::optional<QString>, m_connectError, connectErrorChanged)
TALLYDAY_SETTER(setMeetings, QList<ActivityEvent>, m_meetings, meetingsChanged)

#undef TALLYDAY_SETTER

void Capture::setHasTitlePermission(bool value)
{
    if (m_hasTitlePermission == value)
        return;
    m_hasTitlePermission = value;
    Q_EMIT hasTitlePermissionChanged();
}

void Capture::setConnectingAtlassian(bool value)
{
    if (m_connectingAtlassian == value)
        return;
    m_connectingAtlassian = value;
    Q_EMIT connectingAtlassianChanged();
}

void Capture::setHasCalendarAccess(bool value)
{
    if (m_hasCalendarAccess == value)
        return;
    m_hasCalendarAccess = value;
    Q_EMIT hasCalendarAccessChanged();
}
