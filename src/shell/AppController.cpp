#include "shell/AppController.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/NetworkGate.h"
#include "accounts/WebAccounts.h"
#include "accounts/WebSignIn.h"
#include "capture/AgentHookInstaller.h"
#include "capture/JournalLock.h"
#include "core/AppIdentity.h"
#include "core/JournalCopy.h"
#include "core/SettingKeys.h"
#include "platform/OwnFile.h"
#include "platform/SingleInstance.h"
#include "settings/OnboardingView.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/DeveloperSettings.h"
#include "shell/MainView.h"
#include "shell/Notifier.h"
#include "shell/OnlineAccounts.h"
#include "shell/ProgramEnd.h"
#include "shell/QuickNotePanel.h"
#include "shell/SettingsPages.h"
#include "shell/Updater.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QNetworkRequest>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// A copy that records makes its hand-over channel again at its next look at its locks when the
// channel was removed: a launch waits that long, and a little more, for it to answer.
constexpr int kChannelBackMs = AppController::lockCheckMs + 1000;
// A hand-over waits as long, also for a copy that is still starting.
constexpr int kHandOverMs = kChannelBackMs;

// Fetches an update feed or archive through the request gate; nothing on any failure.
QCoro::Task<std::optional<QByteArray>> fetchThroughGate(QPointer<NetworkGate> gate, QUrl url)
{
    if (!gate)
        co_return std::nullopt;
    try {
        QNetworkRequest request(url);
        auto task = gate->get(request);
        const NetworkGate::Response response = co_await task;
        if (response.status == 200)
            co_return response.body;
        qCWarning(shellLog, "update download answered HTTP %d", int(response.status));
    } catch (const std::exception& error) {
        qCWarning(shellLog, "update download failed: %s", error.what());
    } catch (...) {
        qCWarning(shellLog, "update download failed");
    }
    co_return std::nullopt;
}

// Developer modes run as one task; the application quits when it returns, whatever happened, with
// a failing status when the mode threw (a report it could not write among them).
QCoro::Task<> runDeveloperMode(QPointer<AppController> controller,
    std::function<QCoro::Task<>(QString, Capture*, LaunchSettings)> runner, QString mode, LaunchSettings launch,
    std::function<void(bool failed)> done)
{
    bool failed = false;
    try {
        Capture* capture = controller ? &controller->capture() : nullptr;
        if (capture && runner) {
            auto task = runner(mode, capture, launch);
            co_await task;
        }
    } catch (const std::exception& error) {
        qCWarning(shellLog, "developer mode %s failed: %s", qUtf8Printable(mode), error.what());
        failed = true;
    } catch (...) {
        qCWarning(shellLog, "developer mode %s failed", qUtf8Printable(mode));
        failed = true;
    }
    done(failed);
}

} // namespace

