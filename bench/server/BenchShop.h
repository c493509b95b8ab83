#pragma once

// The demo shop the server benchmarks run against: a real SQLite file in its own folder under
// TMPDIR (or /tmp), served on loopback in the benchmark's own process, with a signed-in cashier.
// TMPDIR=/dev/shm measures the server without the disk's share.
#include "server/Amount.h"
#include "tests/support/ServerHarness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kovora::server::bench {

constexpr const char* kCashier = "13800000001";

class DemoShop
{
public:
    // `goods` demo goods; `log` receives the server's request log (none when empty); `database`, when
    // given, is the store to use instead of a new file (e.g. an empty PostgreSQL database).
    DemoShop(const std::string& name, int goods, std::function<void(const std::string&)> log = {},
             const std::string& database = {})
    {
        const char* base = std::getenv("TMPDIR");
        m_dir = std::filesystem::path(base ? base : "/tmp") / (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        ServerOptions options;
        options.dbPath = database.empty() ? (m_dir / "shop.db").string() : database;
        options.threads = 8;
        options.log = std::move(log);
        // Every client of the benchmarks connects from 127.0.0.1, where a shop's tills each have an
        // address of their own: the per-address share would measure itself instead of the server.
        options.connections.perAddress = 4096;
        m_server = std::make_unique<ServerHarness>(std::move(options), m_clock);
        m_server->admin().seedDemo(goods, HashCost::Minimal);
        m_session = m_server->sessionFor(kCashier);
        auto db = m_server->server().database().acquire();
        Query q = db->query("SELECT bar_code, price FROM goods WHERE shop_id = 1");
        while (q.step()) {
            m_codes.push_back(q.text(0));
            m_prices.push_back(q.integer(1));
        }
    }
    DemoShop(const DemoShop&) = delete;
    DemoShop& operator=(const DemoShop&) = delete;
    ~DemoShop()
    {
        m_server.reset();
        std::filesystem::remove_all(m_dir);
    }

    ServerHarness& server() { return *m_server; }
    const Clock& clock() const { return m_clock; }
    int port() const { return m_server->port(); }
    const std::string& session() const { return m_session; }
    const std::vector<std::string>& codes() const { return m_codes; }
    // The regular price of each of codes(): a sale's amount must fit its goods' prices.
    const std::vector<Amount>& prices() const { return m_prices; }

private:
    std::filesystem::path m_dir;
    SystemClock m_clock;
    std::unique_ptr<ServerHarness> m_server;
    std::string m_session;
    std::vector<std::string> m_codes;
    std::vector<Amount> m_prices;
};

// The value below which a share `p` of `values` lies (0 without values); sorts `values`.
inline double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

} // namespace kovora::server::bench
