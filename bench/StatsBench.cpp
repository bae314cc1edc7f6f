#include "BenchMain.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/EventStore.h"
#include "core/JournalChanges.h"
#include "core/JournalReader.h"
#include "shell/PageFactories.h"
#include "stats/StatsKeep.h"
#include "stats/StatsView.h"
#include "stats/UsageStats.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <ctime>

// The statistics on a file database (as the application uses it). The page figures (weekPage,
// dailyPage) are the page built, loaded and painted over a capture controller that serves today
// from memory, as the program does, with the event loop turning while the past days are read on
// workers. What they leave out: the window. They run on Qt's offscreen platform, without X; the
// page is laid out at the window's detail size and rendered into a pixmap, so the click's delivery,
// the window's backing store and its hand-over to the X server are not in them. The figure of the
// real click in the real window is bench/page-click's. The figures below them take the
// computation apart: store reads and UsageStats::make without any page. Heavy days of 5,760 events (one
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

// Seven day reads from the store and the statistics, without the page (no widgets, no painting,
// today read from the store): the computation's share of weekPage.
void heavyWeekWithoutPage(benchmark::State& state)
{
    Fixture fixture(7);
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture.load());
}
BENCHMARK(heavyWeekWithoutPage)->Unit(benchmark::kMillisecond);

// Six heavy past days in the store and a heavy today (5,500 events, 22:55 on Sunday) that the
// capture controller reads into memory when it starts, as the program does at start.
struct PageFixture {
    QTemporaryDir folder;
    QSettings settings { folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QDateTime now;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<JournalReader> journal; // what the pages read the journal through

    PageFixture()
    {
        QRandomGenerator random(11);
        auto store = EventStore::open(folder.filePath(QStringLiteral("bench.sqlite")));
        for (int d = 0; d < 6; ++d)
            store.append(heavyDay(kFirstDay.addDays(d), random));
        const QDate today = kFirstDay.addDays(6);
        store.append(heavyDay(today, random).mid(0, 5500));
        now = today.startOfDay(QTimeZone::systemTimeZone()).addSecs(5500 * 15).toUTC();
        auto environment = CaptureEnvironment::neverStarted(&settings, folder.path());
        environment.clock = [this] { return now; };
        capture = std::make_unique<Capture>(std::move(store), environment);
        journal = captureJournal(*capture);
    }
};

// Paints a page as the window does when it is shown: laid out at the main window's detail size
// and drawn into a pixmap.
void paint(QWidget& page)
{
    page.resize(960 - 211, 700);
    page.ensurePolished();
    QPixmap pixmap(page.size());
    page.render(&pixmap);
    benchmark::DoNotOptimize(pixmap);
}

// A new page of this week, built, loaded and painted, as every arrival on the page builds one. Arg
// 0: nothing kept, as the first showing after the start (the seven days read and worked out). Arg
// 1: the closed days kept from the showing before (the capture controller keeps them for every
// page), today worked out again as the clock moved on by a minute.
void weekPage(benchmark::State& state)
{
    PageFixture fixture;
    const bool kept = state.range(0) == 1;
    fixture.settings.setValue(QStringLiteral("statsPeriod"), QStringLiteral("thisWeek"));
    JournalChanges* changes = &fixture.journal->store()->changes();
    for (auto _ : state) {
        state.PauseTiming();
        fixture.now = fixture.now.addSecs(60);
        if (!kept)
            delete &StatsKeep::of(*fixture.capture, changes);
        state.ResumeTiming();
        auto page = std::make_unique<StatsView>(
            fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        page->load();
        if (!page->stats()) {
            QEventLoop loop;
            QObject::connect(page.get(), &StatsView::loaded, &loop, &QEventLoop::quit);
            loop.exec();
        }
        paint(*page);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.SetLabel(kept ? "a new page, closed days kept" : "a new page, nothing kept");
}
BENCHMARK(weekPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The daily page the week page is held against: built over the same controller and painted.
void dailyPage(benchmark::State& state)
{
    PageFixture fixture;
    const PageFactories factories = PageFactories::standard();
    for (auto _ : state) {
        std::unique_ptr<QWidget> page(factories.daily(*fixture.capture, *fixture.journal, fixture.now));
        paint(*page);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(dailyPage)->Unit(benchmark::kMillisecond);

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv);
}
