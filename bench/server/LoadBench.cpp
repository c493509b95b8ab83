// The server under the load of a busy shop and of clients that hold connections open, run side by
// side in one program on loopback:
//   BM_Tills/threads:50        50 tills, a new connection per request, scans and sales mixed 4:1,
//                              each till sending a request every 250 ms on average (200/s and 40
//                              sales/s in all: a cashier scans about one item a second and ends a
//                              sale every half minute, so this is several times a busy chain);
//   BM_TillsFlatOut/...        the same without pause: throughput with a new connection per request;
//   BM_KeepAliveTillsFlatOut/... the same with one kept-alive connection per till;
//   BM_WithSlowConnections     ordinary requests while 64 other connections are held open (32 send a
//                              request head one byte at a time, 32 connect and send nothing), each
//                              reopened at once when the server closes it.
// Beside them, what the machine itself costs, for reading the figures above:
//   BM_LoopbackFloor/threads:50  the tills' pattern against a trivial server (one thread that
//                              answers every connection with a fixed reply at once): the round trip
//                              of an idle loopback and scheduler, with nothing of Kovora in it;
//   BM_DiskFlush               one fdatasync of a 4 KiB append, every 25 ms, in the bench's folder:
//                              what a sale's durable commit costs at least.
// With the server built in (the default), server_p99_ms and server_sale_p99_ms are the times the
// server spent on the requests, from its request log (request read to reply ready).
// Every benchmark runs a fixed number of requests and stops sending after kBudget (a server that
// cannot keep up then shows "skipped" requests). p50/p90/p99 are over all requests of all threads.
//
// By default the program starts its own server (demo shop, real SQLite file in TMPDIR or /tmp; every
// sale waits for its disk sync, so TMPDIR=/dev/shm shows the server without the disk's share). To measure
// another build of the server, start it with `serve --demo` and set KOVORA_BENCH_SERVER=127.0.0.1:PORT and
// KOVORA_BENCH_DB=<its database file>; the cashier then signs in through the QR page.
#include "BenchShop.h"
#include "tests/support/Loopback.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace kovora::server;

using bench::kCashier;
using bench::percentile;
constexpr const char* kCashierPassword = "kovora-sell";
constexpr auto kBudget = std::chrono::seconds(40);

// The server's own time per request, read from its request log ("... 0.42 ms").
struct ServerTimes
{
    std::mutex mutex;
    std::vector<double> all;
    std::vector<double> sales;

    void note(const std::string& line)
    {
        const size_t end = line.rfind(" ms");
        if (end == std::string::npos || end == 0)
            return;
        const size_t start = line.rfind(' ', end - 1);
        if (start == std::string::npos)
            return;
        const double ms = std::strtod(line.c_str() + start + 1, nullptr);
        std::lock_guard lock(mutex);
        all.push_back(ms);
        if (line.find("/pcPayOutStock ") != std::string::npos)
            sales.push_back(ms);
    }
    void reset()
    {
        std::lock_guard lock(mutex);
        all.clear();
        sales.clear();
    }
};

ServerTimes& serverTimes()
{
    static ServerTimes times;
    return times;
}

struct Shop
{
    Shop()
    {
        const char* external = std::getenv("KOVORA_BENCH_SERVER");
        if (external && *external) {
            const std::string address = external;
            host = address.substr(0, address.rfind(':'));
            port = std::stoi(address.substr(address.rfind(':') + 1));
            readCodes(std::getenv("KOVORA_BENCH_DB"));
            signIn();
            return;
        }
        demo = std::make_unique<bench::DemoShop>("kovora-load-bench", 200,
                                                 [](const std::string& line) { serverTimes().note(line); });
        port = demo->port();
        session = demo->session();
        codes = demo->codes();
        prices = demo->prices();
    }

