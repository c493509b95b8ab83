// The two stores side by side, one run, on loopback, with the shop's demo goods:
//   BM_FlatOutSales/<setup>/threads:8   8 clients (kept-alive connections) reporting sales as fast as
//                                       the server takes them: sales/s (items_per_second), p50/p99;
//   BM_PacedTills/<setup>/threads:50    50 tills, scans and sales 4:1, a request every 250 ms on
//                                       average each, a new connection per request;
// for the setups 0: one server on a SQLite file (group-flushed commits), 1: one server on
// PostgreSQL, 2: two servers on the same PostgreSQL database, the clients taking turns between
// them. Each server is a KovoraServer of its own with its own connection pool, in this process.
// PostgreSQL is a throw-away cluster in TMPDIR (or /tmp) with durable commits (fsync on), as the
// SQLite file is. After each run, every acknowledged sale is looked up: "missing" must be 0, as
// must "failures".
#include "BenchShop.h"

#include "tests/support/PgCluster.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace {

using namespace kovora::server;
using bench::kCashier;
using bench::percentile;

struct Setup
{
    std::unique_ptr<bench::DemoShop> shop;
    // The second server of setup 2, on the first one's database.
    std::unique_ptr<ServerHarness> second;
    std::vector<int> ports;
};

kovora::testing::PgCluster& cluster()
{
    static kovora::testing::PgCluster durable(true);
    return durable;
}

Setup& setup(int kind)
{
    static std::array<Setup, 3> setups;
    static std::array<std::once_flag, 3> once;
    std::call_once(once[static_cast<size_t>(kind)], [kind] {
        Setup& s = setups[static_cast<size_t>(kind)];
        const std::string database = kind == 0 ? std::string() : cluster().newDatabase();
        s.shop = std::make_unique<bench::DemoShop>("kovora-stores-bench-" + std::to_string(kind), 200,
                                                   std::function<void(const std::string&)>(), database);
        s.ports.push_back(s.shop->port());
        if (kind == 2) {
            ServerOptions options;
            options.dbPath = database;
            options.threads = 8;
            options.connections.perAddress = 4096;
            s.second = std::make_unique<ServerHarness>(std::move(options), s.shop->clock());
            s.ports.push_back(s.second->port());
        }
    });
    return setups[static_cast<size_t>(kind)];
}

struct Samples
{
    std::mutex mutex;
    std::vector<double> ms;
    std::vector<std::string> acknowledged;
    std::atomic<int> failures{0};

    void reset()
    {
        std::lock_guard lock(mutex);
        ms.clear();
        acknowledged.clear();
        failures = 0;
    }
};

std::string saleRequest(const Setup& s, std::mt19937& random, const std::string& orderNo)
{
    const size_t goods = random() % s.shop->codes().size();
    return "/pcPayOutStock?phone=" + std::string(kCashier) +
           "&shop_id=1&orderdesc=" + s.shop->codes()[goods] +
           "x2&allprice=" + formatAmount(s.shop->prices()[goods] * 2) + "&order_no=" + orderNo;
}

bool answered(const httplib::Result& result)
{
    return result && result->status == 200 && result->body.find("\"status\":\"200\"") != std::string::npos;
}

// Sales acknowledged but not in the store.
int64_t missing(Setup& s, const std::vector<std::string>& acknowledged)
{
    auto db = s.shop->server().server().database().acquire();
    int64_t absent = 0;
    for (const std::string& orderNo : acknowledged) {
        Query q = db->query("SELECT COUNT(*) FROM sales WHERE shop_id = 1 AND order_no = ?");
        q.bindAll(orderNo);
        if (!q.step() || q.integer(0) != 1)
            ++absent;
    }
    return absent;
}

void run(benchmark::State& state, bool paced)
{
    static Samples samples;
    static std::atomic<int64_t> orders{0};
    Setup& s = setup(static_cast<int>(state.range(0)));
    if (state.thread_index() == 0)
        samples.reset();
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 7);
    const httplib::Headers headers = {{"Authorization", "Bearer " + s.shop->session()}};
    std::vector<std::unique_ptr<httplib::Client>> kept;
    for (int port : s.ports) {
        kept.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        kept.back()->set_keep_alive(true);
        kept.back()->set_read_timeout(30, 0);
    }
    std::vector<double> mine;
    std::vector<std::string> acked;
    int n = 0;
    for (auto _ : state) {
        // Clients take turns between the servers of the setup.
        const size_t which = static_cast<size_t>(state.thread_index() + n) % s.ports.size();
        const bool sale = !paced || n % 5 == 4;
        const std::string orderNo = "B" + std::to_string(::getpid()) + "-" + std::to_string(++orders);
        std::string path;
        if (sale) {
            path = saleRequest(s, random, orderNo);
        } else {
            path = "/pcBarSearch?phone=" + std::string(kCashier) +
                   "&shop_id=1&bar_code=" + s.shop->codes()[random() % s.shop->codes().size()];
        }
        ++n;
        const auto start = std::chrono::steady_clock::now();
        httplib::Result result = [&] {
            if (!paced)
                return kept[which]->Get(path.c_str(), headers);
            httplib::Client client("127.0.0.1", s.ports[which]);
            client.set_read_timeout(30, 0);
            return client.Get(path.c_str(), headers);
        }();
        mine.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!answered(result))
            ++samples.failures;
        else if (sale)
            acked.push_back(orderNo);
        // Tills are not in step: each pause is drawn between 125 and 375 ms.
        if (paced)
            std::this_thread::sleep_for(std::chrono::milliseconds(125 + static_cast<int>(random() % 250)));
    }
    {
        std::lock_guard lock(samples.mutex);
        samples.ms.insert(samples.ms.end(), mine.begin(), mine.end());
        samples.acknowledged.insert(samples.acknowledged.end(), acked.begin(), acked.end());
    }
    state.SetItemsProcessed(paced ? n : static_cast<int64_t>(acked.size()));
    state.SetLabel(state.range(0) == 0
                       ? "sqlite, one server"
                       : (state.range(0) == 1 ? "postgresql, one server" : "postgresql, two servers"));
    if (state.thread_index() == 0) {
        // The other threads add their samples before the run's final barrier; wait for all of them.
        const auto expected = static_cast<size_t>(state.iterations()) * static_cast<size_t>(state.threads());
        for (;;) {
            std::lock_guard lock(samples.mutex);
            if (samples.ms.size() >= expected)
                break;
        }
        std::lock_guard lock(samples.mutex);
        state.counters["p50_ms"] = percentile(samples.ms, 0.50);
        state.counters["p99_ms"] = percentile(samples.ms, 0.99);
        state.counters["failures"] = samples.failures.load();
        state.counters["sales"] = static_cast<double>(samples.acknowledged.size());
        state.counters["missing"] = static_cast<double>(missing(s, samples.acknowledged));
    }
}

void BM_FlatOutSales(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_FlatOutSales)
    ->ArgName("setup")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Threads(8)
    ->Iterations(250)
    ->UseRealTime();

void BM_PacedTills(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_PacedTills)
    ->ArgName("setup")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Threads(50)
    ->Iterations(40)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
