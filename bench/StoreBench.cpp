#include "BenchMain.h"
#include "core/EventStore.h"
#include "core/RetentionPurge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

// Figures for the per-tick write, a batch write, a heavy day's read and a month's export, on a
// file database (as the application uses it) filled with generated data from a fixed seed.
namespace {

const QDateTime kDay(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::utc());

QList<ActivityEvent> heavyDay(const QDate& date, QRandomGenerator& random)
{
    // One window event per five seconds, all day: 17,280 ticks, of which a third become events.
    QList<ActivityEvent> events;
    const QDateTime start(date, QTime(0, 0), QTimeZone::utc());
    for (int i = 0; i < 5760; ++i) {
        const auto at = start.addSecs(i * 15);
        events.append({ at, at.addSecs(15), ActivityEvent::Kind::window, QStringLiteral("com.microsoft.VSCode"),
            QStringLiteral("Code"), QStringLiteral("EventStore.cpp — tallyday %1").arg(random.bounded(40)),
            QStringLiteral("tallyday"), std::nullopt });
    }
    return events;
}

struct Fixture {
    QTemporaryDir folder;
    EventStore store = EventStore::open(folder.filePath(QStringLiteral("bench.sqlite")));
};

void appendOne(benchmark::State& state)
{
    Fixture fixture;
    auto at = kDay;
    for (auto _ : state) {
        at = at.addSecs(5);
        fixture.store.append({ { at, at, ActivityEvent::Kind::window, QStringLiteral("org.mozilla.firefox"),
            QStringLiteral("Firefox"), QStringLiteral("제목"), std::nullopt, std::nullopt } });
    }
}
BENCHMARK(appendOne)->Unit(benchmark::kMicrosecond);

void appendBatch(benchmark::State& state)
{
    Fixture fixture;
    QRandomGenerator random(7);
    const auto day = heavyDay(kDay.date(), random).mid(0, 100);
    for (auto _ : state)
        fixture.store.append(day);
}
BENCHMARK(appendBatch)->Unit(benchmark::kMicrosecond);

void readHeavyDay(benchmark::State& state)
{
    Fixture fixture;
    QRandomGenerator random(7);
    fixture.store.append(heavyDay(kDay.date(), random));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.store.events(kDay.addSecs(3600), QTimeZone::utc()));
}
BENCHMARK(readHeavyDay)->Unit(benchmark::kMillisecond);

// A 30-day store of heavy days, as the retention leaves it.
struct MonthFixture : Fixture {
    MonthFixture()
    {
        QRandomGenerator random(7);
        for (int d = 0; d < 30; ++d)
            store.append(heavyDay(kDay.date().addDays(d), random));
    }
};

// One heavy day read out of a month of them (the statistics' and the draft's read).
void readHeavyDayOfMonth(benchmark::State& state)
{
    MonthFixture fixture;
    const QDateTime middle = kDay.addDays(15).addSecs(3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.store.events(middle, QTimeZone::utc()));
}
BENCHMARK(readHeavyDayOfMonth)->Unit(benchmark::kMillisecond);

// The purge at a day change when nothing is old enough yet: the cost of finding that out. This is
// not the purge the program pays for once a month is kept; purgeOldestDayOfMonth is.
void purgeNothingOfMonth(benchmark::State& state)
{
    MonthFixture fixture;
    for (auto _ : state)
        fixture.store.purge(kDay);
}
BENCHMARK(purgeNothingOfMonth)->Unit(benchmark::kMillisecond);

// The purge at a day change once the retention is reached: the program's own call
// (purgeIfPlausible, which first asks for the newest event) dropping the oldest heavy day (5,759
// events deleted) of a 30-day store. The day is written back between iterations, untimed, so
// every iteration deletes one whole day from a full month.
void purgeOldestDayOfMonth(benchmark::State& state)
{
    MonthFixture fixture;
    QRandomGenerator random(7);
    const QList<ActivityEvent> oldest = heavyDay(kDay.date(), random);
    const QDateTime cutOff = kDay.addDays(1);
    qint64 deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int before = fixture.store.count(ActivityEvent::Kind::window, kDay, cutOff);
        state.ResumeTiming();
        const bool purged = fixture.store.purgeIfPlausible(cutOff);
        state.PauseTiming();
        if (!purged)
            state.SkipWithError("the purge was refused");
        deleted += before - fixture.store.count(ActivityEvent::Kind::window, kDay, cutOff);
        fixture.store.append(oldest);
        state.ResumeTiming();
    }
    state.counters["deletedPerPurge"] = benchmark::Counter(double(deleted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(purgeOldestDayOfMonth)->Unit(benchmark::kMillisecond)->Iterations(20);

// The day-change purge as the program runs it, at a million rows: a month of 33,334 events a day.
// At midnight the tick calls RetentionPurge::purgeInBackground, which deletes the oldest day on a worker
// over a connection of its own while the calling thread's event loop turns; the deletion is
// announced on the store's own connection. Timed: from the call to the announcement.
// `longestStallMs` is the longest the calling thread's event loop stood still meanwhile (a 1 ms
// timer notes its gaps), which is what the window would freeze for. Argument 0 runs the same
// deletion on the calling thread (RetentionPurge::purge), as the tick did before, for comparison.
void purgeInBackgroundAtMillionRows(benchmark::State& state)
{
    Fixture fixture;
    const auto denseDay = [](const QDate& date) {
        QList<ActivityEvent> events;
        const QDateTime start(date, QTime(0, 0), QTimeZone::utc());
        for (int i = 0; i < 33334; ++i)
            events.append({ start.addMSecs(qint64(i) * 2592), start.addMSecs(qint64(i + 1) * 2592),
                ActivityEvent::Kind::window, QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
                QStringLiteral("EventStore.cpp — tallyday %1").arg(i % 40), QStringLiteral("tallyday"), std::nullopt });
        return events;
    };
    for (int d = 0; d < 30; ++d)
        fixture.store.append(denseDay(kDay.date().addDays(d)));
    qint64 longest = 0;
    for (auto _ : state) {
        QEventLoop loop;
        StallWatch watch;
        QObject::connect(&fixture.store.changes(), &JournalChanges::eventsChanged, &loop, &QEventLoop::quit);
        watch.start();
        // Thirty days after the end of the oldest day: exactly that day is past the retention.
        if (state.range(0)) {
            RetentionPurge::purgeInBackground(fixture.store, kDay.addDays(31).addSecs(-1));
            loop.exec();
        } else {
            RetentionPurge::purge(fixture.store, kDay.addDays(31).addSecs(-1));
        }
        longest = std::max(longest, watch.longest());
        state.PauseTiming();
        fixture.store.append(denseDay(kDay.date()));
        state.ResumeTiming();
    }
    state.counters["longestStallMs"] = double(longest);
}
BENCHMARK(purgeInBackgroundAtMillionRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void exportMonth(benchmark::State& state)
{
    Fixture fixture;
    QRandomGenerator random(7);
    for (int d = 0; d < 30; ++d)
        fixture.store.append(heavyDay(kDay.date().addDays(d), random));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.store.exportJSON());
}
BENCHMARK(exportMonth)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