AppController::AppController(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_settings(m_environment.settings)
{
    if (!m_settings) {
        m_ownSettings = std::make_unique<QSettings>();
        m_settings = m_ownSettings.get();
    }
    m_launch = LaunchSettings(m_environment.arguments, m_settings);
    m_callback = callbackArgument(m_environment.arguments);

    // Who owns the journal is settled before anything opens it: a launch that is neither a
    // developer mode nor a test host takes the instance lock, and one that does not get it (another
    // copy runs, or is starting at this very moment) only hands its request over and quits, without
    // ever opening the store. The copy that opens the journal in the data folder also takes the
    // journal's own lock beside it, so that whatever stands in the runtime folder, one copy records.
    m_instance = std::make_unique<SingleInstance>(
        m_environment.instanceName.isEmpty() ? showRequest() : m_environment.instanceName);
    connect(m_instance.get(), &SingleInstance::received, this, &AppController::onMessage);
    const bool ordinaryLaunch = !m_launch.text(SettingKeys::spike) && !isTestHost();
    if (ordinaryLaunch && !m_instance->claim()) {
        // A lock that cannot be taken at all is no sign of another copy: unless another copy
        // answers on the channel, the journal's lock decides.
        if (m_instance->claimError().isEmpty() || m_instance->otherIsRunning(1000)) {
            m_handsOver = true;
        } else {
            qCWarning(shellLog,
                "the instance lock cannot be used (%s) and no other copy answers; the journal's lock decides "
                "whether this copy records",
                qUtf8Printable(m_instance->claimError()));
            m_primaryWithoutLock = m_environment.store.has_value();
        }
    }
    if (ordinaryLaunch && !m_handsOver && !m_environment.store)
        takeJournalLock();

    if (m_handsOver || m_refusal) {
        makeUpdater();
        return;
    }
    if (const auto mode = m_launch.text(SettingKeys::spike); mode && !m_environment.store)
        m_environment.store = developerJournal(*mode);
    if (m_environment.store || !ordinaryLaunch) {
        makeCapture(std::nullopt);
        return;
    }
    // The copy that records opens the journal in the data folder. On a heavy journal that takes
    // longer than everything else of the start together, so it is done on a worker thread while
    // the tray icon comes up; the capture controller and the rest of the launch follow.
    const Clock clock = m_environment.capture.clock ? m_environment.capture.clock
        : m_environment.clock                       ? m_environment.clock
                                                    : systemClock();
    m_preparing = PreparedJournal::prepareInBackground(clock());
}

namespace {

const QString kNotRecording = QStringLiteral("이 Tallyday는 기록하지 않습니다.\n\n");

} // namespace

void AppController::takeJournalLock()
{
    // A data folder moved elsewhere and linked back by the user is followed here, once: the
    // journal, its lock and what is kept beside it use the folder the link leads to from now on.
    const QString place = EventStore::standardDirectory();
    QString leadsTo;
    const QString why = OwnFile::privateFolderBehindLinks(place, OwnFile::Folder::make, leadsTo);
    EventStore::settleDirectory(why.isEmpty() ? leadsTo : QString());
    if (!why.isEmpty()) {
        m_refusal
            = QStringLiteral("the data folder %1 cannot be used (%2), so its journal's lock cannot be taken")
                  .arg(leadsTo.isEmpty() ? place : place + QStringLiteral(", a link to ") + leadsTo + QLatin1Char(','),
                      why);
        // Behind a link the user's journal may wait: a new folder in the link's place would start
        // an empty one, so the advice is to mend the link or bring the folder back.
        m_refusalNotice = kNotRecording
            + (leadsTo.isEmpty()
                    ? QStringLiteral("데이터 폴더를 쓸 수 없습니다:\n%1\n%2\n\n그 자리를 이 사용자만 쓸 수 있는 폴더로 "
                                     "만든 뒤 Tallyday를 다시 시작하세요.")
                          .arg(place, OwnFile::shownWhy(why))
                    : QStringLiteral(
                        "데이터 폴더를 쓸 수 없습니다:\n%1\n이 자리의 링크가 가리키는 곳: %2\n%3\n\n"
                        "링크가 이 사용자만 쓸 수 있는 폴더를 가리키도록 고치거나, 그 폴더를 이 자리로 "
                        "다시 옮긴 뒤 Tallyday를 다시 시작하세요. 링크를 지우고 새 폴더를 만들면 지금까지의 "
                        "기록 없이 빈 기록 파일로 시작합니다.")
                          .arg(place, leadsTo, OwnFile::shownWhy(why)));
        return;
    }
    m_journalLock = std::make_unique<JournalLock>();
    const FileLock::Outcome outcome = m_journalLock->take(m_instance->isClaimed() ? 1000 : 0);
    switch (outcome) {
    case FileLock::Outcome::taken:
        m_primaryWithoutLock = false;
        return;
    case FileLock::Outcome::heldElsewhere:
        m_journalHeldElsewhere = true;
        // The copy that records answers on this channel unless the channel is this copy's own, which
        // happens when it runs with another runtime folder, or when its instance lock was removed:
        // then a copy that answers on the channel still takes the request. A copy whose channel
        // was removed with its lock makes both again at its next look: that long is waited for.
        if (!m_instance->isClaimed() || m_instance->otherAnswersWithin(kChannelBackMs)) {
            m_handsOver = true;
            return;
        }
        m_refusal = QStringLiteral("another copy records this journal (it holds %1) and has not answered on this "
                                   "copy's hand-over channel %2 for %3 seconds, in which a copy makes a removed "
                                   "channel again: it runs with another runtime folder, or cannot open its channel")
                        .arg(JournalLock::path(), m_instance->path())
                        .arg(kChannelBackMs / 1000);
        m_refusalNotice = kNotRecording
            + QStringLiteral("다른 Tallyday가 이미 이 기록 파일에 기록하고 있지만, 이 런타임 폴더(XDG_RUNTIME_DIR)"
                             "에서는 요청을 받지 않습니다. 그 Tallyday는 다른 런타임 폴더로 시작되었거나, 요청을 받을 "
                             "소켓을 열지 못했습니다. 그 Tallyday를 쓰거나, 끝낸 뒤 다시 시작하세요.");
        return;
    case FileLock::Outcome::unusable:
        m_refusal = QStringLiteral("the journal's lock cannot be used (%1); nothing is recorded, so that no two "
                                   "copies ever record the same journal")
                        .arg(m_journalLock->error());
        m_refusalNotice = kNotRecording + m_journalLock->unusableNotice();
        return;
    }
}

void AppController::checkLocks()
{
    if (m_terminated || !m_journalLock || !m_journalLock->isHeld())
        return;
    // The instance lock is made again too, so that a later launch hands its request over.
    if (m_instance->isClaimed() && !m_instance->lockGuardsPath()) {
        if (m_instance->reclaim())
            qCWarning(shellLog, "the instance lock %s was removed or replaced; it is taken again",
                qUtf8Printable(m_instance->lockFile()));
    }
    // And the hand-over channel, which later launches would otherwise never reach.
    if (m_instance->isListening() && !m_instance->listensAtPath()) {
        if (m_instance->listenAgain())
            qCWarning(shellLog, "the hand-over channel %s was removed or replaced; it answers again",
                qUtf8Printable(m_instance->path()));
    }
    const QStringList lost = m_journalLock->check();
    if (lost.isEmpty())
        return;
    // Another copy records this journal now: of two recorders, this one stops.
    if (m_lockCheck)
        m_lockCheck->stop();
    quitTelling(
        QStringLiteral("이 Tallyday는 기록을 멈춥니다.\n\n기록 파일의 잠금 파일이 지워진 사이에 다른 Tallyday가 같은 "
                       "기록 파일에 기록하기 시작했습니다. 두 Tallyday가 한 기록 파일에 기록하지 않도록 이 "
                       "Tallyday는 끝납니다. 기록은 다른 Tallyday가 이어 갑니다."),
        QStringLiteral("another copy took the journal's lock (%1) after it was removed; this copy stops recording")
            .arg(lost.join(QStringLiteral(", "))));
}

void AppController::quitTelling(const QString& notice, const QString& why)
{
    if (!m_environment.tellUser) {
        quit(1, why);
        return;
    }
    qCWarning(shellLog, "%s", qUtf8Printable(why));
    QPointer<AppController> self(this);
    m_environment.tellUser(notice, [self, why] {
        if (self)
            self->quit(1, why);
    });
}

void AppController::makeCapture(std::optional<PreparedJournal> prepared)
{
    // The capture controller first, then the update service.
    CaptureEnvironment captureEnvironment = m_environment.capture;
    if (!captureEnvironment.settings)
        captureEnvironment.settings = m_settings;
    if (!captureEnvironment.clock && m_environment.clock)
        captureEnvironment.clock = m_environment.clock;
    if (!captureEnvironment.accounts)
        captureEnvironment.accounts = OnlineAccounts::captureSources();
    captureEnvironment.prepared = std::move(prepared);
    m_capture = std::make_unique<Capture>(std::move(m_environment.store), captureEnvironment);
    // A new Atlassian connection brings its tasks of the day at once.
    QObject::connect(
        &OnlineAccounts::atlassianState(), &AtlassianSignInState::connected, m_capture.get(), &Capture::fetchAccounts);
    makeUpdater();
}

void AppController::makeUpdater()
{
    Updater::Configuration configuration = Updater::configurationFromBuild();
    // The feed's own host is the only one the updater may reach beyond the gate's fixed list.
    const QUrl feed = configuration.feedUrl;
    m_gate = new NetworkGate(
        [feed](const QUrl& url) {
            return feed.isValid() && !feed.host().isEmpty() && url.scheme() == QLatin1String("https")
                && url.host() == feed.host() && url.port(443) == feed.port(443);
        },
        nullptr, this);
    configuration.fetch = [gate = QPointer<NetworkGate>(m_gate)](QUrl url) { return fetchThroughGate(gate, url); };
    m_updater = std::make_unique<Updater>(std::move(configuration));
    Q_EMIT ready();
}

AppController::~AppController()
{
    // The windows this copy built read its capture and settings, and schedule work over them (the
    // statistics' work ahead, half a second after the main window opens): they go first.
    for (const QString& identifier : { QStringLiteral("main"), QStringLiteral("onboarding") })
        Windows::discard(identifier, true);
    delete m_notifier;
}

QString AppController::showRequest()
{
    return AppIdentity::identifier() + QStringLiteral(".show");
}

QJsonObject AppController::handOverMessage(const QStringList& arguments, const LaunchSettings& launch)
{
    if (const auto callback = callbackArgument(arguments))
        return { { QStringLiteral("callback"), QString::fromUtf8(callback->toEncoded()) } };
    return { { QStringLiteral("screen"), launch.text(SettingKeys::show).value_or(SettingKeys::show.fallback) } };
}

bool AppController::isTestHost() const
{
    return m_environment.process.contains(QStringLiteral("XCTestConfigurationFilePath"));
}

bool AppController::isPrimaryInstance() const
{
    if (m_launch.text(SettingKeys::spike))
        return false;
    if (isTestHost())
        return false;
    if (m_handsOver || m_refusal)
        return false;
    return m_instance->isClaimed() || m_primaryWithoutLock || (m_journalLock && m_journalLock->isHeld());
}

Screen AppController::screen(const std::optional<QString>& name)
{
    if (!name)
        return Screen::daily;
    return Screens::fromName(*name).value_or(Screen::daily);
}

Notifier& AppController::notifier()
{
    if (!m_notifier) {
        QPointer<AppController> self(this);
        m_notifier = new Notifier(
            [self](Notifier::Kind kind) {
                if (!self)
                    return;
                switch (kind) {
                case Notifier::Kind::daily:
                    self->show(Screen::daily);
                    break;
                case Notifier::Kind::weekly:
                    self->show(Screen::weekly);
                    break;
                case Notifier::Kind::update:
                    self->m_updater->checkForUpdates();
                    break;
                }
            },
            m_environment.notifications, m_environment.clock, m_settings);
        // Reminder times are wall-clock times: after a sleep they are worked out again.
        if (m_capture)
            connect(m_capture.get(), &Capture::didWake, m_notifier, &Notifier::recompute);
    }
    return *m_notifier;
}

void AppController::show(Screen screen)
{
    if (!m_capture)
        return; // a copy that hands over shows nothing of its own
    // The user looks: a journal that could not be opened is tried again now.
    m_capture->lookAgain();
    if (screen == Screen::onboarding) {
        Windows::show(
            QStringLiteral("onboarding"), QStringLiteral("Tallyday 시작하기"), QSizeF(620, 760), false, [this] {
                // The first 시작하기 closes the only window the user has seen: a notice says where the
                // program goes on.
                const bool firstRun = !SettingKeys::onboarded.read(m_capture->settings());
                return new OnboardingView(m_capture.get(), m_capture->settings(),
                    SettingsPages::environment(
                        m_capture->settings(), m_capture.get(), &notifier(), m_updater.get(), nullptr),
                    [this, firstRun] {
                        if (QMainWindow* window = Windows::window(QStringLiteral("onboarding")))
                            window->close();
                        if (firstRun)
                            notifier().announceHome(QSystemTrayIcon::isSystemTrayAvailable());
                    });
            });
        return;
    }
    Windows::show(QStringLiteral("main"), QStringLiteral("Tallyday"), QSizeF(960, 700), true, [this, screen] {
        return new MainView(m_capture.get(), &notifier(), m_updater.get(), screen, m_environment.pages,
            m_environment.clock, MainView::FirstPage::afterFirstFrame);
    });
    // A tray program spends most of its life with the window closed: a minute after it closes, the
    // window and its pages are given back (the next showing builds them again).
    QMainWindow* window = Windows::window(QStringLiteral("main"));
    if (window && !window->findChild<ClosedWindowRelease*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The fonts it lets go are opened again at rest, for the next showing.
        auto* release = new ClosedWindowRelease(
            QStringLiteral("main"), std::chrono::minutes(1), [capture = QPointer<Capture>(m_capture.get())] {
                if (capture)
                    MainView::prepareFirstOpening(capture);
            });
        // The pages' reads of past days filled the journal's page cache; the recording needs little of it.
        connect(release, &ClosedWindowRelease::released, this, [this] {
            if (m_capture && m_capture->store())
                m_capture->store()->db().releaseMemory();
        });
    }
}

void AppController::quit(int code, const QString& why)
{
    ProgramEnd::say(why, code);
    if (m_environment.quit)
        m_environment.quit(code);
    else
        QCoreApplication::exit(code);
}

std::optional<EventStore> AppController::developerJournal(const QString& mode)
{
    try {
        // The self-test and the showcase bring journals of their own.
        if (DeveloperSettings::startsFromDefaults(mode) || !QFile::exists(EventStore::databasePath()))
            return EventStore::inMemory();
        m_journalCopy = std::make_unique<QTemporaryDir>();
        if (!m_journalCopy->isValid())
            throw StoreError(QStringLiteral("임시 폴더를 만들지 못했습니다"));
        const QString copy = m_journalCopy->filePath(QStringLiteral("tallyday.sqlite"));
        if (const auto error = JournalCopy::make(EventStore::databasePath(), copy))
            throw StoreError(*error);
        return EventStore::open(copy);
    } catch (const std::exception& error) {
        m_journalCopyError = QString::fromUtf8(error.what());
        return EventStore::inMemory(); // never the user's: the run stops before the mode starts
    }
}

void AppController::launch()
{
    // Developer mode: one mode, then quit; nothing else starts.
    if (const auto mode = m_launch.text(SettingKeys::spike)) {
        m_runKind = RunKind::developerMode;
        // Without its copy of the journal the mode would read or write the user's own.
        if (m_journalCopyError) {
            quit(1,
                QStringLiteral("developer mode %1 not run: the journal could not be copied: %2")
                    .arg(*mode, *m_journalCopyError));
            return;
        }
        // The sign-in probe's browser redirect comes back through the hand-over channel, which this
        // run takes for as long as it lasts when no other copy holds it.
        if (*mode == QLatin1String("signin") && m_instance->claim() && !m_instance->listen())
            qCWarning(shellLog, "the sign-in probe cannot take redirects: the hand-over channel failed to open");
        QPointer<AppController> self(this);
        runDeveloperMode(self, m_environment.developerModes, *mode, m_launch, [self, mode = *mode](bool failed) {
            if (!self)
                return;
            Q_EMIT self->developerModeFinished();
            self->quit(failed ? 1 : 0,
                QStringLiteral("developer mode \"%1\" %2")
                    .arg(mode, failed ? QStringLiteral("failed") : QStringLiteral("finished")));
        });
        return;
    }

    // Run as a test host: the tests drive the program, nothing starts by itself.
    if (isTestHost()) {
        m_runKind = RunKind::testHost;
        return;
    }

    // Hand the page over to a running instance, and quit.
    if (m_handsOver) {
        m_runKind = RunKind::secondInstance;
        // The running copy may still be starting; the hand-over waits a few seconds for it, and
        // one that nobody takes is said so rather than lost without a word.
        // A sign-in's redirect goes to the copy whose sign-in waits for it; it opens no page.
        const QJsonObject message = handOverMessage(m_environment.arguments, m_launch);
        // One too long for the running copy to take is not its fault: the log says what it was.
        const char* what = m_callback ? "sign-in redirect" : "request";
        if (!SingleInstance::fits(message)) {
            quit(1,
                QStringLiteral("the %1 of this launch is longer than the %2 bytes a hand-over may be; not handed over")
                    .arg(QLatin1String(what))
                    .arg(SingleInstance::maximumMessage));
        } else if (m_instance->send(message, kHandOverMs)) {
            quit(0, QStringLiteral("the %1 of this launch was handed to the copy that runs").arg(QLatin1String(what)));
        } else if (m_journalHeldElsewhere) {
            quit(1,
                QStringLiteral("another copy records this journal (it holds %1), and the hand-over channel %2; the "
                               "%3 was not handed over")
                    .arg(JournalLock::path(),
                        m_instance->path().isEmpty() ? QStringLiteral("cannot be used: ") + m_instance->claimError()
                                                     : QStringLiteral("%1 took nothing").arg(m_instance->path()),
                        QLatin1String(what)));
        } else {
            // The copy holding the instance lock may itself have found the journal's lock unusable
            // and be ending: then that is why nobody took the request.
            FileLock probe(JournalLock::path());
            const bool unusable
                = QFileInfo(JournalLock::path()).dir().exists() && probe.take() == FileLock::Outcome::unusable;
            quit(1,
                QStringLiteral("another copy holds the instance lock but took no hand-over")
                    + (unusable ? QStringLiteral("; the journal's lock cannot be used (%1), so no copy records")
                                      .arg(probe.error())
                                : QString()));
        }
        return;
    }
    // A launch that may not record says why (to the user too, who may have started it from the
    // menu or at login and sees no terminal) and ends; nothing was opened.
    if (m_refusal) {
        m_runKind = RunKind::refused;
        quitTelling(
            m_refusalNotice.value_or(kNotRecording), QStringLiteral("this copy does not record: ") + *m_refusal);
        return;
    }
    m_runKind = RunKind::primary;
    Q_EMIT launchingAsPrimary();
    if (m_capture)
        startPrimary();
    else
        startPrimaryWhenReady();
}

QCoro::Task<> AppController::startPrimaryWhenReady()
{
    QPointer<AppController> self(this);
    const QFuture<PreparedJournal> preparing = m_preparing;
    co_await preparing;
    if (!self || self->m_terminated)
        co_return; // quit while the journal was being prepared: nothing was recorded yet
    self->m_preparing = {};
    self->makeCapture(preparing.result());
    self->startPrimary();
}

void AppController::startPrimary()
{
    // Answer later launches. Without the channel this copy still records; later launches then
    // report that their hand-over was not taken.
    if (!m_instance->listen())
        qCWarning(shellLog, "cannot answer later launches: the hand-over channel failed to open (%s)",
            qUtf8Printable(m_instance->path().isEmpty() ? m_instance->claimError() : m_instance->path()));
    // A redirect that started this copy belongs to a sign-in of a copy that has ended.
    if (m_callback)
        deliverCallback(*m_callback);

    // Update notices go through the notifier.
    QPointer<AppController> self(this);
    m_updater->announce = [self](const QString& version, bool readyToInstall) {
        if (self)
            self->notifier().announceUpdate(version, readyToInstall);
    };
    m_updater->withdraw = [self] {
        if (self)
            self->notifier().removeDelivered(QStringLiteral("update"));
    };

    // Install the coding-agent hooks where the user asked for them.
    AgentHookInstaller::standard(m_settings).autoConnect();

    // Start recording, with the quick note's panel on the hot key.
    m_capture->start();
    // The locks that make this copy the one recorder are looked at now and then: removing them
    // must not let a second copy record.
    if (m_journalLock && m_journalLock->isHeld()) {
        m_lockCheck = new QTimer(this);
        m_lockCheck->setInterval(lockCheckMs);
        m_lockCheck->setTimerType(Qt::CoarseTimer);
        connect(m_lockCheck, &QTimer::timeout, this, &AppController::checkLocks);
        m_lockCheck->start();
    }
    if (QuickNote* note = m_capture->quickNote())
        new QuickNoteWindow(note);

    // Reminders follow the recording days.
    notifier().schedule(m_capture->recorder().policy.workDays);

    // Look for updates in the background.
    m_updater->start();

    // A first run shows the onboarding.
    if (!SettingKeys::onboarded.read(*m_settings))
        show(Screen::onboarding);

    // Ask for window titles when launched to.
    if (m_launch.boolean(SettingKeys::requestAccessibility))
        m_capture->requestTitlePermission();

    // Open the page the launch asked for.
    if (const auto asked = m_launch.text(SettingKeys::show))
        show(screen(*asked));
}

bool AppController::reopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        show(Screen::daily);
    return true;
}

