#include "Capture.h"

#include "capture/CaptureLog.h"
#include "capture/OpenedJournal.h"
#include "capture/PolicySettings.h"
#include "core/JournalDeletion.h"
#include "core/LocalDay.h"
#include "core/Notifying.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

Capture::Capture(std::optional<EventStore> store, CaptureEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment).withDesktop())
    , m_ownSettings(m_env.settings ? nullptr : std::make_unique<QSettings>())
    , m_settings(m_env.settings ? m_env.settings : m_ownSettings.get())
    , m_idle(m_env.idle, m_env.sinceBoot, ActivityRecorder::idleThreshold)
    , m_purge(m_env.sinceBoot, m_clock())
    , m_meetingSource(m_settings, m_env.readsCalendar)
    , m_agentInbox(m_env.dataFolder.isEmpty() ? EventStore::directory() : m_env.dataFolder)
    , m_commits(m_env.readsGit, m_settings, [this] { Q_EMIT workFoldersChanged(); })
    , m_fileChanges(m_clock, m_env.fileWatchLimit, m_env.folderWatchLimit, [this] { Q_EMIT workFoldersChanged(); })
    , m_naming(m_commits, [this](const QList<ActivityEvent>& events) { save(events); })
    , m_accountTasks(m_env.accounts.value_or(QList<CaptureAccountSource>()), m_clock)
    , m_journal(m_clock, m_env.keptFolders, m_settings)
{
    // What the desktop says before the first tick.
    m_hasTitlePermission = m_env.front->hasTitlePermission();

    // The day, the stored settings, then the store with today's events.
    m_day.set(LocalDay::start(m_clock()));
    m_workFolders = PolicySettings::loadWorkFolders(*m_settings);
    m_recorder.policy = PolicySettings::loadPolicy(*m_settings);
    OpenedJournal opened
        = OpenedJournal::open(std::move(store), std::exchange(m_env.prepared, std::nullopt), m_clock());
    m_lastError = opened.error;
    m_today.set(opened.today);
    m_journal.take(std::move(opened));
    if (const auto failure = m_journal.failure())
        m_status = Status::failing(*failure);
    connect(&m_journal, &JournalKeeper::arrived, this,
        [this](const QList<ActivityEvent>& events) { mergeToday(m_day.within(events)); });
    connect(&m_journal, &JournalKeeper::errorLineChanged, this, &Capture::setLastError);
    connect(&m_journal, &JournalKeeper::failureChanged, this, [this] { setStatusFor(m_clock(), m_lastFront); });
    connect(&m_journal, &JournalKeeper::opened, this, &Capture::journalOpened);
    m_journal.openStretchesFrom([this] { return openStretches(); });

    m_meetingSource.deliverTo([this] { return m_day.start(); },
        [this](const QList<ActivityEvent>& meetings) {
            setNotifying(this, m_meetings, meetings, &Capture::meetingsChanged);
        });
    connect(&m_accountTasks, &AccountTaskSource::fetched, this, &Capture::saveCommits);
    connect(&m_accountTasks, &AccountTaskSource::finished, this, [this](const std::optional<QString>& error) {
        setNotifying(this, m_accountError, error, &Capture::accountErrorChanged);
    });

    m_timer.setInterval(5000);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Capture::tick);
    m_gitTimer.setInterval(900 * 1000);
    m_gitTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_gitTimer, &QTimer::timeout, this, [this] {
        fetchAccounts();
        refreshCommits();
    });
    m_keepOpenTimer.setInterval(JournalKeeper::keepOpenMs);
    m_keepOpenTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_keepOpenTimer, &QTimer::timeout, this, &Capture::keepOpenStretches);
}

