// The owner's console pages at a big shop's size: 100,000 goods and 1,000,000 sold lines (200,000
// sales of five lines over the last 60 days). Each benchmark asks one page over HTTP on loopback
// and reports the 99th percentile of its time (p99_ms), which should stay under 50 ms.

#include "bench/server/BenchShop.h"

#include "server/Clock.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <regex>

namespace kovora::server::bench {
namespace {

constexpr int kGoods = 100000;
constexpr int kSales = 200000;
// 200,000 sales of five lines each give 1,000,000 sold lines.
constexpr int kLinesPerSale = 5;
constexpr int64_t kDayMs = 24 * 3600 * 1000;

struct ConsoleShop
{
    // The DemoShop member is built first, with 100,000 goods; the sales, statistics and login
    // below come after it.
    ConsoleShop() : shop("console-bench", kGoods)
    {
        SystemClock clock;
        const int64_t now = clock.nowMs();
        // A fixed seed writes the same sales on every run.
        std::mt19937 random(7);
        // A sale is recorded at its arrival: the later a sale, the higher its number.
        std::vector<int64_t> times;
        for (int s = 0; s < kSales; ++s)
            times.push_back(now - static_cast<int64_t>(random() % (60 * kDayMs / 1000)) * 1000);
        // Sorted ascending, so sale s gets the s-th earliest time and later sales get higher
        // numbers.
        std::sort(times.begin(), times.end());
        auto db = shop.server().server().database().acquire();
        Transaction transaction(*db);
        for (int s = 0; s < kSales; ++s) {
            const int64_t at = times[static_cast<size_t>(s)];
            Amount total = 0;
            std::vector<size_t> picks;
            for (int l = 0; l < kLinesPerSale; ++l) {
                picks.push_back(random() % shop.codes().size());
                // The total is the sum of the five regular prices, so it fits the goods' prices;
                // the same goods may be picked twice.
                total += shop.prices()[picks.back()];
            }
            db->query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms, priced) "
                      "VALUES(1, ?, ?, ?, ?, ?, 1)")
                .bindAll(kCashier, s % 10 == 0 ? std::optional<std::string>("13900000001") : std::nullopt,
                         total, "B" + std::to_string(s), at)
                .run();
            // The new sale's id ties its five lines to it.
            const int64_t saleId = db->lastInsertId();
            for (int l = 0; l < kLinesPerSale; ++l) {
                db->query("INSERT INTO sale_lines(sale_id, position, bar_code, quantity, price, vip_price) "
                          "VALUES(?, ?, ?, 1, ?, ?)")
                    .bindAll(saleId, l + 1, shop.codes()[picks[l]], shop.prices()[picks[l]],
                             shop.prices()[picks[l]])
                    .run();
            }
        }
        transaction.commit();
        // ANALYZE gathers table statistics for the query planner after the bulk load.
        db->exec("ANALYZE");

        httplib::Client client("127.0.0.1", shop.port());
        // Logs in as the demo owner; the cookie is taken from the reply's Set-Cookie header.
        auto reply = client.Post("/admin/login", "phone=13800000000&password=kovora-boss",
                                 "application/x-www-form-urlencoded");
        std::smatch m;
        const std::string cookieHeader = reply ? reply->get_header_value("Set-Cookie") : std::string();
        // Without a match the cookie stays empty and every page benchmark skips itself.
        if (std::regex_search(cookieHeader, m, std::regex("kovora_console=([0-9a-f]+)")))
            cookie = "kovora_console=" + m[1].str();
        // 29 days back plus today makes a 30-day from..to range.
        monthAgo = localDateText(clock, now - 29 * kDayMs);
        today = localDateText(clock, now);
        // Any '/' in the date text becomes '-' for the query string.
        for (std::string* day : {&monthAgo, &today})
            std::replace(day->begin(), day->end(), '/', '-');
    }

    DemoShop shop;
    std::string cookie;
    std::string monthAgo;
    std::string today;
};

ConsoleShop& consoleShop()
{
    // Built on first use and shared by every page benchmark, so the million-line fill runs once.
    static ConsoleShop shop;
    return shop;
}

