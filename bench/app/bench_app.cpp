// Start-up to the login window, and one request round trip through the worker.
#include "app/Application.h"
#include "app/Session.h"
#include "app/UnitLogin.h"
#include "app/UnitMain.h"
#include "bench/support/BenchSupport.h"
#include "platform/Widgets.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"
#include "tests/support/RecordingPlatform.h"
#include "tests/support/TestServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// What the program does from the main window's creation until the login window is on screen:
// the configuration file, the token, the QR code and the window with its pictures.
void BM_StartToLoginWindowShown(benchmark::State& state)
{
    testing_support::RecordingPlatform platform;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    QDir::setCurrent(dir.path());
    qputenv("KOVORA_SERVER_URL", "http://127.0.0.1:1/");
    for (auto _ : state) {
        platform.modal.steps.append([](QDialog* dialog) {
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(dialog->isVisible());
        });
        TFormMain window;
        benchmark::DoNotOptimize(window.FormCreate());
    }
}
BENCHMARK(BM_StartToLoginWindowShown)->Unit(benchmark::kMillisecond);

void BM_RequestRoundTrip(benchmark::State& state)
{
    testing_support::TestServer server;
    server.reply("pcNotice", R"({"status":"200","data":[{"text":"今日特价"}]})");
    ServerBaseUrl = server.baseUrl();
    for (auto _ : state)
        benchmark::DoNotOptimize(RequestText(api::pcNotice()));
}
BENCHMARK(BM_RequestRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::RunBenchmarks<KovoraApplication>(argc, argv);
}
