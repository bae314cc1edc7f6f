/*
 * Runs one developer mode of the program and leaves its report in the developer output folder. run
 * checks the mode text against accepted() and resolves it with match. It then either hands an
 * experiment's name to Spike::run, or builds the environment one probe or trial needs and awaits
 * it. That environment comes from the live settings, the system model, the keychain, the accounts
 * and the update configuration. SystemAI and the shared resources in s2Environment own the objects
 * whose addresses go into an AIContext, so they must outlive the task that uses it.
 */
#include "devmodes/DeveloperModes.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/NetworkGate.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "accounts/WebAccounts.h"
#include "ai/AIEngine.h"
#include "ai/AIPolish.h"
#include "devmodes/AccountsProbe.h"
#include "devmodes/BackgroundPolishTrial.h"
#include "devmodes/Probes.h"
#include "devmodes/ReportExperiments.h"
#include "devmodes/ReportFile.h"
#include "devmodes/TitleSurvey.h"
#include "devmodes/Verify.h"
#include "platform/LanguageModel.h"
#include "selftest/Showcase.h"
#include "selftest/UITest.h"

#include "ui/Color.h"

#include "capture/Capture.h"
#include "capture/RecordingPolicy.h"
#include "core/EventStore.h"
#include "platform/StandIns.h"
#include "shell/MainView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkRequest>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <stdexcept>

namespace {

QByteArray header(const QString& title)
{
    // Produces a Markdown heading, a blank line and a time line in UTC ISO form, encoded as UTF-8;
    // each call stamps its own current time.
    return (QStringLiteral("# ") + title + QStringLiteral("\n\n") + QStringLiteral("- 시각: ")
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral("\n"))
        .toUtf8();
}

// What the verification run and the probes reach in the program: the user's settings, the
// system's model, keychain and request gate. Kept alive by whoever holds the pointer.
struct SystemAI {
    // Borrowed from the caller, never owned; it serves both as the source of the gate's rule and
    // as the context's settings.
    QSettings* settings = nullptr;
    SystemLanguageModel model;
    std::unique_ptr<NetworkGate> gate;

    // The gate's rule is read from the settings during construction, so userSettings is
    // dereferenced at once and must not be null.
    explicit SystemAI(QSettings* userSettings)
        : settings(userSettings)
        , gate(std::make_unique<NetworkGate>(APIConfig::gateRule(*userSettings)))
    { }

