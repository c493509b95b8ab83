#pragma once

// What every benchmark program shares: a toaster that shows nothing, the wall clock and the
// program's main.

#include "platform/Platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <benchmark/benchmark.h>

namespace bench_support {

// Toasts go nowhere: a benchmark measures the work, not the notice about it.
class SilentToaster final : public platform::Toaster
{
public:
    void show(const QString&, const QString&) override {}
};

// The clock of a benchmark that runs the till's own timing: real time.
class SystemClock final : public platform::Clock
{
public:
    SystemClock() { m_timer.start(); }
    qint64 uptimeMs() override { return m_timer.elapsed(); }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void sleepMs(int ms) override { QThread::msleep(ms); }

private:
    QElapsedTimer m_timer;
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
