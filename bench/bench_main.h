#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

// A benchmark program's main: Google Benchmark inside an offscreen application. `before` runs once
// the application exists; `after` while it still does (days, windows and servers torn down there).
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& before = {},
                         const std::function<void()>& after = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (before) before();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after) after();
    return 0;
}
