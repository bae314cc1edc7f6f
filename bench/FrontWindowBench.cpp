#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

// The desktop part of one capture tick on the real X server: reading the front window (one round
// trip for the active window, one for its properties) and the idle time. Needs DISPLAY with an
// EWMH window manager; a window of our own is put in front so there is something to read.
namespace {

void frontWindowSample(benchmark::State& state)
{
    X11FrontWindow front;
    if (!front.hasTitlePermission()) {
        state.SkipWithError("no X display with an EWMH window manager");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(front.frontWindow());
    // 1 when the figure is that of a real window read, not of an empty desktop.
    state.counters["windowFound"] = front.frontWindow().has_value() ? 1 : 0;
}
BENCHMARK(frontWindowSample)->Unit(benchmark::kMicrosecond);

void titlePermission(benchmark::State& state)
{
    X11FrontWindow front;
    for (auto _ : state)
        benchmark::DoNotOptimize(front.hasTitlePermission());
}
BENCHMARK(titlePermission)->Unit(benchmark::kMicrosecond);

void idleSeconds(benchmark::State& state)
{
    X11IdleMonitor idle;
    if (!idle.isAvailable()) {
        state.SkipWithError("no screen saver extension");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(idle.secondsSinceInput());
}
BENCHMARK(idleSeconds)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication::setDesktopSettingsAware(false);
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("벤치마크 — 앞 창"));
    window.resize(200, 80);
    window.show();
    window.activateWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
