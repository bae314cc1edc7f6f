#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

// Runs the benchmarks of the file with an `Application` (QCoreApplication, or QApplication for
// those that build widgets) made first, as every benchmark's main does.
template <class Application> int runBenchmarks(int& argc, char** argv)
{
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The longest the calling thread's event loop stood still while it watches: a 1 ms timer notes the
// gaps between its turns, which is what a click on the window would wait for.
class StallWatch {
public:
    StallWatch()
    {
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_gap.restart()); });
    }
    void start()
    {
        m_gap.start();
        m_ticker.start();
    }
    // The longest gap so far, the one still open included.
    qint64 longest() const { return std::max(m_longest, m_gap.isValid() ? m_gap.elapsed() : 0); }

private:
    QTimer m_ticker;
    QElapsedTimer m_gap;
    qint64 m_longest = 0;
};
