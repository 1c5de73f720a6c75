#pragma once
// The main of a benchmark that builds widgets: an offscreen QApplication
// around Google Benchmark's own run.
#include <QApplication>

#include <benchmark/benchmark.h>

namespace veltrano::bench {

inline int run_with_qt(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace veltrano::bench
