#pragma once

// HTTP requests from chosen addresses of 127.0.0.0/8: the loopback interface answers them all, so
// attackers, tills and phones reach a server on loopback as devices of their own. Used by the
// attack tests and the benchmarks that replay them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace kovora::server::testing {

// A connection from `from` to 127.0.0.1:`port`; -1 when it cannot be made.
inline int connectFrom(const std::string& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Never wait on a broken server longer than a test should.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own from `from` (a form is sent as a POST body); the whole
// answer, head and body, as the server sent it (empty when none came).
inline std::string exchangeFrom(const std::string& from, int port, const std::string& method,
                                const std::string& target,
                                const std::vector<std::pair<std::string, std::string>>& headers = {},
                                const std::string& form = {})
{
    const int fd = connectFrom(from, port);
    if (fd < 0)
        return {};
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: shop\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (method == "POST")
        out += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(form.size()) + "\r\n";
    out += "\r\n" + form;
    std::string in;
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            in.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return in;
}

} // namespace kovora::server::testing
