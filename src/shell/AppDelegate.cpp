#include "shell/AppDelegate.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/NetworkGate.h"
#include "accounts/WebSignIn.h"
#include "capture/AgentHookInstaller.h"
#include "core/AppIdentity.h"
#include "platform/SingleInstance.h"
#include "settings/OnboardingView.h"
#include "shell/MainView.h"
#include "shell/Notifier.h"
#include "shell/OnlineAccounts.h"
#include "shell/QuickNotePanel.h"
#include "shell/SettingsPages.h"
#include "shell/Updater.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QNetworkRequest>

Q_LOGGING_CATEGORY(shellLog, TALLYDAY_APP_ID ".shell")

namespace {

constexpr int kHandOverMs = 5000;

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

// Developer modes run as one task; the application quits when it returns, whatever happened.
QCoro::Task<> runDeveloperMode(QPointer<AppDelegate> delegate,
    std::function<QCoro::Task<>(QString, Capture*, LaunchSettings)> runner, QString mode, LaunchSettings launch,
    std::function<void()> done)
{
    try {
        Capture* capture = delegate ? &delegate->capture() : nullptr;
        if (capture && runner) {
            auto task = runner(mode, capture, launch);
            co_await task;
        }
    } catch (const std::exception& error) {
        qCWarning(shellLog, "developer mode %s failed: %s", qUtf8Printable(mode), error.what());
    } catch (...) {
        qCWarning(shellLog, "developer mode %s failed", qUtf8Printable(mode));
    }
    done();
}

} // namespace

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , settings_(environment_.settings)
{
    if (!settings_) {
        ownSettings_ = std::make_unique<QSettings>();
        settings_ = ownSettings_.get();
    }
    launch_ = LaunchSettings(environment_.arguments, settings_);
    callback_ = callbackArgument(environment_.arguments);

    // Who owns the journal is settled before anything opens it: a launch that is neither a
    // developer mode nor a test host takes the instance lock, and one that does not get it (another
    // copy runs, or is starting at this very moment) only hands its request over and quits, without
    // ever opening the store.
    instance_ = std::make_unique<SingleInstance>(
        environment_.instanceName.isEmpty() ? showRequest() : environment_.instanceName);
    connect(instance_.get(), &SingleInstance::received, this, &AppDelegate::onMessage);
    const bool ordinaryLaunch = !launch_.text(QStringLiteral("spike"))
        && !environment_.process.contains(QStringLiteral("XCTestConfigurationFilePath"));
    if (ordinaryLaunch && !instance_->claim())
        handsOver_ = true;

    // The capture controller first, then the update service.
    if (!handsOver_) {
        CaptureEnvironment captureEnvironment = environment_.capture;
        if (!captureEnvironment.settings)
            captureEnvironment.settings = settings_;
        if (!captureEnvironment.clock && environment_.clock)
            captureEnvironment.clock = environment_.clock;
        if (!captureEnvironment.accounts)
            captureEnvironment.accounts = OnlineAccounts::captureSources();
        const bool ownAtlassian = !captureEnvironment.atlassian.connect;
        if (ownAtlassian)
            captureEnvironment.atlassian = OnlineAccounts::atlassianSignIn();
        capture_ = std::make_unique<Capture>(std::move(environment_.store), captureEnvironment);
        // The settings page connects and disconnects the account itself: the capture's site follows.
        if (ownAtlassian)
            QObject::connect(&AtlassianAccount::shared(), &AtlassianAccount::connectionChanged, capture_.get(),
                [capture = capture_.get(), site = captureEnvironment.atlassian.connectedSite] {
                    capture->setAtlassianSite(site());
                });
    }

    Updater::Configuration configuration = Updater::Configuration::fromBuild();
    // The feed's own host is the only one the updater may reach beyond the gate's fixed list.
    const QUrl feed = configuration.feedUrl;
    gate_ = new NetworkGate(
        [feed](const QUrl& url) {
            return feed.isValid() && !feed.host().isEmpty() && url.scheme() == QLatin1String("https")
                && url.host() == feed.host() && url.port(443) == feed.port(443);
        },
        nullptr, this);
    configuration.fetch = [gate = QPointer<NetworkGate>(gate_)](QUrl url) { return fetchThroughGate(gate, url); };
    updater_ = std::make_unique<Updater>(std::move(configuration));
}

AppDelegate::~AppDelegate()
{
    delete notifier_;
}

QString AppDelegate::showRequest()
{
    return AppIdentity::identifier() + QStringLiteral(".show");
}

bool AppDelegate::isPrimaryInstance() const
{
    if (launch_.text(QStringLiteral("spike")))
        return false;
    if (environment_.process.contains(QStringLiteral("XCTestConfigurationFilePath")))
        return false;
    return instance_->isClaimed();
}

Screen AppDelegate::screen(const std::optional<QString>& name)
{
    if (!name)
        return Screen::daily;
    return Screens::fromName(*name).value_or(Screen::daily);
}

Notifier& AppDelegate::notifier()
{
    if (!notifier_) {
        QPointer<AppDelegate> self(this);
        notifier_ = new Notifier(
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
                    self->updater_->checkForUpdates();
                    break;
                }
            },
            environment_.notifications, environment_.clock, settings_);
        // Reminder times are wall-clock times: after a sleep they are worked out again.
        if (capture_)
            connect(capture_.get(), &Capture::didWake, notifier_, &Notifier::recompute);
    }
    return *notifier_;
}

