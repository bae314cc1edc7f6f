#include "core/EventStore.h"
#include "stats/UsageStats.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <ctime>

// The statistics page's load on a file database (as the application uses it): one store read per
// day of the period and one UsageStats::make over the lists. Heavy days of 5,760 events (one
// every 15 seconds, all day) switch between seven applications and four projects, with commits,
// task events and agent activity, from a fixed seed.
namespace {

using Kind = ActivityEvent::Kind;

const QDate kFirstDay(2026, 2, 2); // a Monday

const QStringList kApps { "com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap",
    "org.gnome.Terminal", "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc" };
const QStringList kNames { "Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc" };
const QStringList kProjects { "billing-api", "web", "ops", "design" };

QList<ActivityEvent> heavyDay(const QDate& date, QRandomGenerator& random)
{
    QList<ActivityEvent> events;
    const QDateTime start = date.startOfDay(QTimeZone::systemTimeZone()).toUTC();
    int app = 0;
    for (int i = 0; i < 5760; ++i) {
        const auto at = start.addSecs(i * 15);
        if (random.bounded(6) == 0)
            app = int(random.bounded(kApps.size()));
        std::optional<QString> project;
        if (app == 0 || app == 3)
            project = kProjects[random.bounded(kProjects.size())];
        Kind kind = Kind::window;
        std::optional<QString> external;
        if (i % 97 == 0) {
            kind = Kind::commit;
            external = QStringLiteral("%1-%2").arg(date.toString(Qt::ISODate)).arg(i);
        } else if (i % 131 == 0) {
            kind = Kind::task;
            external = QStringLiteral("JIRA-%1").arg(random.bounded(50));
        } else if (i % 53 == 0) {
            kind = Kind::agent;
        }
        const auto end = (kind == Kind::window) ? at.addSecs(15) : at;
        events.append({ at, end, kind, kApps[app], kNames[app],
            QStringLiteral("%1 — 창 %2").arg(kNames[app]).arg(random.bounded(40)), project, external });
    }
    return events;
}

struct Fixture {
    QTemporaryDir folder;
    EventStore store = EventStore::open(folder.filePath(QStringLiteral("bench.sqlite")));
    QList<QDateTime> days;

    explicit Fixture(int count)
    {
        QRandomGenerator random(11);
        for (int d = 0; d < count; ++d) {
            const QDate date = kFirstDay.addDays(d);
            store.append(heavyDay(date, random));
            days.append(date.startOfDay(QTimeZone::systemTimeZone()).toUTC());
        }
    }

    UsageStats load() const
    {
        QList<QList<ActivityEvent>> lists;
        for (const auto& day : days)
            lists.append(store.events(day));
        return UsageStats::make(lists);
    }
};

// The week page's whole load: seven day reads and the statistics.
void heavyWeek(benchmark::State& state)
{
    Fixture fixture(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.load());
}
BENCHMARK(heavyWeek)->Unit(benchmark::kMillisecond);

// The statistics alone over a week already read.
void heavyWeekStatsOnly(benchmark::State& state)
{
    Fixture fixture(7);
    QList<QList<ActivityEvent>> lists;
    for (const auto& day : fixture.days)
        lists.append(fixture.store.events(day));
    for (auto _ : state)
        benchmark::DoNotOptimize(UsageStats::make(lists));
}
BENCHMARK(heavyWeekStatsOnly)->Unit(benchmark::kMillisecond);

// Reads and statistics over 1 to 30 heavy days: the time should grow in step with the days.
void heavyDays(benchmark::State& state)
{
    Fixture fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.load());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(heavyDays)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Arg(30)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char** argv)
{
    // Day boundaries in a fixed zone, whatever the machine's.
    qputenv("TZ", "Asia/Seoul");
    tzset();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