    AIContext context()
    {
        // The context holds addresses of this object's members, so it is only good while this
        // SystemAI lives; callers keep the SystemAI in the same coroutine frame as the awaited
        // task.
        AIContext context;
        context.settings = settings;
        context.model = &model;
        context.tokens = &TokenStore::system();
        context.gate = gate.get();
        return context;
    }
};

QCoro::Task<> sleepFor(std::chrono::milliseconds wait)
{
    // The timer lives in the coroutine frame, so it stays alive across the await and fires once
    // after wait.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}

// The build's update settings as the application's update service gets them, with the feed
// reached through a request gate that admits the feed's own host only. The probes never download
// or install: they stop at what the feed says.
struct ProbeUpdates {
    Updater::Configuration configuration;
    QString version;
};

ProbeUpdates probeUpdates()
{
    ProbeUpdates updates;
    // Install and relaunch steps are stripped before the version is read. The fetch is replaced
    // last, so the gated fetch uses this same configuration's feed URL.
    updates.configuration = UpdateNoticeProbe::withoutInstalling(Updater::configurationFromBuild());
    updates.version = updates.configuration.currentVersion;
    updates.configuration.fetch = UpdaterProbe::feedFetch(updates.configuration.feedUrl);
    return updates;
}

// The accounts of this build as the accounts probe reads them: the stored Atlassian connection,
// an MCP client with its token for the tool check, and the day reads of the accounts this build
// can connect.
AccountsProbe::Environment accountsEnvironment(const LaunchSettings& launch)
{
    // The two braced arguments are passed empty; google and slack are filled in below only for the
    // accounts this build can reach.
    AccountsProbe::Environment environment
        = AccountsProbe::environmentOf(WebAccounts::atlassian(), WebAccounts::gate(), {}, {}, systemClock());
    environment.probeTools = launch.boolean(SettingKeys::probeTools);
    environment.probeDay = launch.text(SettingKeys::probeDay);
    // The day reads of the accounts this build can connect.
    if (WebAccounts::google().isAvailable())
        environment.google = [](QDateTime day) { return WebAccounts::google().todayTasks(day); };
    if (WebAccounts::slack().isAvailable())
        environment.slack = [](QDateTime day) { return WebAccounts::slack().todayTasks(day); };
    return environment;
}

// The sign-ins of this build, from a small window of the probe's own.
SignInProbe::Environment signInEnvironment(const LaunchSettings& launch)
{
    SignInProbe::Environment environment;
    // An unset service reaches the probe as it is; SignInProbe falls back to Google then.
    environment.service = launch.text(SettingKeys::service);
    environment.google = [] { return WebAccounts::google().connect(); };
    environment.slack = [] { return WebAccounts::slack().connect(); };
    // Cancels both services, whichever one the probe started, since the probe calls cancel without
    // saying which.
    environment.cancel = [] {
        WebAccounts::google().cancel();
        WebAccounts::slack().cancel();
    };
    environment.sleep = sleepFor;
    environment.showWindow = [] {
        // Left open until the application ends, like the sign-in it stands beside.
        auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Tallyday 로그인 확인"));
        window->resize(360, 120);
        // Centred on the primary screen's free area when there is one: on a 1440×900 area at the
        // origin the centres are (719,449) and (179,59), so the window moves to (540,390).
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        window->show();
        window->raise();
        window->activateWindow();
    };
    return environment;
}

QCoro::Task<> verify(Capture* capture, QString folder)
{
    // ai sits in this coroutine frame, so the pointers in environment.ai stay valid until
    // Verify::run's task has been awaited.
    SystemAI ai(&capture->settings());
    Verify::Environment environment;
    environment.ai = ai.context();
    environment.now = systemClock();
    // The nanosecond clock is taken from the experiments' default environment, as s2Environment
    // does below.
    environment.nanos = Spike::completed({}).continuousNanos;
    environment.locale = QLocale::system();
    environment.sleep = sleepFor;
    auto task = Verify::run(capture, folder, environment);
    co_await task;
}

// What the background polish run uses in the program: the stored engine choice with the system's
// model, keychain and request gate, real sleeps and the application's own windows.
S2::Environment s2Environment(const LaunchSettings& launch)
{
    struct Resources {
        QSettings settings;
        SystemLanguageModel model;
        std::unique_ptr<NetworkGate> gate;
    };
    // Shared with the polish function below, so the settings, model and gate live as long as any
    // copy of that function does, not just during this call.
    auto resources = std::make_shared<Resources>();
    // The gate is made once the settings exist, since its rule is read from them.
    resources->gate = std::make_unique<NetworkGate>(APIConfig::gateRule(resources->settings));
    S2::Environment environment;
    environment.waitMinutes = launch.text(SettingKeys::s2Wait).value_or(QString()).toDouble();
    // Each polish call builds a fresh context pointing into the shared resources; the captured
    // shared pointer keeps them alive across the await.
    environment.polish = [resources](QStringList lines) -> QCoro::Task<QStringList> {
        AIContext context;
        context.settings = &resources->settings;
        context.model = &resources->model;
        context.tokens = &TokenStore::system();
        context.gate = resources->gate.get();
        auto task = AIPolish::polish(context, lines);
        const QStringList polished = co_await task;
        co_return polished;
    };
    environment.sleep = [](std::chrono::milliseconds wait) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(wait);
        co_await timer;
    };
    const ExperimentEnvironment system = Spike::completed({});
    environment.now = system.now;
    environment.continuousNanos = system.continuousNanos;
    environment.isActive = system.isActive;
    // Counts the application's top-level windows that are shown right now; hidden ones add
    // nothing.
    environment.visibleWindows = [] {
        int visible = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            visible += window->isVisible() ? 1 : 0;
        return visible;
    };
    return environment;
}

} // namespace

