#include "server/Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

namespace kovora::server {

namespace {

using Clock = std::chrono::steady_clock;

std::string addressText(const sockaddr_storage& address, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    } else {
        port = 0;
    }
    return text;
}

// Waits until `sock` is ready for `events`, at most until `until`; false on time-out or error.
bool waitFor(int sock, short events, Clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{sock, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A connection's socket (and its TLS session, when there is one) as cpp-httplib reads and writes
// it, with a deadline for reading: a request that has not arrived whole by then reads as a closed
// connection.
class DeadlineStream final : public httplib::Stream
{
public:
    DeadlineStream(int sock, const ConnectionLimits& limits, SSL* tls = nullptr)
        : m_sock(sock), m_limits(limits), m_tls(tls)
    {
    }

    void readUntil(Clock::time_point deadline)
    {
        m_readDeadline = deadline;
        m_timedOut = false;
    }
    // A read found the deadline passed: what the request had sent so far is all it gets.
    bool timedOut() const { return m_timedOut; }
    bool hasBuffered() const { return m_begin < m_end; }

    bool is_readable() const override
    {
        return hasBuffered() || (m_tls && SSL_pending(m_tls) > 0) || waitFor(m_sock, POLLIN, m_readDeadline);
    }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, Clock::now() + m_limits.write); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!hasBuffered()) {
            if (size >= sizeof m_buffer)
                return receive(ptr, size);
            const ssize_t got = receive(m_buffer, sizeof m_buffer);
            if (got <= 0)
                return got;
            m_begin = 0;
            m_end = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, m_end - m_begin);
        std::copy(m_buffer + m_begin, m_buffer + m_begin + n, ptr);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_tls) {
            const auto until = Clock::now() + m_limits.write;
            const int length = static_cast<int>(std::min<size_t>(size, INT_MAX));
            for (;;) {
                const int sent = SSL_write(m_tls, ptr, length);
                if (sent > 0)
                    return sent;
                if (!waitForTls(SSL_get_error(m_tls, sent), until))
                    return -1;
            }
        }
        if (!is_writable())
            return -1;
        ssize_t sent;
        do {
            sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        port = 0;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = addressText(address, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        port = 0;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = addressText(address, port);
    }

    socket_t socket() const override { return m_sock; }

    // Waits for what a TLS call that did not finish (`error`) needs, at most until `until`.
    bool waitForTls(int error, Clock::time_point until) const
    {
        if (error == SSL_ERROR_WANT_READ)
            return waitFor(m_sock, POLLIN, until);
        if (error == SSL_ERROR_WANT_WRITE)
            return waitFor(m_sock, POLLOUT, until);
        return false;
    }

private:
    ssize_t receive(char* ptr, size_t size)
    {
        if (m_tls) {
            const int length = static_cast<int>(std::min<size_t>(size, INT_MAX));
            for (;;) {
                const int got = SSL_read(m_tls, ptr, length);
                if (got > 0)
                    return got;
                const int error = SSL_get_error(m_tls, got);
                if (error == SSL_ERROR_ZERO_RETURN)
                    return 0;
                if (!waitForTls(error, m_readDeadline)) {
                    m_timedOut = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
                    return -1;
                }
            }
        }
        if (!waitFor(m_sock, POLLIN, m_readDeadline)) {
            m_timedOut = true;
            return -1;
        }
        ssize_t got;
        do {
            got = ::recv(m_sock, ptr, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    const int m_sock;
    const ConnectionLimits& m_limits;
    SSL* const m_tls;
    Clock::time_point m_readDeadline = Clock::now();
    bool m_timedOut = false;
    char m_buffer[4096];
    size_t m_begin = 0;
    size_t m_end = 0;
};

} // namespace

bool AddressLimiter::take(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    size_t& open = m_open[address];
    if (open >= m_perAddress) {
        if (open == 0)
            m_open.erase(address);
        return false;
    }
    ++open;
    return true;
}

void AddressLimiter::give(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(address);
    if (it != m_open.end() && --it->second == 0)
        m_open.erase(it);
}

LimitedServer::LimitedServer(ConnectionLimits limits, const std::string& tlsCert, const std::string& tlsKey)
    : m_limits(limits), m_addresses(limits.perAddress), m_tls(!tlsCert.empty() || !tlsKey.empty())
{
    if (!m_tls)
        return;
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    if (!m_tlsContext)
        return;
    SSL_CTX_set_min_proto_version(m_tlsContext, TLS1_2_VERSION);
    SSL_CTX_set_options(m_tlsContext, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(m_tlsContext, tlsCert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tlsContext, tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_tlsContext) != 1) {
        SSL_CTX_free(m_tlsContext);
        m_tlsContext = nullptr;
    }
}

LimitedServer::~LimitedServer()
{
    // The listener's workers are gone before the context goes.
    stop();
    if (m_tlsContext)
        SSL_CTX_free(m_tlsContext);
}

bool LimitedServer::is_valid() const
{
    return !m_tls || m_tlsContext != nullptr;
}

bool LimitedServer::process_and_close_socket(socket_t sock)
{
    std::string address;
    int port = 0;
    DeadlineStream(sock, m_limits).get_remote_ip_and_port(address, port);
    bool served = false;
    SSL* tls = nullptr;
    if (m_addresses.take(address)) {
        // A reply goes out in two writes (head, body); without TCP_NODELAY the second waits for the
        // client's delayed acknowledgement, some 40 ms per request on a kept-alive connection.
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        DeadlineStream stream(sock, m_limits, m_tls ? (tls = SSL_new(m_tlsContext)) : nullptr);
        // The handshake starts within the idle time and must end within a request's time. TLS reads
        // and writes wait in poll(), never in the socket, so a record sent a byte at a time cannot
        // hold them past their deadline.
        bool ready = !m_tls;
        if (tls && SSL_set_fd(tls, sock) == 1 &&
            ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK) == 0) {
            stream.readUntil(Clock::now() + m_limits.idle);
            if (stream.is_readable()) {
                const auto until = Clock::now() + m_limits.request;
                int accepted;
                while ((accepted = SSL_accept(tls)) != 1 &&
                       stream.waitForTls(SSL_get_error(tls, accepted), until)) {
                }
                ready = accepted == 1;
            }
        }
        for (size_t n = 1; ready && n <= m_limits.requestsPerConnection; ++n) {
            // A request starts within the idle time and then has its own time to arrive whole.
            stream.readUntil(Clock::now() + m_limits.idle);
            if (!stream.is_readable())
                break;
            stream.readUntil(Clock::now() + m_limits.request);
            bool closed = false;
            served = process_request(stream, n == m_limits.requestsPerConnection, closed, nullptr);
            // A request cut off by its deadline may have been answered (400), but the connection
            // ends: its client has had its time.
            if (!served || closed || stream.timedOut())
                break;
        }
        if (tls) {
            if (ready)
                SSL_shutdown(tls); // one try: the close notice, without waiting for the client's
            SSL_free(tls);
        }
        m_addresses.give(address);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace kovora::server