void AppDelegate::show(Screen screen)
{
    if (!capture_)
        return; // a copy that hands over shows nothing of its own
    if (screen == Screen::onboarding) {
        Windows::show(
            QStringLiteral("onboarding"), QStringLiteral("Tallyday 시작하기"), QSizeF(620, 760), false, [this] {
                return new OnboardingView(capture_.get(), capture_->settings(),
                    SettingsPages::environment(capture_->settings(), &notifier(), updater_.get(), nullptr), [] {
                        if (QMainWindow* window = Windows::window(QStringLiteral("onboarding")))
                            window->close();
                    });
            });
        return;
    }
    Windows::show(QStringLiteral("main"), QStringLiteral("Tallyday"), QSizeF(960, 700), true, [this, screen] {
        return new MainView(
            capture_.get(), &notifier(), updater_.get(), screen, environment_.pages, environment_.clock);
    });
}

void AppDelegate::quit(int code)
{
    if (environment_.quit)
        environment_.quit(code);
    else
        QCoreApplication::exit(code);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Developer mode: one mode, then quit; nothing else starts.
    if (const auto mode = launch_.text(QStringLiteral("spike"))) {
        runKind_ = RunKind::developerMode;
        // The sign-in probe's browser redirect comes back through the hand-over channel, which this
        // run takes for as long as it lasts when no other copy holds it.
        if (*mode == QLatin1String("signin") && instance_->claim() && !instance_->listen())
            qCWarning(shellLog, "the sign-in probe cannot take redirects: the hand-over channel failed to open");
        QPointer<AppDelegate> self(this);
        runDeveloperMode(self, environment_.developerModes, *mode, launch_, [self] {
            if (!self)
                return;
            Q_EMIT self->developerModeFinished();
            self->quit(0);
        });
        return;
    }

    // Run as a test host: the tests drive the program, nothing starts by itself.
    if (environment_.process.contains(QStringLiteral("XCTestConfigurationFilePath"))) {
        runKind_ = RunKind::testHost;
        return;
    }

    // Hand the page over to a running instance, and quit.
    const QString page = launch_.text(QStringLiteral("show")).value_or(QStringLiteral("daily"));
    if (handsOver_) {
        runKind_ = RunKind::secondInstance;
        // The running copy may still be starting; the hand-over waits a few seconds for it, and
        // one that nobody takes is said so rather than lost without a word.
        // A sign-in's redirect goes to the copy whose sign-in waits for it; it opens no page.
        const QJsonObject message = callback_
            ? QJsonObject { { QStringLiteral("callback"), QString::fromUtf8(callback_->toEncoded()) } }
            : QJsonObject { { QStringLiteral("screen"), page } };
        if (instance_->send(message, kHandOverMs)) {
            quit(0);
        } else {
            qCWarning(shellLog, "another copy holds the instance lock but took no hand-over");
            quit(1);
        }
        return;
    }
    runKind_ = RunKind::primary;

    // Answer later launches. Without the channel this copy still records; later launches then
    // report that their hand-over was not taken.
    if (!instance_->listen())
        qCWarning(shellLog, "cannot answer later launches: the hand-over channel failed to open");
    // A redirect that started this copy belongs to a sign-in of a copy that has ended.
    if (callback_)
        deliverCallback(*callback_);

    // Update notices go through the notifier.
    QPointer<AppDelegate> self(this);
    updater_->announce = [self](const QString& version, bool readyToInstall) {
        if (self)
            self->notifier().announceUpdate(version, readyToInstall);
    };
    updater_->withdraw = [self] {
        if (self)
            self->notifier().removeDelivered(QStringLiteral("update"));
    };

    // Install the coding-agent hooks where the user asked for them.
    AgentHookInstaller::standard(settings_).autoConnect();

    // Start recording, with the quick note's panel on the hot key.
    capture_->start();
    if (QuickNote* note = capture_->quickNote())
        new QuickNoteWindow(note);

    // Reminders follow the recording days.
    notifier().schedule(capture_->recorder().policy.workDays);

    // Look for updates in the background.
    updater_->start();

    // A first run shows the onboarding.
    if (!settings_->value(QStringLiteral("onboarded")).toBool())
        show(Screen::onboarding);

    // Ask for window titles when launched to.
    if (launch_.boolean(QStringLiteral("requestAccessibility")))
        capture_->requestTitlePermission();

    // Open the page the launch asked for.
    if (const auto asked = launch_.text(QStringLiteral("show")))
        show(screen(*asked));
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
        show(Screen::daily);
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    if (capture_)
        capture_->stop();
}

std::optional<QUrl> AppDelegate::callbackArgument(const QStringList& arguments)
{
    // "-key value" pairs are launch settings (read the same way as LaunchSettings does); the first
    // other argument that is an absolute URL is the redirect.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && argument[1] != QLatin1Char('-')) {
            ++i;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file"))
            return url;
    }
    return std::nullopt;
}

void AppDelegate::deliverCallback(const QUrl& url)
{
    const bool taken
        = environment_.signInCallback ? environment_.signInCallback(url) : WebSignIn::shared().deliver(url);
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

void AppDelegate::onMessage(const QJsonObject& message)
{
    if (const QJsonValue callback = message.value(QStringLiteral("callback")); callback.isString()) {
        deliverCallback(QUrl(callback.toString(), QUrl::StrictMode));
        return;
    }
    // A developer-mode run takes redirects only; it opens no pages for later launches.
    if (runKind_ == RunKind::developerMode)
        return;
    // Only page names reach show(); anything else in the message opens the daily page.
    const QJsonValue value = message.value(QStringLiteral("screen"));
    show(screen(value.isString() ? std::optional<QString>(value.toString()) : std::nullopt));
    Q_EMIT handedOver();
}