namespace DeveloperModes {

// Built once on first call; the last word is the updater probe's name lowered, so "Updater" is
// listed as "updater".
const QStringList& words()
{
    static const QStringList all { QStringLiteral("verify"), QStringLiteral("s3"), QStringLiteral("s2"),
        QStringLiteral("uitest"), QStringLiteral("translate"), QStringLiteral("updates"), QStringLiteral("signin"),
        QStringLiteral("accounts"), QStringLiteral("showcase"), UpdaterProbe::name().toLower() };
    return all;
}

const QStringList& experiments()
{
    return Spike::names();
}

QStringList accepted()
{
    // Words come first, then experiments, so a text in both lists appears twice.
    return words() + experiments();
}

std::optional<QString> match(const QString& mode)
{
    // Comparison is case-sensitive and exact: "Verify" matches no word.
    for (const QString& word : words()) {
        if (word == mode)
            return word;
    }
    return std::nullopt;
}

QString reportFile(const QString& word)
{
    // Keys are the same texts as words(); a text that is not a key gets an empty name from value.
    // The showcase entry names a picture rather than a Markdown report.
    static const QHash<QString, QString> files {
        { QStringLiteral("verify"), QStringLiteral("verify.md") },
        { QStringLiteral("s3"), QStringLiteral("S3-결과.md") },
        { QStringLiteral("s2"), QStringLiteral("s2-background.md") },
        { QStringLiteral("uitest"), QStringLiteral("uitest.md") },
        { QStringLiteral("translate"), QStringLiteral("translate.md") },
        { QStringLiteral("updates"), QStringLiteral("updates.md") },
        { QStringLiteral("signin"), QStringLiteral("signin.md") },
        { QStringLiteral("accounts"), QStringLiteral("accounts.md") },
        { QStringLiteral("showcase"), QStringLiteral("main-light.png") },
        { UpdaterProbe::name().toLower(), UpdaterProbe::name().toLower() + QStringLiteral(".md") },
    };
    return files.value(word);
}

QCoro::Task<> run(QString mode, Capture* capture, LaunchSettings launch)
{
    const QString outputDir = Spike::outputDir(launch);
    const std::optional<QString> word = match(mode);
    // match runs first, but the acceptance test decides: a text in neither list throws before any
    // mode starts, and a text that is both a word and an experiment name runs as the word.
    if (!accepted().contains(mode))
        throw std::invalid_argument("no developer mode of that name");
    if (!word) {
        // An accepted text with no word is an experiment's name.
        auto task = Spike::run(mode, outputDir);
        co_await task;
    } else if (word == QLatin1String("verify")) {
        auto task = verify(capture, outputDir);
        co_await task;
    } else if (word == QLatin1String("s2")) {
        auto task = S2::run(outputDir, s2Environment(launch));
        co_await task;
    } else if (word == QLatin1String("translate")) {
        // ai lives until the end of run, so the context copied into the translate function stays
        // valid for the whole probe.
        SystemAI ai(&capture->settings());
        const AIContext context = ai.context();
        auto task = TranslateProbe::run(outputDir, launch.text(SettingKeys::text).value_or(QString()),
            [context](QString line) { return AIPolish::translate(context, std::move(line)); });
        co_await task;
    } else if (word == QLatin1String("s3")) {
        // S3 runs synchronously; nothing is awaited.
        S3::run(outputDir, S3::system());
    } else if (word == UpdaterProbe::name().toLower()) {
        auto updates = probeUpdates();
        // The configuration's current version fills both the version and the build fields the
        // report shows.
        UpdaterProbe::Environment environment { systemClock(), sleepFor, updates.version, updates.version };
        auto task = UpdaterProbe::run(outputDir, updates.configuration, environment);
        co_await task;
    } else if (word == QLatin1String("updates")) {
        auto updates = probeUpdates();
        UpdateNoticeProbe::Environment environment { sleepFor, updates.version, updates.version };
        auto task = UpdateNoticeProbe::run(outputDir, updates.configuration, environment);
        co_await task;
    } else if (word == QLatin1String("accounts")) {
        auto task = AccountsProbe::run(outputDir, accountsEnvironment(launch));
        co_await task;
    } else if (word == QLatin1String("signin")) {
        auto task = SignInProbe::run(outputDir, signInEnvironment(launch));
        co_await task;
    } else if (word == QLatin1String("showcase")) {
        auto task = Showcase::run(outputDir);
        co_await task;
    } else if (word == QLatin1String("uitest")) {
        auto task = UITest::run(outputDir);
        co_await task;
    } else {
        const QByteArray name = word->toUtf8();
        ReportFile::writeOrSay(outputDir, reportFile(*word), header(*word), name.constData());
    }
    // The run's report is what it is for: one that could not be written fails the run.
    if (ReportFile::failures() > 0)
        throw std::runtime_error("a report could not be written");
}

} // namespace DeveloperModes