void Capture::observe()
{
    m_observers.append(connect(m_env.front.get(), &FrontWindowSource::applicationActivated, this, [this] {
        // The next regular sample comes a full interval after this one: a user switching often
        // is followed by the switches alone.
        if (m_timer.isActive())
            m_timer.start();
        tick();
    }));
    const auto onSession = [this](auto signal, bool* flag, bool value) {
        m_observers.append(connect(m_env.session.get(), signal, this, [this, flag, value] {
            *flag = value;
            tick();
        }));
    };
    onSession(&SessionEvents::willSleep, &m_asleep, true);
    onSession(&SessionEvents::screenLocked, &m_locked, true);
    onSession(&SessionEvents::screenUnlocked, &m_locked, false);
    m_observers.append(connect(m_env.session.get(), &SessionEvents::didWake, this, [this] {
        m_asleep = false;
        tick();
        Q_EMIT didWake();
    }));
    m_observers.append(connect(&m_meetingSource.calendar(), &CalendarSource::changed, this, [this] {
        m_meetingSource.readAgain();
        tick();
    }));
}

void Capture::start()
{
    m_ran = true;
    m_recorder.lastEnd = m_clock(); // idle before the start is an earlier run's, if any
    observe();
    m_meetingSource.calendar().watchForChanges();
    m_agentInbox.watchArrivals();
    // What a quit kept aside while the journal took nothing goes in first, read on a worker.
    m_journal.startTakeIn();

    QPointer<Capture> self(this);
    m_quickNote = std::make_unique<QuickNote>(
        [self](const QString& text) {
            if (self)
                self->addNote(text);
        },
        m_env.hotKey ? m_env.hotKey() : nullptr);
    m_quickNote->registerHotKey();

    if (m_env.watchFiles) {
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
    m_keepOpenTimer.start();
    fetchAccounts();
    refreshCommits();
}

void Capture::stop()
{
    m_journal.stop();
    m_timer.stop();
    m_gitTimer.stop();
    m_keepOpenTimer.stop();
    for (const auto& connection : std::as_const(m_observers))
        disconnect(connection);
    m_observers.clear();
    // A controller that never ran (a developer mode, a page shown on its own) has nothing open;
    // a closing tick would still take in the agents' inbox and read calendars into the journal.
    if (!m_ran)
        return;
    // The open stretch is stored, and what the journal does not take is kept aside, before
    // anything that may take long: a session that ends may not wait for the git runs below.
    m_journal.replaceIfGone(m_today.events());
    // What a quit kept aside, still being read, goes in with the last write.
    m_journal.finishTakeIn();
    m_locked = true;
    tick();
    m_journal.storeAll();
    keepOpenStretches(); // none open now: rows kept open that nothing closed go
    // What the journal still did not take outlives the quit.
    m_journal.keepAside();
    // File changes waiting for their projects' names are named (git, per folder) and stored, and
    // the commits made since the last look are read once more, for a few seconds at most; what of
    // them the journal does not take is kept aside with the rest.
    const qsizetype waited = m_journal.waiting().size();
    m_naming.flush();
    save(
        m_commits.lookBeforeQuit(CommitSource::folders(m_workFolders), m_clock(), m_journal.store(), m_today.events()));
    if (m_journal.waiting().size() != waited)
        m_journal.keepAside();
    // A look still under way (the start's, on a large work folder) had the quit's look to end in and
    // store what it found; now it is given up and ends at its next step, before the program ends
    // under it. What it did not read, the next start reads.
    m_commits.giveUp();
    CommitSource::waitForGivenUp(QDeadlineTimer(CommitSource::givenUpEndMs));
}

void Capture::tick()
{
    m_ran = true;
    // One instant for the whole tick, so every part of it agrees on the time and the day.
    const QDateTime now = m_clock();
    const QDateTime today = m_day.dayOf(now);
    const QDateTime trusted = m_purge.trusted(now);
    // A wall clock set forward or back closes what was open rather than stretching it.
    bool clockStepped = false;
    if (m_env.elapsed) {
        auto check = m_recorder.followClock(now, m_env.elapsed());
        clockStepped = check.stepped;
        if (clockStepped) {
            Q_EMIT recorderChanged();
            save(check.closed);
        }
    }

    // A new day: start an empty day, purge old events and read the commits and account tasks of
    // the new day. (What ran over midnight is split into its days when it closes.)
    if (today != m_day.start()) {
        m_day.set(today);
        if (!m_today.events().isEmpty()) {
            m_today.set({});
            Q_EMIT todayEventsChanged();
        }
        // A day change made by setting the clock is no reason to drop history.
        if (m_journal.store() && !clockStepped)
            RetentionPurge::purgeInBackground(*m_journal.store(), trusted);
        fetchAccounts();
        refreshCommits();
    }

    // A journal that could not be opened is tried again now and then, on a worker.
    m_journal.openIfDue(now);
    // What the store did not take before goes in first, once it takes writes again.
    m_journal.write();

    // The other evidence that arrives by itself: the agents' inbox and the calendar.
    ingestAgentInbox();
    if (m_meetingSource.due(now)) {
        setNotifying(this, m_hasCalendarAccess, m_meetingSource.hasAccess(), &Capture::hasCalendarAccessChanged);
        m_meetingSource.read();
    }

    // The front window, unless the screen is locked or the machine asleep, and the idle time.
    setNotifying(this, m_hasTitlePermission, m_env.front->hasTitlePermission(), &Capture::hasTitlePermissionChanged);
    std::optional<FrontApp> sample;
    if (!m_locked && !m_asleep)
        sample = FrontApp::of(m_env.front->frontWindow(), m_hasTitlePermission, m_lastFront);
    if (sample)
        m_lastFront = sample;
    const double idleSeconds = m_idle.seconds();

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

void Capture::setStatusFor(const QDateTime& now, const std::optional<FrontApp>& sample)
{
    setStatus(Status::decide(m_journal.failure(), m_recorder, now, sample));
}

QList<ActivityEvent> Capture::eventsSoFar() const
{
    return m_today.events() + m_meetings + m_recorder.inProgress(m_day.start(), m_clock());
}

void Capture::mergeToday(const QList<ActivityEvent>& events)
{
    if (events.isEmpty())
        return;
    QList<ActivityEvent> day = m_today.events() + events;
    std::stable_sort(day.begin(), day.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    m_today.set(day);
    Q_EMIT todayEventsChanged();
}

void Capture::appendToday(const QList<ActivityEvent>& events)
{
    if (events.isEmpty())
        return;
    m_today.append(events);
    Q_EMIT todayEventsChanged();
}

void Capture::save(const QList<ActivityEvent>& closed)
{
    if (closed.isEmpty())
        return;
    const auto events = m_day.split(closed, m_clock());
    appendToday(m_day.within(events));
    m_journal.write(events);
}

QList<ActivityEvent> Capture::openStretches()
{
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc()), now = m_clock();
    const auto lastInput = m_recorder.open
        ? std::optional(now.addMSecs(-qint64(m_idle.monitor().secondsSinceInput() * 1000)))
        : std::nullopt;
    return m_day.split(m_recorder.inProgress(since, now, lastInput), now);
}

void Capture::keepOpenStretches()
{
    // Nothing is written while everything is being deleted.
    if (m_journal.deleting())
        return;
    m_journal.replaceIfGone(m_today.events());
    m_journal.keepOpen(openStretches());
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
    if (m_recorder.policy.allows(now))
        m_naming.add(paths, now);
}

void Capture::ingestAgentInbox()
{
    // A round whose lines wait for their folders' names goes on when they are named; the inbox
    // waits for a deletion of everything to end.
    if (m_journal.deleting())
        return;
    const auto round = m_agentInbox.ingestNamed(
        m_journal.store() ? &*m_journal.store() : nullptr,
        [this](const QString& folder) -> std::optional<QString> {
            learnWorkFolder(folder);
            return m_commits.projectName(folder);
        },
        [this](const QString& folder) { return m_commits.unnamed({ folder }).isEmpty(); }, m_naming,
        [this] { ingestAgentInbox(); });
    if (!round)
        return;
    if (round->error) {
        // The lines stay in the inbox; a store that takes nothing is told about by its status already.
        if (!m_journal.failure())
            setLastError(round->error);
        return;
    }
    appendToday(m_day.within(round->stored)); // lines of an earlier day are stored only
}

void Capture::fetchAccounts()
{
    if (m_recorder.policy.allows(m_clock()))
        m_accountTasks.fetch();
}

void Capture::saveCommits(const QList<ActivityEvent>& events)
{
    save(CommitSource::unseen(events, m_today.events(), m_day.start()));
}

QCoro::Task<> Capture::refreshCommits()
{
    // Every day since the last look is read: a quit or a midnight may have come after it.
    QPointer<Capture> self(this);
    const QDateTime began = m_clock();
    const QDateTime from = m_commits.lookFrom(began);
    auto scan = m_commits.scan(CommitSource::folders(m_workFolders), from);
    const GitLog::Scan found = co_await scan;
    if (self)
        self->save(
            self->m_commits.take(found, from, began, self->m_journal.store(), self->m_today.events(), self->m_clock()));
}

void Capture::learnWorkFolder(const QString& path)
{
    const QString home = QDir::homePath();
    if (const auto repository = WorkFolders::repositoryHolding(path, home)) {
        auto copy = m_workFolders;
        if (copy.learn(*repository, home))
            setWorkFolders(copy);
    }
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
    PolicySettings::savePause(*m_settings, until);
    tick();
}

void Capture::updatePolicy(const std::function<void(RecordingPolicy&)>& mutation)
{
    mutation(m_recorder.policy);
    Q_EMIT recorderChanged();
    PolicySettings::savePolicy(*m_settings, m_recorder.policy);
    tick();
}

QCoro::Task<Capture::Deletion> Capture::deleteAllData()
{
    QPointer<Capture> self(this);
    const QDateTime began = m_clock();
    auto emptying = m_journal.emptyAll();
    const std::optional<QString> error = co_await emptying;
    if (error || !self)
        co_return Deletion { error, {} };
    // What waited for the journal and what a quit kept aside would bring deleted stretches back;
    // what was recorded while the deletion ran stays.
    const QStringList stayed = self->m_journal.discard(began);
    self->forgetBefore(began);
    co_return Deletion { std::nullopt, stayed };
}

void Capture::forgetBefore(const QDateTime& began)
{
    QList<ActivityEvent> since;
    for (const auto& event : m_today.events())
        if (event.start > began)
            since.append(event);
    if (since.size() != m_today.events().size()) {
        m_today.set(since);
        Q_EMIT todayEventsChanged();
    }
    // The open event and a pending idle stretch that began by the deletion: dropped.
    if ((m_recorder.open && m_recorder.open->start <= began)
        || (m_recorder.idleSince && *m_recorder.idleSince <= began)) {
        m_recorder.discardOpen(m_clock());
        Q_EMIT recorderChanged();
    }
    m_journal.write();
}

void Capture::setWorkFolders(const WorkFolders& folders)
{
    if (folders == m_workFolders)
        return;
    m_workFolders = folders;
    PolicySettings::saveWorkFolders(*m_settings, m_workFolders);
    // Told now and again once the watcher's thread watches them, when the list can say which are
    // only partly watched.
    m_fileChanges.watch(m_workFolders.watchedFolders());
    Q_EMIT workFoldersChanged();
    fetchAccounts();
    refreshCommits();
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
    setNotifying(this, m_hasTitlePermission, m_env.front->hasTitlePermission(), &Capture::hasTitlePermissionChanged);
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

void Capture::setStatus(const Status& value)
{
    setNotifying(this, m_status, value, &Capture::statusChanged);
}

void Capture::setLastError(const std::optional<QString>& value)
{
    setNotifying(this, m_lastError, value, &Capture::lastErrorChanged);
}
