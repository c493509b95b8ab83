/*
 * Runs a cpp-httplib server on a loopback port in a background thread that answers every GET and
 * records its target and Authorization header. Requests arrive on the server's threads while the
 * test calls reply, handle or requests, so all shared lists and maps are used only under m_mutex.
 * A handler for a path wins over queued replies, and a path with neither gets a 404 with a JSON
 * body.
 */
#include "tests/support/TestServer.h"

#include <httplib.h>

namespace testing_support {

TestServer::TestServer() : m_server(std::make_unique<httplib::Server>())
{
    // Closes each connection after a single request.
    m_server->set_keep_alive_max_count(1);
    m_server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        std::string target = request.target;
        Reply answer{404, R"({"status":"404"})"};
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(QString::fromStdString(target));
            m_authorizations.append(QString::fromStdString(request.get_header_value("Authorization")));
            // Paths are looked up without the query, while a handler gets the full target:
            // "/a?x=1" is found under "/a".
            if (auto handler = m_handlers.find(request.path); handler != m_handlers.end()) {
                auto function = handler->second;
                answer = function(target);
            } else if (auto queued = m_replies.find(request.path); queued != m_replies.end()) {
                answer = queued->second.front();
                // The last reply stays queued and repeats: with replies A and B, requests get A,
                // B, B, and so on.
                if (queued->second.size() > 1)
                    queued->second.erase(queued->second.begin());
            }
        }
        response.status = answer.httpStatus;
        response.set_content(answer.body, "application/json; charset=utf-8");
    });
    // Port 0 is never asked for; the library picks a free port.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits for the accept loop, so stop in the destructor reaches a running server.
    while (!m_server->is_running())
        std::this_thread::yield();
}

TestServer::~TestServer()
{
    m_server->stop();
    m_thread.join();
}

QString TestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void TestServer::reply(const std::string& path, const std::string& body, int httpStatus)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole queue with one reply, which then answers every request.
    m_replies["/" + path] = {Reply{httpStatus, body}};
}

void TestServer::replies(const std::string& path, const std::vector<std::string>& bodies)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_replies["/" + path];
    // Drops any earlier queue; each body is sent with status 200.
    queue.clear();
    for (const auto& body : bodies)
        queue.push_back(Reply{200, body});
}

void TestServer::handle(const std::string& path, std::function<Reply(const std::string&)> handler)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier handler for the same path.
    m_handlers["/" + path] = std::move(handler);
}

QStringList TestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock.
    return m_requests;
}

QStringList TestServer::authorizations() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizations;
}

void TestServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_authorizations.clear();
}

} // namespace testing_support
