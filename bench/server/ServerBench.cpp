// Throughput and latency of the server as the program uses it: a new connection per request,
// against a shop with 100,000 goods in a real SQLite file (every sale on disk before its reply).
#include "BenchShop.h"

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
using bench::kCashier;
using bench::percentile;
struct Shop
{
    bench::DemoShop demo{"kovora-server-bench", kGoods};
    // Copies: the benchmarks read them from every thread.
    const std::string session = demo.session();
    const std::vector<std::string> codes = demo.codes();
    const std::vector<Amount> prices = demo.prices();
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

// Runs one GET on a fresh connection and returns its duration in milliseconds.
double timedGet(const std::string& path, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", shop().demo.port());
    httplib::Headers headers = {{"Authorization", "Bearer " + shop().session}};
    auto result = client.Get(path.c_str(), headers);
    ok = result && result->status == 200 && result->body.find("\"status\":\"200\"") != std::string::npos;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void reportLatency(benchmark::State& state, std::vector<double>& ms, int failures)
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
        Amount total = 0;
        for (int line = 0; line < 3; ++line) {
            const size_t goods = random() % s.codes.size();
            desc += (line ? "%2A" : "") + s.codes[goods] + "x" + std::to_string(1 + line);
            total += s.prices[goods] * (1 + line);
        }
        bool ok = false;
        ms.push_back(timedGet("/pcPayOutStock?phone=" + std::string(kCashier) +
                                  "&shop_id=1&orderdesc=" + desc + "&allprice=" + formatAmount(total) +
                                  "&viphone=13900000001&order_no=B" + std::to_string(++orderNo),
                              ok));
        failures += ok ? 0 : 1;
    }
    reportLatency(state, ms, failures);
}
BENCHMARK(BM_PayOutStock)->ThreadRange(1, 4)->UseRealTime()->MinTime(3);

// The login window's poll of the code on its screen (bound by the till, the phone not yet signed
// in), which every till at its login window sends every 3 s: one read of the code's row.
void BM_SignInPoll(benchmark::State& state)
{
    const int port = shop().demo.port();
    const std::string token = "benchPoll" + std::to_string(state.thread_index());
    const httplib::Headers till = {{kTillSecretHeader, "bench-till-secret-" + token}};
    std::vector<double> ms;
    int failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        httplib::Client client("127.0.0.1", port);
        auto result = client.Get(("/pcIsLogin?token=" + token).c_str(), till);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        failures += result && result->body.find("等待扫码登录") != std::string::npos ? 0 : 1;
    }
    reportLatency(state, ms, failures);
}
BENCHMARK(BM_SignInPoll)->ThreadRange(1, 4)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