void askPage(benchmark::State& state, const std::string& path)
{
    ConsoleShop& c = consoleShop();
    if (c.cookie.empty()) {
        state.SkipWithError("the console refused the demo owner");
        return;
    }
    httplib::Client client("127.0.0.1", c.shop.port());
    // One kept-alive connection serves all iterations, so the times leave out connection setup.
    client.set_keep_alive(true);
    // A 60-second read timeout allows for the large CSV exports.
    client.set_read_timeout(60, 0);
    const httplib::Headers headers = {{"Cookie", c.cookie}};
    std::vector<double> times;
    size_t bytes = 0;
    for (auto _ : state) {
        // Each request is timed here as well, so percentiles can be taken from the individual
        // times.
        const auto started = std::chrono::steady_clock::now();
        auto reply = client.Get(path.c_str(), headers);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        // A missing or non-200 reply skips the benchmark and leaves its counters unset.
        if (!reply || reply->status != 200) {
            state.SkipWithError(("page refused: " + path).c_str());
            return;
        }
        bytes += reply->body.size();
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    // percentile sorts times; with 200 iterations p99 reads index min(199, 198) = 198, the
    // second-slowest request.
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["kB"] =
        static_cast<double>(bytes) / static_cast<double>(std::max<size_t>(1, times.size())) / 1024;
}

// Each page is a name with a function that builds its path; the paths are built only when a
// benchmark runs, since several need the shop's dates and codes.
const std::vector<std::pair<std::string, std::function<std::string()>>>& pages()
{
    static const std::vector<std::pair<std::string, std::function<std::string()>>> list = {
        {"today", [] { return std::string("/admin/"); }},
        {"sales_today", [] { return std::string("/admin/sales"); }},
        {"sales_30_days",
         [] { return "/admin/sales?from=" + consoleShop().monthAgo + "&to=" + consoleShop().today; }},
        {"sales_30_days_page_2",
         [] {
             // Asks for the page that follows a cursor one day before now, with 0 after the
             // underscore.
             return "/admin/sales?from=" + consoleShop().monthAgo + "&to=" + consoleShop().today +
                    "&after=" + std::to_string(SystemClock().nowMs() - kDayMs) + "_0";
         }},
        {"sales_csv_today", [] { return std::string("/admin/sales.csv"); }},
        {"goods", [] { return std::string("/admin/goods"); }},
        {"goods_search_name",
         [] { return std::string("/admin/goods?q=%E7%A4%BA%E8%8C%83%E5%95%86%E5%93%8199999"); }},
        // Two characters have no trigram: one pass over the names (few match).
        {"goods_search_short", [] { return std::string("/admin/goods?q=%E6%B0%B4%E9%A5%BA"); }},
        // Nearly every name matches: a page is found walking the barcodes.
        {"goods_search_common",
         [] { return std::string("/admin/goods?q=%E7%A4%BA%E8%8C%83%E5%95%86%E5%93%81"); }},
        {"goods_last_page",
         [] {
             // The cursor is the 60th code from the end of codes(), in the order the shop's query
             // returned them.
             return "/admin/goods?after=" +
                    consoleShop().shop.codes()[consoleShop().shop.codes().size() - 60];
         }},
        {"goods_edit", [] { return "/admin/goods/edit?code=" + consoleShop().shop.codes().back(); }},
        {"count", [] { return std::string("/admin/count"); }},
        {"stock", [] { return std::string("/admin/stock"); }},
        {"categories", [] { return std::string("/admin/categories"); }},
        {"staff", [] { return std::string("/admin/staff"); }},
        {"members_history", [] { return std::string("/admin/members?member=13900000001"); }},
        {"coupons", [] { return std::string("/admin/coupons"); }},
        {"notice", [] { return std::string("/admin/notice"); }},
        {"attendance", [] { return std::string("/admin/attendance"); }},
        {"backup", [] { return std::string("/admin/backup"); }},
        {"audit", [] { return std::string("/admin/audit"); }},
    };
    return list;
}

// A namespace-scope initializer registers the benchmarks before BENCHMARK_MAIN runs them.
const bool registered = [] {
    for (const auto& [name, path] : pages()) {
        // Each page gets a real-time benchmark of 200 requests; the lambda keeps its own copy of
        // the path function.
        benchmark::RegisterBenchmark(("BM_ConsolePage/" + name).c_str(),
                                     [path = path](benchmark::State& state) { askPage(state, path()); })
            ->UseRealTime()
            ->Iterations(200);
    }
    // The whole 30-day export (100,000 rows) streams: its time grows with the rows, its memory does not.
    benchmark::RegisterBenchmark("BM_ConsoleSalesCsv30Days",
                                 [](benchmark::State& state) {
                                     // Only three requests, since each streams the full 30-day
                                     // export.
                                     askPage(state, "/admin/sales.csv?from=" + consoleShop().monthAgo +
                                                        "&to=" + consoleShop().today);
                                 })
        ->UseRealTime()
        ->Iterations(3);
    // The returned value only gives the initializer something to set.
    return true;
}();

} // namespace
} // namespace kovora::server::bench

// Supplies main, which parses the benchmark flags and runs all registered benchmarks.
BENCHMARK_MAIN();
