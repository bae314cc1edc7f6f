#include "PlatformFakes.h"
#include "capture/Capture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The cost of one capture tick: with fake desktop layers (the controller's own work: recorder,
// status, inbox check, store write when a window changes) and, when an X server is reachable, with
// the real front-window and idle layers. For a repeatable figure run it under
// `valgrind --tool=callgrind` and divide the instructions by the iterations.
namespace {

struct Fixture {
    QTemporaryDir folder;
    QSettings settings { folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone::systemTimeZone()).toUTC();
    std::unique_ptr<Capture> capture;

    explicit Fixture(bool realDesktop)
    {
        CaptureEnvironment environment;
        environment.clock = [this] { return now; };
        environment.settings = &settings;
        environment.accounts = QList<CaptureAccountSource> {};
        environment.dataFolder = folder.path();
        environment.watchFiles = false;
        environment.readsGit = false;
        environment.readsCalendar = false;
        environment.session = std::make_shared<FakeSessionEvents>();
        if (!realDesktop) {
            auto front = std::make_shared<FakeFrontWindow>();
            front->front = FrontWindowSample { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
                QStringLiteral("main.cpp — tallyday"), 1, false };
            environment.front = front;
            environment.idle = std::make_shared<FakeIdleMonitor>();
        }
        capture
            = std::make_unique<Capture>(EventStore::open(folder.filePath(QStringLiteral("bench.sqlite"))), environment);
        capture->updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 1440 };
        });
    }
};

void tickWithFakes(benchmark::State& state)
{
    Fixture fixture(false);
    for (auto _ : state) {
        fixture.now = fixture.now.addSecs(5);
        fixture.capture->tick();
    }
}
BENCHMARK(tickWithFakes)->Unit(benchmark::kMicrosecond);

void tickOnX11(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X server");
        return;
    }
    Fixture fixture(true);
    for (auto _ : state) {
        fixture.now = fixture.now.addSecs(5);
        fixture.capture->tick();
    }
}
BENCHMARK(tickOnX11)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
