#include "shell/AppDelegate.h"

#include "accounts/NetworkGate.h"
#include "capture/AgentHookInstaller.h"
#include "core/AppIdentity.h"
#include "platform/SingleInstance.h"
#include "shell/MainView.h"
#include "shell/Notifier.h"
#include "shell/OnboardingView.h"
#include "shell/Updater.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMainWindow>
#include <QNetworkRequest>

namespace {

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
    } catch (...) { }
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
    } catch (...) { }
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

    // The capture controller first, then the update service: every run kind opens the store.
    CaptureEnvironment captureEnvironment = environment_.capture;
    if (!captureEnvironment.settings)
        captureEnvironment.settings = settings_;
    if (!captureEnvironment.clock && environment_.clock)
        captureEnvironment.clock = environment_.clock;
    capture_ = std::make_unique<Capture>(std::move(environment_.store), environment_.readsGit, captureEnvironment);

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

    instance_ = std::make_unique<SingleInstance>(
        environment_.instanceName.isEmpty() ? showRequest() : environment_.instanceName);
    connect(instance_.get(), &SingleInstance::received, this, &AppDelegate::onMessage);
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
    return !instance_->otherIsRunning();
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
        connect(capture_.get(), &Capture::didWake, notifier_, &Notifier::recompute);
    }
    return *notifier_;
}

void AppDelegate::show(Screen screen)
{
    if (screen == Screen::onboarding) {
        Windows::show(
            QStringLiteral("onboarding"), QStringLiteral("Tallyday 시작하기"), QSizeF(620, 760), false, [this] {
                return new OnboardingView(capture_.get(), &notifier(), [] {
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
    // 1. Developer mode: one mode, then quit; nothing else starts.
    if (const auto mode = launch_.text(QStringLiteral("spike"))) {
        runKind_ = RunKind::developerMode;
        QPointer<AppDelegate> self(this);
        runDeveloperMode(self, environment_.developerModes, *mode, launch_, [self] {
            if (!self)
                return;
            Q_EMIT self->developerModeFinished();
            self->quit(0);
        });
        return;
    }

    // 2. Test host.
    if (environment_.process.contains(QStringLiteral("XCTestConfigurationFilePath"))) {
        runKind_ = RunKind::testHost;
        return;
    }

    // 3-4. Hand the page over to a running instance, and quit.
    const QString page = launch_.text(QStringLiteral("show")).value_or(QStringLiteral("daily"));
    if (instance_->otherIsRunning()) {
        runKind_ = RunKind::secondInstance;
        instance_->send(QJsonObject { { QStringLiteral("screen"), page } });
        quit(0);
        return;
    }
    runKind_ = RunKind::primary;

    // 5. Answer later launches.
    instance_->listen();

    // 6. Update notices.
    QPointer<AppDelegate> self(this);
    updater_->announce = [self](const QString& version, bool readyToInstall) {
        if (self)
            self->notifier().announceUpdate(version, readyToInstall);
    };
    updater_->withdraw = [self] {
        if (self)
            self->notifier().removeDelivered(QStringLiteral("update"));
    };

    // 7. Coding-agent hooks.
    AgentHookInstaller::standard(settings_).autoConnect();

    // 8. Capture.
    capture_->start();

    // 9. Reminders.
    notifier().schedule(capture_->recorder().policy.workDays);

    // 10. Updates.
    updater_->start();

    // 11. Onboarding.
    if (!settings_->value(QStringLiteral("onboarded")).toBool())
        show(Screen::onboarding);

    // 12. Window titles.
    if (launch_.boolean(QStringLiteral("requestAccessibility")))
        capture_->requestTitlePermission();

    // 13. The page asked for.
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
    capture_->stop();
}

void AppDelegate::onMessage(const QJsonObject& message)
{
    // Only page names reach show(); anything else in the message opens the daily page.
    const QJsonValue value = message.value(QStringLiteral("screen"));
    show(screen(value.isString() ? std::optional<QString>(value.toString()) : std::nullopt));
    Q_EMIT handedOver();
}
