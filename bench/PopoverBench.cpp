#include "BenchMain.h"
#include "PlatformFakes.h"
#include "capture/Capture.h"
#include "shell/MenuView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// The tray popover coming on screen on a day of many meetings (a calendar of thousands, or one
// meeting of every minute): `cameOnScreen` as the tray calls it, the show, and the event loop
// turned until the popover is laid out and painted. The figure is the window thread's time from
// the click to a popover that answers; `rows` counts the block rows built.
// Run: QT_QPA_PLATFORM=offscreen build/bench/tallyday_bench_popover
namespace {

void popoverWithMeetings(benchmark::State& state)
{
    QTemporaryDir folder;
    qputenv("HOME", folder.path().toUtf8());
    QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QDateTime day = QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::systemTimeZone()).toUTC();
    const QDateTime now = day.addSecs(17 * 3600);
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(&settings, folder.path());
    environment.clock = [now] { return now; };
    environment.front = std::make_shared<FakeFrontWindow>();
    environment.idle = std::make_shared<FakeIdleMonitor>();
    environment.session = std::make_shared<FakeSessionEvents>();
    Capture capture(EventStore::inMemory(), environment);
    QList<ActivityEvent> meetings;
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        ActivityEvent meeting;
        meeting.kind = ActivityEvent::Kind::calendar;
        meeting.start = day.addSecs(8 * 3600 + qint64(i) * 36000 / count);
        meeting.end = meeting.start.addSecs(1800);
        meeting.title = QStringLiteral("회의 %1").arg(i);
        meeting.externalID = QStringLiteral("cal:%1").arg(i);
        meetings.append(meeting);
    }
    capture.calendarSource().fixed = meetings;
    capture.tick();
    while (capture.meetings().size() != count)
        QCoreApplication::processEvents();
    qsizetype rows = 0;
    for (auto _ : state) {
        MenuView view(&capture, {}, nullptr, [now] { return now; });
        QElapsedTimer timer;
        timer.start();
        view.cameOnScreen();
        view.show();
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

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
