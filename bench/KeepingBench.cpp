#include "BenchMain.h"
#include "FakeCaptureEnvironment.h"
#include "ForeignLock.h"
#include "capture/Capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

// The keeping of the stretch in front on a journal of a million rows (30 days of one row every
// 2.6 s, none with an external id), through the capture controller as the program runs it:
// - keepOpenAtMillionRows: the minute's keepOpenStretches with a window in front, on the window's
//   thread (the statement that replaces the kept row looks the stretch up by its start);
// - takeInAfterACrashAtMillionRows: a start after a crash while another program held the
//   journal, with 200 switches kept aside: from start() to the announcement that they are stored,
//   the event loop turning; `longestStallMs` is the longest the window's thread stood still
//   meanwhile (a 1 ms timer notes its gaps).
// Run: QT_QPA_PLATFORM=offscreen build/bench/tallyday_bench_keeping
namespace {

const QDateTime kNow(QDate(2026, 3, 31), QTime(10, 0), QTimeZone::utc());

FrontWindowSample sample(int i)
{
    return { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
        QStringLiteral("파일 %1.cpp — tallyday").arg(i % 2), 1, false };
}

struct Journal {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
    QSettings settings { folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QDateTime now = kNow;

    Journal()
    {
        EventStore store = EventStore::open(path);
        const QDateTime first = kNow.addDays(-30);
        for (int d = 0; d < 30; ++d) {
            QList<ActivityEvent> events;
            const QDateTime start = first.addDays(d);
            for (int i = 0; i < 33334; ++i)
                events.append({ start.addMSecs(qint64(i) * 2592), start.addMSecs(qint64(i + 1) * 2592),
                    ActivityEvent::Kind::window, QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
                    QStringLiteral("EventStore.cpp — tallyday %1").arg(i % 40), QStringLiteral("tallyday"),
                    std::nullopt });
            store.append(events);
        }
        store.db().close();
    }

    std::unique_ptr<Capture> capture(std::shared_ptr<FakeFrontWindow>& front)
    {
        CaptureEnvironment environment = fakeCaptureEnvironment([this] { return now; }, &settings, folder.path());
        front = std::make_shared<FakeFrontWindow>();
        environment.front = front;
        environment.keptFolders = { folder.filePath(QStringLiteral("run")) };
        auto capture = std::make_unique<Capture>(EventStore::open(path), environment);
        capture->updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 1440 };
        });
        return capture;
    }
};

Journal& journal()
{
    static Journal journal;
    return journal;
}

void keepOpenAtMillionRows(benchmark::State& state)
{
    Journal& j = journal();
    std::shared_ptr<FakeFrontWindow> front;
    auto capture = j.capture(front);
    capture->start();
    front->front = sample(0);
    capture->tick();
    for (auto _ : state) {
        state.PauseTiming();
        j.now = j.now.addSecs(5);
        capture->tick();
        state.ResumeTiming();
        capture->keepOpenStretches();
    }
    capture->stop();
}
BENCHMARK(keepOpenAtMillionRows)->Unit(benchmark::kMillisecond)->Iterations(50);

void takeInAfterACrashAtMillionRows(benchmark::State& state)
{
    Journal& j = journal();
    qint64 longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::shared_ptr<FakeFrontWindow> front;
            auto crashed = j.capture(front);
            crashed->start();
            ForeignLock lock(j.path);
            for (int i = 0; i <= 200; ++i) {
                j.now = j.now.addSecs(5);
                front->front = sample(i);
                crashed->tick();
            }
            crashed->keepOpenStretches(); // what waits is kept aside, as every minute
        } // killed: no quit
        std::shared_ptr<FakeFrontWindow> front;
        auto capture = j.capture(front);
        QEventLoop loop;
        StallWatch watch;
        QObject::connect(&capture->store()->changes(), &JournalChanges::eventsChanged, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        watch.start();
        capture->start();
        loop.exec();
        longest = std::max(longest, watch.longest());
        state.PauseTiming();
        capture->stop();
        capture.reset();
        state.ResumeTiming();
    }
    state.counters["longestStallMs"] = double(longest);
}
BENCHMARK(takeInAfterACrashAtMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
