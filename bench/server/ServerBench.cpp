// Throughput and latency of the server as the program uses it: a new connection per request,
// against a shop with 100,000 goods in a real SQLite file (WAL, synchronous FULL).
#include "server/TestHarness.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace kovora::server;

constexpr int kGoods = 100000;
constexpr const char* kCashier = "13800000001";

struct Shop
{
    Shop()
    {
        const char* base = std::getenv("TMPDIR");
        dir = std::filesystem::path(base ? base : "/tmp") /
              ("kovora-server-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        server = std::make_unique<ServerHarness>((dir / "shop.db").string(), clock, ApiOptions{}, 8);
        server->admin().seedDemo(kGoods, HashCost::Minimal);
        session = server->sessionFor(kCashier);
        auto db = server->server().database().acquire();
        Query q = db->query("SELECT bar_code FROM goods");
        while (q.step())
            codes.push_back(q.text(0));
    }
    ~Shop()
    {
        server.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    SystemClock clock;
    std::unique_ptr<ServerHarness> server;
    std::string session;
    std::vector<std::string> codes;
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Runs one GET on a fresh connection and returns its duration in milliseconds.
double timedGet(const std::string& path, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", shop().server->port());
    httplib::Headers headers = {{"Authorization", "Bearer " + shop().session}};
    auto result = client.Get(path.c_str(), headers);
    ok = result && result->status == 200 && result->body.find("\"status\":\"200\"") != std::string::npos;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void reportLatency(benchmark::State& state, const std::vector<double>& ms, int failures)
{
    state.SetItemsProcessed(static_cast<int64_t>(ms.size()));
    state.counters["p50_ms"] = benchmark::Counter(percentile(ms, 0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_ms"] = benchmark::Counter(percentile(ms, 0.99), benchmark::Counter::kAvgThreads);
    state.counters["failures"] = failures;
}

void BM_BarSearch(benchmark::State& state)
{
    Shop& s = shop();
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 1);
    std::vector<double> ms;
    int failures = 0;
    for (auto _ : state) {
        const std::string& code = s.codes[random() % s.codes.size()];
        bool ok = false;
        ms.push_back(
            timedGet("/pcBarSearch?phone=" + std::string(kCashier) + "&shop_id=1&bar_code=" + code, ok));
        failures += ok ? 0 : 1;
    }
    reportLatency(state, ms, failures);
}
BENCHMARK(BM_BarSearch)->ThreadRange(1, 4)->UseRealTime()->MinTime(3);

void BM_PayOutStock(benchmark::State& state)
{
    Shop& s = shop();
    static std::atomic<int64_t> orderNo{0};
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 100);
    std::vector<double> ms;
    int failures = 0;
    for (auto _ : state) {
        std::string desc;
        for (int line = 0; line < 3; ++line)
            desc += (line ? "%2A" : "") + s.codes[random() % s.codes.size()] + "x" + std::to_string(1 + line);
        bool ok = false;
        ms.push_back(timedGet("/pcPayOutStock?phone=" + std::string(kCashier) +
                                  "&shop_id=1&orderdesc=" + desc +
                                  "&allprice=36.5&viphone=13900000001&order_no=B" + std::to_string(++orderNo),
                              ok));
        failures += ok ? 0 : 1;
    }
    reportLatency(state, ms, failures);
}
BENCHMARK(BM_PayOutStock)->ThreadRange(1, 4)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
