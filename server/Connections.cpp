#include "server/Connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// A connection's socket as cpp-httplib reads and writes it, with a deadline for reading: a request
// that has not arrived whole by then reads as a closed connection.
class DeadlineStream final : public httplib::Stream
{
public:
    DeadlineStream(int sock, const ConnectionLimits& limits) : m_sock(sock), m_limits(limits) {}

    void readUntil(Clock::time_point deadline)
    {
        m_readDeadline = deadline;
        m_timedOut = false;
    }
    // A read found the deadline passed: what the request had sent so far is all it gets.
    bool timedOut() const { return m_timedOut; }
    bool hasBuffered() const { return m_begin < m_end; }

    bool is_readable() const override { return hasBuffered() || waitFor(m_sock, POLLIN, m_readDeadline); }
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

private:
    ssize_t receive(char* ptr, size_t size)
    {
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

bool LimitedServer::process_and_close_socket(socket_t sock)
{
    DeadlineStream stream(sock, m_limits);
    std::string address;
    int port = 0;
    stream.get_remote_ip_and_port(address, port);
    bool served = false;
    if (m_addresses.take(address)) {
        // A reply goes out in two writes (head, body); without TCP_NODELAY the second waits for the
        // client's delayed acknowledgement, some 40 ms per request on a kept-alive connection.
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        for (size_t n = 1; n <= m_limits.requestsPerConnection; ++n) {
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
        m_addresses.give(address);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace kovora::server