    void readCodes(const char* path)
    {
        sqlite3* db = nullptr;
        if (!path || sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("KOVORA_BENCH_DB must name the server's database file");
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT bar_code, price FROM goods WHERE shop_id = 1", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            codes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            prices.push_back(sqlite3_column_int64(stmt, 1));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    // The QR sign-in as the till and the phone do it.
    void signIn()
    {
        httplib::Client client(host, port);
        const std::string token = "bench" + std::to_string(::getpid());
        const httplib::Headers till = {{"X-Till-Secret", "bench-till-secret-" + std::to_string(::getpid())}};
        client.Get(("/pcIsLogin?token=" + token).c_str(), till);
        client.Post("/pcLogin",
                    httplib::Params{{"token", token}, {"phone", kCashier}, {"password", kCashierPassword}});
        auto reply = client.Get(("/pcIsLogin?token=" + token).c_str(), till);
        const std::string marker = "\"session\":\"";
        const size_t at = reply ? reply->body.find(marker) : std::string::npos;
        if (at == std::string::npos)
            throw std::runtime_error("the bench cashier could not sign in");
        session = reply->body.substr(at + marker.size(), 32);
    }

    std::string host = "127.0.0.1";
    int port = 0;
    // The server in this process, unless KOVORA_BENCH_SERVER names another one.
    std::unique_ptr<bench::DemoShop> demo;
    std::string session;
    std::vector<std::string> codes;
    std::vector<Amount> prices; // regular price of each code
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

// A scan or (every fifth request) a sale, as a till sends them.
std::string tillRequest(std::mt19937& random, int n)
{
    Shop& s = shop();
    const size_t goods = random() % s.codes.size();
    const std::string& code = s.codes[goods];
    if (n % 5 != 4)
        return "/pcBarSearch?phone=" + std::string(kCashier) + "&shop_id=1&bar_code=" + code;
    static std::atomic<int64_t> orderNo{0};
    return "/pcPayOutStock?phone=" + std::string(kCashier) + "&shop_id=1&orderdesc=" + code +
           "x2&allprice=" + formatAmount(s.prices[goods] * 2) + "&order_no=L" + std::to_string(::getpid()) +
           "-" + std::to_string(++orderNo);
}

bool answered(const httplib::Result& result)
{
    return result && result->status == 200 && result->body.find("\"status\":\"200\"") != std::string::npos;
}

// Latencies of all threads of one benchmark run.
struct Samples
{
    std::mutex mutex;
    std::vector<double> ms;
    std::atomic<int> failures{0};
    std::atomic<int> skipped{0};
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    bool overBudget() const { return std::chrono::steady_clock::now() - started > kBudget; }

    void add(double value)
    {
        std::lock_guard lock(mutex);
        ms.push_back(value);
    }
    void reset()
    {
        std::lock_guard lock(mutex);
        ms.clear();
        failures = 0;
        skipped = 0;
        started = std::chrono::steady_clock::now();
    }
    void report(benchmark::State& state)
    {
        std::lock_guard lock(mutex);
        state.counters["p50_ms"] = percentile(ms, 0.50);
        state.counters["p90_ms"] = percentile(ms, 0.90);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
        state.counters["failures"] = failures.load();
        state.counters["requests"] = static_cast<double>(ms.size());
        state.counters["skipped"] = skipped.load();
    }
};

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Answers every connection with one fixed reply at once, on one thread: the floor of a round trip
// on this machine, for comparison with the server's figures.
class TrivialServer
{
public:
    TrivialServer()
    {
        const testing_support::LoopbackListener listener =
            testing_support::listenOnLoopback(1024, "trivial server");
        m_listener = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { run(); });
    }
    ~TrivialServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    void run()
    {
        static const std::string body = R"({"status":"200","data":{"name":"bench","price":"1.00"}})";
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        while (!m_stop) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string head;
            char buffer[2048];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(got));
            }
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void runTills(benchmark::State& state, bool keepAlive, int pauseMs, const std::string& host, int port)
{
    static Samples samples;
    static Samples sales;
    static Samples scans;
    Shop& s = shop();
    if (state.thread_index() == 0) {
        samples.reset();
        sales.reset();
        scans.reset();
        serverTimes().reset();
    }
    std::mt19937 random(static_cast<unsigned>(state.thread_index()) + 1);
    const httplib::Headers headers = {{"Authorization", "Bearer " + s.session}};
    httplib::Client kept(host, port);
    kept.set_keep_alive(true);
    kept.set_read_timeout(30, 0);
    if (pauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % pauseMs));
    int n = 0;
    for (auto _ : state) {
        if (samples.overBudget()) {
            ++samples.skipped;
            continue;
        }
        const bool sale = n % 5 == 4;
        const std::string path = tillRequest(random, n++);
        const auto start = std::chrono::steady_clock::now();
        httplib::Result result = [&] {
            if (keepAlive)
                return kept.Get(path.c_str(), headers);
            httplib::Client client(host, port);
            client.set_read_timeout(30, 0);
            return client.Get(path.c_str(), headers);
        }();
        const double ms = since(start);
        samples.add(ms);
        (sale ? sales : scans).add(ms);
        if (!answered(result))
            ++samples.failures;
        // Tills are not in step: each pause is drawn between half and one and a half times pauseMs.
        if (pauseMs > 0)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(pauseMs / 2 + static_cast<int>(random() % pauseMs)));
    }
    state.SetItemsProcessed(n);
    if (state.thread_index() == 0) {
        samples.report(state);
        for (auto [kind, part] : {std::pair{"scan_p99_ms", &scans}, std::pair{"sale_p99_ms", &sales}}) {
            std::lock_guard lock(part->mutex);
            state.counters[kind] = percentile(part->ms, 0.99);
        }
        ServerTimes& times = serverTimes();
        std::lock_guard lock(times.mutex);
        if (s.demo && !times.all.empty() && port == s.port) {
            state.counters["server_p99_ms"] = percentile(times.all, 0.99);
            state.counters["server_sale_p99_ms"] = percentile(times.sales, 0.99);
            state.counters["wal_flushes"] =
                static_cast<double>(s.demo->server().server().database().walFlushes());
        }
    }
}

