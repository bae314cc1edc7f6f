#include "BenchMain.h"
#include "EventLoopGap.h"
#include "capture/FileWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A work folder of many folders (10,000 or 50,000, ten to a parent) watched for file changes as
// the capture starts: FileWatcher::watch, then the event loop turned until the watches are set up
// (`watched`), with the program's bound of 20,000 folders to a work folder. The figure is the time
// until then; `stallMs` is the longest the window thread's event loop stood still meanwhile (a
// 5 ms timer's longest gap), `tooLarge` whether the folder was watched only in part.
// Run: build/bench/tallyday_bench_watch (the kernel's fs.inotify.max_user_watches must allow it)
namespace {

void makeTree(const QString& root, int folders)
{
    QStringList level { root };
    int made = 0;
    while (made < folders) {
        QStringList next;
        for (const QString& parent : std::as_const(level))
            for (int i = 0; i < 10 && made < folders; ++i, ++made) {
                next.append(parent + QStringLiteral("/d%1").arg(i));
                QDir().mkdir(next.last());
            }
        level = next;
    }
}

void watchLargeFolder(benchmark::State& state)
{
    QTemporaryDir work;
    makeTree(work.path(), int(state.range(0)));
    qint64 stall = 0;
    for (auto _ : state) {
        FileWatcher watcher([](const QStringList&) {});
        watcher.setFolderLimit(20000);
        QSignalSpy watched(&watcher, &FileWatcher::watched);
        EventLoopGap gap;
        watcher.watch({ work.path() });
        watched.wait(120000);
        stall = std::max(stall, gap.longest());
        state.counters["tooLarge"] = double(watcher.foldersTooLarge().size());
    }
    state.counters["stallMs"] = double(stall);
}
BENCHMARK(watchLargeFolder)->ArgName("folders")->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
