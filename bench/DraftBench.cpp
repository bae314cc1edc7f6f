#include "core/DailyDraft.h"
#include "core/Sessionizer.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <benchmark/benchmark.h>

// The sessionizer and the draft builder on generated days (fixed seed): a realistic day, a heavy
// day with a title change every five seconds, and a scaling series at that density over more days.
namespace {

using Kind = ActivityEvent::Kind;

const QDateTime kStart(QDate(2026, 3, 9), QTime(8, 0), QTimeZone::utc());

const QStringList kApps { "com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap",
    "org.gnome.Terminal", "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc" };
const QStringList kProjects { "billing-api", "web", "ops", "design" };

// n work events of `step` seconds each from 08:00, with `idles` idle stretches of two minutes,
// a meeting per 300 events, a commit per 40, a note per 200 and an agent event per 25.
QList<ActivityEvent> day(int n, double step, int idles)
{
    QRandomGenerator random(42);
    QList<ActivityEvent> events;
    const qint64 stepMs = qint64(step * 1000);
    for (int i = 0; i < n; ++i) {
        const auto start = kStart.addMSecs(i * stepMs);
        const auto& app = kApps[random.bounded(kApps.size())];
        std::optional<QString> project;
        if (random.bounded(3) == 0)
            project = kProjects[random.bounded(kProjects.size())];
        events.append({ start, start.addMSecs(stepMs), Kind::window, app, app.section('.', -1),
            QStringLiteral("문서 %1 - %2").arg(random.bounded(50)).arg(app.section('.', -1)), project, std::nullopt });
    }
    const qint64 spanMs = n * stepMs;
    for (int i = 0; i < idles; ++i) {
        const auto start = kStart.addMSecs(spanMs * (i + 1) / (idles + 1));
        events.append({ start, start.addSecs(120), Kind::idle, {}, {}, {}, {}, {} });
    }
    for (int i = 0; i < n / 300; ++i) {
        const auto start = kStart.addMSecs(spanMs * (2 * i + 1) / (2 * (n / 300)));
        events.append({ start, start.addSecs(1800), Kind::calendar, {}, {}, QStringLiteral("회의 %1").arg(i), {}, {} });
    }
    const auto moment = [&](Kind kind, int i, int every, const QString& title, std::optional<QString> app) {
        const auto when = kStart.addMSecs(i * every * stepMs + random.bounded(int(stepMs)));
        events.append({ when, when, kind, {}, app, title, kProjects[random.bounded(kProjects.size())], {} });
    };
    for (int i = 0; i < n / 40; ++i)
        moment(Kind::commit, i, 40, QStringLiteral("커밋 %1").arg(i), {});
    for (int i = 0; i < n / 200; ++i)
        moment(Kind::note, i, 200, QStringLiteral("메모 %1").arg(i), {});
    for (int i = 0; i < n / 25; ++i)
        moment(Kind::agent, i, 25, QStringLiteral("PostToolUse"), QStringLiteral("claude"));
    // The store hands events over by start; shuffle a little so the sorting is exercised too.
    for (int i = 0; i + 1 < events.size(); i += 7)
        events.swapItemsAt(i, i + 1);
    return events;
}

void sessionizeAndDraft(benchmark::State& state, const QList<ActivityEvent>& events)
{
    for (auto _ : state) {
        auto blocks = Sessionizer::blocks(events);
        auto items = DailyDraft::items(events);
        benchmark::DoNotOptimize(blocks);
        benchmark::DoNotOptimize(items);
    }
    state.counters["events"] = events.size();
}

void realisticDay(benchmark::State& state)
{
    // ~1,500 events: a change of window every 20 s over eight hours, 30 idle stretches.
    sessionizeAndDraft(state, day(1440, 20, 30));
}
BENCHMARK(realisticDay)->Unit(benchmark::kMillisecond);

void heavyDay(benchmark::State& state)
{
    // A title change every five seconds over eight hours: 5,760 events, 200 idle stretches.
    sessionizeAndDraft(state, day(5760, 5, 200));
}
BENCHMARK(heavyDay)->Unit(benchmark::kMillisecond);

void sessionizerOnly(benchmark::State& state)
{
    const auto events = day(5760, 5, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(Sessionizer::blocks(events));
}
BENCHMARK(sessionizerOnly)->Unit(benchmark::kMillisecond);

void scaling(benchmark::State& state)
{
    // n events at the heavy day's density (a title change every five seconds, an idle stretch per
    // 30 events, a meeting per 300): more events cover more days, so the overlaps per event stay
    // the same and the series measures growth alone. The fitted slope is the cost per event.
    const int n = int(state.range(0));
    const auto events = day(n, 5, n / 30);
    for (auto _ : state) {
        auto items = DailyDraft::items(events);
        benchmark::DoNotOptimize(items);
    }
    state.SetComplexityN(state.range(0));
    state.counters["days"] = n * 5 / 86400.0;
}
BENCHMARK(scaling)
    ->RangeMultiplier(2)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