void AppController::shutDown()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (!m_capture)
        return;
    m_capture->stop();
    // The pages' readers and editors share the connection and may outlive this: closed now, the
    // journal stands alone in its one file once the program has quit.
    if (auto& store = m_capture->store())
        store->db().close();
}

std::optional<QUrl> AppController::callbackArgument(const QStringList& arguments)
{
    // "-key value" pairs are launch settings (read the same way as LaunchSettings does); the first
    // other argument that is an absolute URL is the redirect.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && argument[1] != QLatin1Char('-')) {
            ++i;
            continue;
        }
        if (LaunchSettings::isRedirect(argument))
            return QUrl(argument, QUrl::StrictMode);
    }
    return std::nullopt;
}

void AppController::deliverCallback(const QUrl& url)
{
    const bool taken
        = m_environment.signInCallback ? m_environment.signInCallback(url) : WebAccounts::signIn().deliver(url);
    // The URL itself carries the sign-in's code: only its scheme is logged.
    if (!taken) {
        qCWarning(shellLog, "a sign-in redirect of the scheme %s came while no sign-in waits for it",
            qUtf8Printable(url.scheme()));
        return;
    }
    // The browser had the front; the settings the sign-in started from come back to it.
    if (QMainWindow* window = Windows::window(QStringLiteral("main")); window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

void AppController::onMessage(const QJsonObject& message)
{
    if (const QJsonValue callback = message.value(QStringLiteral("callback")); callback.isString()) {
        deliverCallback(QUrl(callback.toString(), QUrl::StrictMode));
        return;
    }
    // A developer-mode run takes redirects only; it opens no pages for later launches.
    if (m_runKind == RunKind::developerMode)
        return;
    // Told first, so that what comes back for a hand-over (the popover's window where there is no
    // tray) goes under the page asked for, which show() then brings to the front.
    Q_EMIT handedOver();
    // Only page names reach show(); anything else in the message opens the daily page.
    const QJsonValue value = message.value(QStringLiteral("screen"));
    show(screen(value.isString() ? std::optional<QString>(value.toString()) : std::nullopt));
}
