#pragma once

#include <benchmark/benchmark.h>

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
