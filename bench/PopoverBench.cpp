#include "BenchMain.h"
#include "PlatformFakes.h"
#include "capture/Capture.h"
#include "screens/DailyLogEditor.h"
#include "screens/MenuDraft.h"
#include "shell/MenuView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

// The tray popover coming on screen on a day of many meetings (a calendar of thousands, or one
// meeting of every minute): `cameOnScreen` as the tray calls it, the show, and the event loop
// turned until the popover is laid out and painted. The figure is the window thread's time from
// the click to a popover that answers; `rows` counts the block rows built.
// Run: QT_QPA_PLATFORM=offscreen build/bench/tallyday_bench_popover
namespace {

// A controller over `store` at `now` whose calendar holds `count` half-hour meetings of the day
// between 08:00 and 18:00, read in already.
std::unique_ptr<Capture> captureWithMeetings(
    EventStore store, QSettings& settings, const QString& folder, const QDateTime& now, int count)
{
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(&settings, folder);
    environment.clock = [now] { return now; };
    environment.front = std::make_shared<FakeFrontWindow>();
    environment.idle = std::make_shared<FakeIdleMonitor>();
    environment.session = std::make_shared<FakeSessionEvents>();
    auto capture = std::make_unique<Capture>(std::move(store), environment);
    const QDateTime day = QDateTime(now.toLocalTime().date(), QTime(0, 0), QTimeZone::systemTimeZone()).toUTC();
    QList<ActivityEvent> meetings;
    for (int i = 0; i < count; ++i) {
        ActivityEvent meeting;
        meeting.kind = ActivityEvent::Kind::calendar;
        meeting.start = day.addSecs(8 * 3600 + qint64(i) * 36000 / count);
        meeting.end = meeting.start.addSecs(1800);
        meeting.title = QStringLiteral("회의 %1").arg(i);
        meeting.externalID = QStringLiteral("cal:%1").arg(i);
        meetings.append(meeting);
    }
    capture->calendarSource().fixed = meetings;
    capture->tick();
    while (capture->meetings().size() != count)
        QCoreApplication::processEvents();
    return capture;
}

void popoverWithMeetings(benchmark::State& state)
{
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QDateTime day = QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::systemTimeZone()).toUTC();
    const QDateTime now = day.addSecs(17 * 3600);
    const auto capture = captureWithMeetings(EventStore::inMemory(), settings, folder.path(), now, int(state.range(0)));
    qsizetype rows = 0;
    for (auto _ : state) {
        MenuView view(capture.get(), {}, nullptr, [now] { return now; });
        QElapsedTimer timer;
        timer.start();
        view.cameOnScreen();
        view.show();
        // A large day's blocks come from a worker: timed until they are shown.
        while (view.blockRows().isEmpty() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        view.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        rows = view.blockRows().size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(popoverWithMeetings)
    ->ArgName("meetings")
    ->Arg(100)
    ->Arg(1440)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The popover's first opening in the evening (20:00, when it holds the evening editor of today's
// log) on a heavy journal: a file of a million rows, 27,700 of them today (one every 2.6 s from
// midnight), with `meetings` meetings in the calendar, the real pages.
// Timed from `cameOnScreen` until the editor has read and drafted the day, the blocks are shown
// and the popover is laid out and painted, the event loop turning; `longestStallMs` is the longest the window's thread
// stood still meanwhile (a 1 ms timer notes its gaps), which is what a click would wait for.
void eveningPopoverOnAHeavyJournal(benchmark::State& state)
{
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("onboarded"), true);
    const QDateTime day = QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::systemTimeZone()).toUTC();
    const QDateTime now = day.addSecs(20 * 3600);
    const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
    {
        EventStore store = EventStore::open(path);
        for (int d = -29; d <= 0; ++d) {
            QList<ActivityEvent> events;
            const QDateTime start = day.addDays(d);
            for (int i = 0; i < 33334; ++i) {
                const QDateTime at = start.addMSecs(qint64(i) * 2592);
                if (at.addMSecs(2592) > now)
                    break;
                events.append(
                    { at, at.addMSecs(2592), ActivityEvent::Kind::window, QStringLiteral("com.microsoft.VSCode"),
                        QStringLiteral("Code"), QStringLiteral("EventStore.cpp — tallyday %1").arg(i % 40),
                        QStringLiteral("tallyday"), std::nullopt });
            }
            store.append(events);
        }
    }
    const auto capture = captureWithMeetings(EventStore::open(path), settings, folder.path(), now, int(state.range(0)));
    qint64 longest = 0;
    qsizetype today = 0;
    for (auto _ : state) {
        MenuView view(capture.get(), {}, nullptr, [now] { return now; });
        QElapsedTimer timer;
        StallWatch watch;
        timer.start();
        watch.start();
        view.cameOnScreen();
        view.show();
        auto* draft = view.findChild<MenuDraft*>();
        while (!draft || draft->editor()->loading() || draft->editor()->log().items.isEmpty()
            || view.blockRows().isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            draft = view.findChild<MenuDraft*>();
            if (timer.elapsed() > 120000)
                break;
        }
        QCoreApplication::processEvents();
        view.repaint();
        longest = std::max(longest, watch.longest());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        today = capture->todayEvents().size();
    }
    state.counters["longestStallMs"] = double(longest);
    state.counters["todayRows"] = double(today);
}
BENCHMARK(eveningPopoverOnAHeavyJournal)
    ->ArgName("meetings")
    ->Arg(0)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
