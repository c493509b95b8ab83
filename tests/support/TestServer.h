#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_support {

// A real HTTP server on 127.0.0.1 (a free port) that records each request target (path and
// query exactly as sent) and answers from a script.
class TestServer
{
public:
    struct Reply
    {
        int httpStatus = 200;
        std::string body;
    };

    TestServer();
    ~TestServer();

    // Base URL with a final "/", e.g. http://127.0.0.1:40123/
    QString baseUrl() const;
    // Replies for a path (without query): each request takes the next queued reply; the last one
    // repeats. A path without a reply gets HTTP 404.
    void reply(const std::string& path, const std::string& body, int httpStatus = 200);
    void replies(const std::string& path, const std::vector<std::string>& bodies);
    // Answers a path by a function of the full request target.
    void handle(const std::string& path, std::function<Reply(const std::string& target)> handler);

    // Request targets received so far, in order ("/pcNotice", "/pcIsLogin?token=...").
    QStringList requests() const;
    // The Authorization header of each request, in order.
    QStringList authorizations() const;
    void clearRequests();

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QStringList m_requests;
    QStringList m_authorizations;
    std::map<std::string, std::vector<Reply>> m_replies;
    std::map<std::string, std::function<Reply(const std::string&)>> m_handlers;
};

} // namespace testing_support
