#pragma once

// What every benchmark program shares: a toaster that shows nothing and the program's main.

#include "platform/Platform.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

namespace bench_support {

// Toasts go nowhere: a benchmark measures the work, not the notice about it.
class SilentToaster final : public platform::Toaster
{
public:
    void show(const QString&, const QString&) override {}
};

// Runs the program's benchmarks inside a Qt application of type App on the offscreen platform.
template <class App> int RunBenchmarks(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_support
