// Clients that hold connections open do not keep others from being served.
#include "ServerTestSupport.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kovora::server::testing {
namespace {

class Connections : public ServerTest
{
protected:
    // A connection that has sent part of a request head, or nothing at all.
    int holdOpen(const std::string& partialHead)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (!partialHead.empty()) {
            EXPECT_EQ(::send(fd, partialHead.data(), partialHead.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(partialHead.size()));
        }
        return fd;
    }

    static bool stillOpen(int fd)
    {
        char byte;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
};

TEST_F(Connections, HeldConnectionsDoNotStallOtherRequests)
{
    // Far more held connections than the harness keeps workers ready (4).
    std::vector<int> held;
    for (int i = 0; i < 12; ++i)
        held.push_back(holdOpen(i % 2 ? "GET /pcNotice HTTP/1.1\r\nHost: x\r\nX-Slow: " : ""));
    // A kept-alive connection that has finished one request and stays idle holds a worker too.
    httplib::Client idle("127.0.0.1", m_server->port());
    idle.set_keep_alive(true);
    ASSERT_TRUE(idle.Get("/pcNotice"));

    // Ordinary requests are answered while every held connection is still open, that is without
    // waiting for the server to give up on one of them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(as(kCashier, "pcBarSearch", {{"bar_code", kCola}})["status"], "200");
    for (int fd : held) {
        EXPECT_TRUE(stillOpen(fd));
        ::close(fd);
    }
}

} // namespace
} // namespace kovora::server::testing