void BM_Tills(benchmark::State& state)
{
    runTills(state, false, 250, shop().host, shop().port);
}
BENCHMARK(BM_Tills)->Threads(50)->Iterations(60)->UseRealTime();

void BM_LoopbackFloor(benchmark::State& state)
{
    static std::unique_ptr<TrivialServer> trivial;
    static std::mutex once;
    {
        std::lock_guard lock(once);
        if (!trivial)
            trivial = std::make_unique<TrivialServer>();
    }
    runTills(state, false, 250, "127.0.0.1", trivial->port());
}
BENCHMARK(BM_LoopbackFloor)->Threads(50)->Iterations(60)->UseRealTime();

void BM_TillsFlatOut(benchmark::State& state)
{
    runTills(state, false, 0, shop().host, shop().port);
}
BENCHMARK(BM_TillsFlatOut)->Threads(50)->Iterations(100)->UseRealTime();

void BM_KeepAliveTillsFlatOut(benchmark::State& state)
{
    runTills(state, true, 0, shop().host, shop().port);
}
BENCHMARK(BM_KeepAliveTillsFlatOut)->Threads(50)->Iterations(100)->UseRealTime();

// One fdatasync of a 4 KiB append every 25 ms, in the folder of the bench's database.
void BM_DiskFlush(benchmark::State& state)
{
    const char* base = std::getenv("TMPDIR");
    const std::string path =
        (std::filesystem::path(base ? base : "/tmp") / ("kovora-flush-bench-" + std::to_string(::getpid())))
            .string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string page(4096, 'x');
    Samples samples;
    for (auto _ : state) {
        if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size()))
            ++samples.failures;
        const auto start = std::chrono::steady_clock::now();
        if (::fdatasync(fd) != 0)
            ++samples.failures;
        samples.add(since(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::close(fd);
    ::unlink(path.c_str());
    samples.report(state);
}
BENCHMARK(BM_DiskFlush)->Iterations(400)->UseRealTime();

// Connections that never finish a request: half of them send a request head one byte at a time,
// the other half send nothing. A connection the server closes is opened again at once.
class SlowClients
{
public:
    SlowClients(int port, int count) : m_port(port), m_sockets(static_cast<size_t>(count), -1)
    {
        for (size_t i = 0; i < m_sockets.size(); ++i)
            reopen(i);
        m_thread = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_sockets)
            if (fd >= 0)
                ::close(fd);
    }
    int reopened() const { return m_reopened; }

private:
    void reopen(size_t i)
    {
        if (m_sockets[i] >= 0) {
            ::close(m_sockets[i]);
            ++m_reopened;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_sockets[i] = fd;
        m_sent[i] = 0;
    }

    void run()
    {
        static const std::string head = "GET /pcNotice HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        while (!m_stop) {
            for (size_t i = 0; i < m_sockets.size(); ++i) {
                char probe;
                const ssize_t got = ::recv(m_sockets[i], &probe, 1, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    reopen(i);
                    continue;
                }
                if (i % 2 == 0) { // the dripping half
                    const size_t at = m_sent[i]++;
                    const char byte = at < head.size() ? head[at] : 'a';
                    if (::send(m_sockets[i], &byte, 1, MSG_NOSIGNAL) != 1)
                        reopen(i);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }

    int m_port;
    std::vector<int> m_sockets;
    std::unordered_map<size_t, size_t> m_sent;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

void BM_WithSlowConnections(benchmark::State& state)
{
    Shop& s = shop();
    Samples samples;
    SlowClients slow(s.port, static_cast<int>(state.range(0)));
    // Let the slow connections reach the server before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::mt19937 random(7);
    const httplib::Headers headers = {{"Authorization", "Bearer " + s.session}};
    samples.reset();
    int n = 0;
    for (auto _ : state) {
        if (samples.overBudget()) {
            ++samples.skipped;
            continue;
        }
        const std::string path = tillRequest(random, n++);
        const auto start = std::chrono::steady_clock::now();
        httplib::Client client(s.host, s.port);
        client.set_read_timeout(60, 0);
        const bool ok = answered(client.Get(path.c_str(), headers));
        samples.add(since(start));
        if (!ok)
            ++samples.failures;
        // Ordinary tills do not hammer the server: a request every 20 ms, for 8 s in all.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    state.SetItemsProcessed(n);
    samples.report(state);
    state.counters["reopened"] = slow.reopened();
}
BENCHMARK(BM_WithSlowConnections)->Arg(64)->Iterations(400)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
