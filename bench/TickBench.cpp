#include "BenchMain.h"
#include "PlatformFakes.h"
#include "capture/AgentHook.h"
#include "capture/Capture.h"
#include "shell/MainView.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The cost of one capture tick: with fake desktop layers (the controller's own work: recorder,
// status, inbox check, store write when a window changes) and, when an X server is reachable, with
// the real front-window and idle layers. The heavy-day figures store one event per tick over a day
// that already holds about 5,300 events, with no main window, the main window on screen, and the
// main window opened once and closed again. The window is built with the program's own pages (the
// daily page on screen follows every stored event), and each tick is followed by a turn of the
// event loop, so that what the tick sets off (queued reloads, layouts, paints of a shown window)
// is counted with it. For a repeatable figure run it under
// `valgrind --tool=callgrind` and divide the instructions by the iterations.
namespace {

const QStringList kApps { "com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap",
    "org.gnome.Terminal", "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc" };
const QStringList kNames { "Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc" };

// From 08:00 to the fixture's 18:00, a window event every 6.8 seconds: 5,294 events.
QList<ActivityEvent> heavyDay(const QDateTime& now)
{
    QRandomGenerator random(5);
    QList<ActivityEvent> events;
    const QDateTime from = now.addSecs(-10 * 3600);
    for (qint64 at = 0; at + 6800 <= 10 * 3600 * 1000; at += 6800) {
        const int app = int(random.bounded(kApps.size()));
        events.append(
            { from.addMSecs(at), from.addMSecs(at + 6800), ActivityEvent::Kind::window, kApps[app], kNames[app],
                QStringLiteral("%1 — 문서 %2").arg(kNames[app]).arg(random.bounded(40)), std::nullopt, std::nullopt });
    }
    return events;
}

struct Fixture {
    QTemporaryDir folder;
    QSettings settings { folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QDateTime now;
    std::shared_ptr<FakeFrontWindow> fakeFront;
    std::unique_ptr<Capture> capture;

    Fixture(bool realDesktop, bool heavy)
        : now(QDateTime(QDate(2026, 3, 9), QTime(heavy ? 18 : 10, 0), QTimeZone::systemTimeZone()).toUTC())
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
            fakeFront = std::make_shared<FakeFrontWindow>();
            fakeFront->front = FrontWindowSample { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"),
                QStringLiteral("main.cpp — tallyday"), 1, false };
            environment.front = fakeFront;
            environment.idle = std::make_shared<FakeIdleMonitor>();
        }
        auto store = EventStore::open(folder.filePath(QStringLiteral("bench.sqlite")));
        if (heavy)
            store.append(heavyDay(now));
        capture = std::make_unique<Capture>(std::move(store), environment);
        capture->updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 1440 };
        });
    }

    // Five seconds on, with another window title in front: the tick closes and stores one event.
    void switchWindowAndTick(int i)
    {
        now = now.addSecs(5);
        fakeFront->front->title
            = i % 2 ? QStringLiteral("main.cpp — tallyday") : QStringLiteral("Capture.cpp — tallyday");
        capture->tick();
    }
};

void tickWithFakes(benchmark::State& state)
{
    Fixture fixture(false, false);
    for (auto _ : state) {
        fixture.now = fixture.now.addSecs(5);
        fixture.capture->tick();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(tickWithFakes)->Unit(benchmark::kMicrosecond);

// A tick while a coding agent's hook holds the inbox's lock to append a line, the inbox full of
// lines waiting: the tick leaves the inbox for a later one rather than wait for the hook, so it
// costs what tickWithFakes does. "inboxLeft" is 1 when the inbox was still there after the run.
void tickWhileAHookAppends(benchmark::State& state)
{
    Fixture fixture(false, false);
    const AgentInbox inbox(fixture.folder.path());
    QFile lines(inbox.inboxPath());
    if (!lines.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write the inbox");
        return;
    }
    lines.write(R"({"agent":"claude","event":"Stop","at":"2026-03-09T01:00:00Z"})"
                "\n");
    lines.close();
    const int lock = ::open(QFile::encodeName(fixture.folder.filePath(QLatin1String(AgentHook::lockName))).constData(),
        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        state.SkipWithError("cannot hold the inbox's lock");
        return;
    }
    for (auto _ : state) {
        fixture.now = fixture.now.addSecs(5);
        fixture.capture->tick();
        QCoreApplication::processEvents();
    }
    state.counters["inboxLeft"] = QFile::exists(inbox.inboxPath()) ? 1 : 0;
    ::flock(lock, LOCK_UN);
    ::close(lock);
}
BENCHMARK(tickWhileAHookAppends)->Unit(benchmark::kMicrosecond);

// A tick that closes a stretch while another program holds the journal's lock (as `sqlite3` with
// BEGIN EXCLUSIVE does): the stretch waits in memory, and the window's connection waits for no lock,
// so a tick costs about what tickWithFakes does rather than SQLite's five seconds of waiting. The
// tests once asserted it under two seconds. "todayEvents" counts the stretches kept meanwhile.
void tickWhileTheJournalIsLocked(benchmark::State& state)
{
    Fixture fixture(false, false);
    const QString holder = QStringLiteral("bench-holder");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(fixture.folder.filePath(QStringLiteral("bench.sqlite")));
        if (!other.open() || !QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
            state.SkipWithError("cannot hold the journal's lock");
            return;
        }
        int i = 0;
        for (auto _ : state) {
            fixture.switchWindowAndTick(++i);
            QCoreApplication::processEvents();
        }
        state.counters["todayEvents"] = double(fixture.capture->todayEvents().size());
        QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase(holder);
}
BENCHMARK(tickWhileTheJournalIsLocked)->Unit(benchmark::kMicrosecond);

enum class MainWindow { none, shown, closed, settingsClosed };

// A tick that stores one event over a heavy day; state.range(0) is the MainWindow case.
void heavyDayStoringTick(benchmark::State& state)
{
    Fixture fixture(false, true);
    const auto window = MainWindow(state.range(0));
    std::unique_ptr<MainView> view;
    if (window != MainWindow::none) {
        view = std::make_unique<MainView>(fixture.capture.get(), nullptr, nullptr,
            window == MainWindow::settingsClosed ? Screen::settings : Screen::daily, PageFactories::standard(),
            [&fixture] { return fixture.now; });
        view->show();
        QCoreApplication::processEvents();
        if (window != MainWindow::shown)
            view->hide();
    }
    int i = 0;
    for (auto _ : state) {
        fixture.switchWindowAndTick(i++);
        QCoreApplication::processEvents();
    }
    state.counters["eventsToday"] = double(fixture.capture->todayEvents().size());
    state.SetLabel(window == MainWindow::none ? "no main window"
            : window == MainWindow::shown     ? "main window shown"
            : window == MainWindow::closed    ? "main window opened and closed"
                                              : "main window closed on the settings page");
}
BENCHMARK(heavyDayStoringTick)
    ->Arg(int(MainWindow::none))
    ->Arg(int(MainWindow::shown))
    ->Arg(int(MainWindow::closed))
    ->Arg(int(MainWindow::settingsClosed))
    ->Iterations(2000) // 18:00 to 20:47: the whole run stays on the heavy day
    ->Unit(benchmark::kMicrosecond);

// A tick on the real X11 layers with nothing changed: run it on a desktop with a window manager
// and another program's window in front (for example an xmessage activated with xdotool).
void tickOnX11(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X server");
        return;
    }
    Fixture fixture(true, false);
    for (auto _ : state) {
        fixture.now = fixture.now.addSecs(5);
        fixture.capture->tick();
    }
}
BENCHMARK(tickOnX11)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
