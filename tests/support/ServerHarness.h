#pragma once

#include "server/Server.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kovora::server {

// Runs a kovora-server on 127.0.0.1 on a free port in a background thread, for tests of the server
// and of the program against it. The clock is the caller's (usually a FakeClock).
//
//   FakeClock clock;
//   ServerHarness server(tempDir + "/shop.db", clock);
//   server.admin().seedDemo(200, HashCost::Minimal);
//   std::string session = server.sessionFor("13800000001");
//   ... requests to server.baseUrl() + "pcBarSearch?phone=13800000001&..." ...
class ServerHarness
{
public:
    ServerHarness(const std::string& dbPath, const Clock& clock, ApiOptions api = {}, int threads = 4,
                  std::function<void(const std::string&)> log = {})
        : ServerHarness(makeOptions(dbPath, std::move(api), threads, std::move(log)), clock)
    {
    }
    // With options of the caller's (connection limits, workers).
    ServerHarness(ServerOptions options, const Clock& clock) : m_server(std::move(options), clock)
    {
        m_port = m_server.bind("127.0.0.1", 0);
        if (m_port <= 0)
            throw std::runtime_error("cannot bind a port on 127.0.0.1");
        m_thread = std::thread([this] { m_server.listen(); });
        // stop() only reaches a server whose accept loop runs, so wait for it to start.
        while (!m_server.isRunning())
            std::this_thread::yield();
    }
    ServerHarness(const ServerHarness&) = delete;
    ServerHarness& operator=(const ServerHarness&) = delete;
    ~ServerHarness()
    {
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/", ready to have endpoint paths appended.
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    KovoraServer& server() { return m_server; }
    ShopAdmin admin() { return m_server.admin(); }
    // A session for an existing account, as if it had signed in by QR code.
    std::string sessionFor(const std::string& phone) { return m_server.api().createSession(phone); }

private:
    static ServerOptions makeOptions(const std::string& dbPath, ApiOptions api, int threads,
                                     std::function<void(const std::string&)> log)
    {
        ServerOptions options;
        options.dbPath = dbPath;
        options.api = std::move(api);
        options.threads = threads;
        options.log = std::move(log);
        return options;
    }

    KovoraServer m_server;
    int m_port = -1;
    std::thread m_thread;
};

} // namespace kovora::server
