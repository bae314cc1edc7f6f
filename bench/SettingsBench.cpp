#include "BenchMain.h"
#include "OffscreenHome.h"
#include "SlowSecrets.h"

#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "ai/AIEngine.h"
#include "settings/AIEngineSection.h"
#include "settings/AccountsList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

// The settings page's parts that read the secret store, over a store that answers each call late
// (a busy Secret Service, or a locked keyring waiting on its unlock prompt), on the store's own
// worker as the program's store does. Each iteration builds the part, shows it and paints it at the
// settings column's width into a pixmap; the store's answers arrive after the timing stops, with the
// event loop turning until the part has taken them.
//
// accountsList: the online services' list, its Google Drive and Slack rows reading their stored
// connections as the program's rows do (the store taking 100 ms a call, two calls).
// aiEngineSection: the AI engine section on a chat-completions service with a key stored, a new key
// typed and Return pressed (the store taking a second a call: the stored key read, the new one
// written, read again).
// "answerMs" is when the store's last answer was in, counted from the part's building: the part
// itself was on screen long before it. "onWindowThread" counts the store's calls made on the
// window's thread, which would hold up the page for the store's whole delay.
//
// Run: build/bench/tallyday_bench_settings
namespace {

// Paints a part as the settings column shows it.
void paint(QWidget& part)
{
    part.resize(960 - 211, part.sizeHint().height());
    part.show();
    QCoreApplication::processEvents();
    QPixmap pixmap(part.size());
    part.render(&pixmap);
    benchmark::DoNotOptimize(pixmap);
}

void spinUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Notes the calls made on the window's thread on their way to another store.
class ThreadNoting final : public ForwardingSecrets {
public:
    using ForwardingSecrets::ForwardingSecrets;
    int onWindowThread = 0;

private:
    void beforeCall() override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onWindowThread;
    }
};

void accountsList(benchmark::State& state)
{
    SlowSecrets slow(std::chrono::milliseconds(100));
    ThreadNoting secrets(slow);
    TokenStore tokens(secrets);
    WebAccount::Environment webEnvironment;
    webEnvironment.tokens = &tokens;
    GoogleDrive drive(webEnvironment);
    Slack slack(webEnvironment);
    int answered = 0;
    SettingsEnvironment environment;
    const auto row = [&answered](WebAccount* account, const QString& title, const QString& detail) {
        SettingsEnvironment::WebAccount web;
        web.title = title;
        web.detail = detail;
        web.isAvailable = [] { return true; };
        web.connectedName = [account, &answered]() -> QCoro::Task<std::optional<QString>> {
            auto reading = account->readConnection();
            const auto connection = co_await reading;
            ++answered;
            co_return connection ? std::optional<QString>(connection->name) : std::nullopt;
        };
        web.connect = [account] { return account->connect(); };
        web.disconnect = [account] { account->disconnect(); };
        return web;
    };
    environment.webAccounts = {
        row(&drive, QStringLiteral("Google Drive"), QStringLiteral("내가 만들고·편집하고·댓글 단 문서")),
        row(&slack, QStringLiteral("Slack"), QStringLiteral("내가 메시지를 보낸 채널(본문은 읽지 않음)")),
    };
    double answerMs = 0;
    for (auto _ : state) {
        QElapsedTimer building;
        building.start();
        const int before = answered;
        AccountsList list(nullptr, environment);
        paint(list);
        state.PauseTiming();
        spinUntil([&] { return answered == before + 2; });
        answerMs += double(building.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["answerMs"] = answerMs / double(state.iterations());
    state.counters["onWindowThread"] = secrets.onWindowThread;
}
BENCHMARK(accountsList)->Unit(benchmark::kMillisecond)->Iterations(20);

void aiEngineSection(benchmark::State& state)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue("aiEngine", "api");
    settings.setValue("aiAPIBase", "http://localhost:11434/v1");
    SlowSecrets slow(std::chrono::seconds(1));
    ThreadNoting secrets(slow);
    TokenStore tokens(secrets);
    SettingsEnvironment environment;
    environment.ai.settings = &settings;
    environment.ai.tokens = &tokens;
    environment.installedTools = []() -> QCoro::Task<QHash<QString, QString>> { co_return {}; };
    double answerMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        slow.memory.store(TokenStore::service(), APIConfig::keyAccount, "sk-stored", nullptr);
        state.ResumeTiming();
        QElapsedTimer building;
        building.start();
        AIEngineSection section(settings, environment);
        section.keyField()->setText(QStringLiteral("sk-new"));
        Q_EMIT section.keyField()->returnPressed();
        paint(section);
        state.PauseTiming();
        spinUntil([&] {
            return section.keyField()->text().isEmpty()
                && section.keyField()->placeholderText().contains(QStringLiteral("저장된 키"));
        });
        answerMs += double(building.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
    }
    state.counters["answerMs"] = answerMs / double(state.iterations());
    state.counters["onWindowThread"] = secrets.onWindowThread;
}
BENCHMARK(aiEngineSection)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useOffscreenHome(home);
    return runBenchmarks<QApplication>(argc, argv);
}
