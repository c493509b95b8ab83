#pragma once

#include <httplib.h>

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kovora::server {

// Connections open at once per source address.
class AddressLimiter
{
public:
    explicit AddressLimiter(size_t perAddress) : m_perAddress(perAddress) {}

    // False when `address` already has its share open.
    bool take(const std::string& address);
    void give(const std::string& address);

private:
    const size_t m_perAddress;
    std::mutex m_mutex;
    std::unordered_map<std::string, size_t> m_open;
};

struct ConnectionLimits
{
    // Connections one source address may hold open; further ones are closed at once.
    size_t perAddress = 32;
    // Silence allowed before a request starts (a new connection, or a kept-alive one between
    // requests).
    std::chrono::milliseconds idle{2000};
    // Time allowed to receive a whole request (head and body) from its first byte, however
    // steadily it trickles in.
    std::chrono::milliseconds request{5000};
    // Time allowed for each write of a reply.
    std::chrono::milliseconds write{5000};
    size_t requestsPerConnection = 1000;
};

// cpp-httplib's server with connections served by our own loop, over plain TCP or TLS: the library
// reads a request only with a time-out per read, and takes connections from any address without
// limit, so a client sending one byte every few seconds on hundreds of connections held every
// worker. Here each connection counts against its address's share, and a request (and a TLS
// handshake) must arrive whole in its time.
class LimitedServer final : public httplib::Server
{
public:
    // With a certificate (chain) and key in PEM files: HTTPS; is_valid() tells whether they loaded.
    explicit LimitedServer(ConnectionLimits limits, const std::string& tlsCert = {},
                           const std::string& tlsKey = {});
    ~LimitedServer() override;

    bool is_valid() const override;

private:
    bool process_and_close_socket(socket_t sock) override;

    const ConnectionLimits m_limits;
    AddressLimiter m_addresses;
    const bool m_tls;
    SSL_CTX* m_tlsContext = nullptr;
};

} // namespace kovora::server
