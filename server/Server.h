#pragma once

#include "server/Api.h"
#include "server/Clock.h"
#include "server/Connections.h"
#include "server/Database.h"
#include "server/ShopAdmin.h"

#include <functional>
#include <memory>
#include <string>

namespace kovora::server {

struct ServerOptions
{
    std::string dbPath;
    ApiOptions api;
    // Receives one line per request; empty = no request log.
    std::function<void(const std::string&)> log;
    // Workers kept ready; more are started while connections wait, up to maxConnections.
    int threads = 8;
    // Connections served at the same time; further ones wait for a free worker.
    int maxConnections = 512;
    // Pending connections the kernel keeps for the server.
    int listenBacklog = 1024;
    // Connections per source address, the silence allowed before a request, the time a request
    // (or a TLS handshake) has to arrive whole from its first byte.
    ConnectionLimits connections;
    // Both set: HTTPS.
    std::string tlsCert;
    std::string tlsKey;
};

// The back-office server: the database, the request handling and the HTTP listener.
class KovoraServer
{
public:
    // Opens (creates, upgrades) the database. Throws DatabaseError or std::runtime_error.
    KovoraServer(ServerOptions options, const Clock& clock);
    KovoraServer(const KovoraServer&) = delete;
    KovoraServer& operator=(const KovoraServer&) = delete;
    ~KovoraServer();

    // Binds the listening socket; port 0 picks a free port. Returns the port, or -1 on failure.
    // Connections made after bind() wait in the backlog until listen() runs.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after a successful bind().
    bool listen();
    bool isRunning() const;
    void stop();

    Database& database();
    const Api& api() const;
    ShopAdmin admin();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kovora::server
